// Counting the members of conf_unsat_vars at one key by their first
// falsified clause, and finding the r-th of them in walk order.
#include "tie_counts.h"

#include <algorithm>

namespace quern {

namespace {

// The recorded position alone proves nothing, because it may be left over from an earlier time c
// was falsified. So c counts as present only if its position lies below the fill pointer and the
// stack still holds c there. If c was at 3 and another clause now sits at 3, the answer is false.
bool in_stacks(int c) {
    if (clause_hard[c]) {
        const int at = index_in_hardunsat_stack[c];
        return at < hardunsat_stack_fill_pointer && hardunsat_stack[at] == c;
    }
    const int at = index_in_softunsat_stack[c];
    return at < softunsat_stack_fill_pointer && softunsat_stack[at] == c;
}

// Inverse of falsified_clause_slot, valid only for filled slots: those from the hard fill pointer
// up to soft_slot_base name no clause.
int clause_at_slot(int slot) {
    return slot < soft_slot_base ? hardunsat_stack[slot] : softunsat_stack[slot - soft_slot_base];
}

// Calls visit(slot) for every slot of [lo, hi) whose block holds a count.
template <typename Visit>
void for_each_counted_slot(int lo, int hi, Visit visit) {
    for (int b = lo >> tie_block_shift, last = (hi - 1) >> tie_block_shift; lo < hi && b <= last; ++b) {
        if (block_ties[b] == 0) continue;
        // The range may start or end inside a block, so the slots are clamped to [lo, hi).
        const int end = std::min(hi, (b + 1) << tie_block_shift);
        for (int slot = std::max(lo, b << tie_block_shift); slot < end; ++slot)
            if (slot_ties[slot] != 0) visit(slot);
    }
}

}  // namespace

// The slot count, its block's count and the total change together here; tracked_tie_at relies on
// each block count being the sum of its slots.
void move_tie_count(int v, int slot) {
    const int old = tie_slot[v];
    if (old == slot) return;
    if (old >= 0) {
        --slot_ties[old];
        --block_ties[old >> tie_block_shift];
        --tracked_tie_count;
    }
    if (slot >= 0) {
        ++slot_ties[slot];
        ++block_ties[slot >> tie_block_shift];
        ++tracked_tie_count;
    }
    tie_slot[v] = slot;
}

void refresh_tracked_tie(int v, bool moved) {
    const bool at_key = index_in_conf_unsat_vars[v] >= 0 && hscore[v] == tracked_hscore && sscore[v] == tracked_sscore;
    if (!at_key) {
        if (tie_slot[v] >= 0) move_tie_count(v, -1);
        return;
    }
    // A member already counted whose clauses stayed put keeps its slot, which saves the search for
    // it.
    if (moved || tie_slot[v] < 0) move_tie_count(v, first_falsified_slot(v));
}

int first_falsified_slot(int v) {
    const falsified_summary& f = falsified[v];
    if (f.count == 1) {
        const int c = tag_clause(f.tags);
        // The tag names the clause while the clause is falsified; a flip
        // may look before the stacks catch up.
        if (in_stacks(c)) return falsified_clause_slot(c);
    }
    // Hard slots all lie below soft_slot_base, so the smallest slot is also the first clause in
    // the walk.
    int best = -1;
    const packed_occ* occ = var_lit[v];
    for (int i = 0, n = var_lit_count[v]; i < n; ++i) {
        const int c = occ_clause(occ[i]);
        if (!in_stacks(c)) continue;
        const int slot = falsified_clause_slot(c);
        if (best < 0 || slot < best) best = slot;
    }
    return best;
}

void track_ties(long long h, long long s, const int* ties, int n) {
    untrack_ties();
    search_stats.tie_counts_started++;
    ties_tracked = true;
    tracked_hscore = h;
    tracked_sscore = s;
    for (int i = 0; i < n; ++i) move_tie_count(ties[i], first_falsified_slot(ties[i]));
}

void untrack_ties() {
    if (!ties_tracked) return;
    // Every counted variable has a literal in the clause at its slot.
    auto clear_slot = [](int slot) {
        // This may also reset a variable counted at another slot. That does no harm: the other
        // slot's count is still nonzero, so it gets its own visit.
        for (const packed_lit* l = clause_lit[clause_at_slot(slot)]; *l != 0; ++l) tie_slot[lit_var(*l)] = -1;
        slot_ties[slot] = 0;
    };
    for_each_counted_slot(0, hardunsat_stack_fill_pointer, clear_slot);
    for_each_counted_slot(soft_slot_base, soft_slot_base + softunsat_stack_fill_pointer, clear_slot);
    // Block counts are cleared only now, since the visits above use them to skip empty blocks.
    const int blocks = (soft_slot_base + softunsat_stack_fill_pointer) >> tie_block_shift;
    for (int b = 0; b <= blocks; ++b) block_ties[b] = 0;
    tracked_tie_count = 0;
    ties_tracked = false;
}

void reset_tie_counts() {
    int hard = 0;
    for (int c = 0; c < num_clauses; ++c) hard += clause_hard[c] ? 1 : 0;
    const int block = 1 << tie_block_shift;
    // Rounded up to a whole block so that no block mixes hard and soft slots. With blocks of 64
    // slots, 100 hard clauses would give (100 + 63) / 64 * 64 = 128.
    soft_slot_base = (hard + block - 1) / block * block;
    for (int v = 0; v <= num_vars; ++v) tie_slot[v] = -1;
    const int slots = soft_slot_base + num_clauses;
    std::fill(slot_ties, slot_ties + slots, 0);
    std::fill(block_ties, block_ties + (slots >> tie_block_shift) + 1, 0);
    tracked_tie_count = 0;
    ties_tracked = false;
    tracked_tie_savings = 0;
    tie_counts_paused = 0;
    tie_counts_backoff = 0;
}

int tracked_tie_at(int r) {
    assert(r >= 0 && r < tracked_tie_count);
    const int ranges[2][2] = {{0, hardunsat_stack_fill_pointer},
                              {soft_slot_base, soft_slot_base + softunsat_stack_fill_pointer}};
    for (const auto& range : ranges) {
        const int lo = range[0], hi = range[1];
        if (lo >= hi) continue;
        for (int b = lo >> tie_block_shift, last = (hi - 1) >> tie_block_shift; b <= last; ++b) {
            // From here r is the rank among the ties not yet skipped. With block counts 3, 0, 5
            // and r = 4, the first block leaves r = 1, the second changes nothing and the third
            // holds the answer.
            if (r >= block_ties[b]) {
                r -= block_ties[b];
                continue;
            }
            // Needs no upper bound: the block's count exceeds r, so one of its slots must stop the
            // loop.
            for (int slot = b << tie_block_shift;; ++slot) {
                if (r >= slot_ties[slot]) {
                    r -= slot_ties[slot];
                    continue;
                }
                for (const packed_lit* l = clause_lit[clause_at_slot(slot)]; *l != 0; ++l) {
                    const int u = lit_var(*l);
                    // The clause may also hold ties counted at an earlier slot; r drops only for
                    // those counted here, in literal order.
                    if (tie_slot[u] == slot && r-- == 0) return u;
                }
                assert(false);
                return 0;
            }
        }
    }
    assert(false);
    return 0;
}

}  // namespace quern
