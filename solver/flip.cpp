// flip: changes one variable and brings every count, stack, score, total
// and flag of the search state up to date, touching only the clauses of the
// variable, the candidate stack and the variable's neighbours.
#include <algorithm>
#include <functional>

#include "indexed_sets.h"
#include "state.h"

namespace quern {

// Brings goodvar_stack and greedy_candidates up to date after the flip of v
// and marks every neighbour of v as having seen its configuration change.
//
// First every member that is no longer good leaves, with the result of
// scanning the stack from its top down to slot 0 and moving the last member
// into each slot that loses its member. Every member was good before the
// flip, and only v and its neighbours have new scores, so only they can have
// to go; visiting their slots from the highest down does exactly what the
// full scan does: when slot p loses its member, every slot above p that
// loses one has been handled, so the last member, which moves into p, is one
// that stays. Then the good neighbours that are not members join, in
// neighbour order. One pass over the neighbours finds both kinds: the slots
// to empty are listed from the start of the scratch array, the joining
// neighbours from its end (together they are at most num_vars).
//
// Only some neighbours need a look. A variable is a member exactly when it
// is good, except one flipped into goodness: flip never adds the variable it
// flips, and the weighting adds only variables that become good, so it
// stays out until a neighbour's flip looks at it, and until then its
// conf_change is 0. Whether a variable is a greedy candidate changes only
// with its scores, hard_cscc and membership. So a neighbour needs a look
// when its conf_change was 0 or when this flip changed its scores or
// hard_cscc; flip_touched marks both kinds, so that one read tells, and
// every other neighbour stays as it is. Which neighbours are marked follows
// no pattern: they are first listed, in neighbour order, without a branch
// (flip_scratch_vars), then looked at.
static void update_candidates(int v) {
    int* const scratch = goodvar_drop_positions;
    const int last_slot = num_vars + 9;
    int drops = 0, joins = 0;
    if (already_in_goodvar_stack[v] && !is_good(v)) scratch[drops++] = index_in_goodvar_stack[v];
    if (index_in_greedy_candidates[v] >= 0)  // hard_cscc[v] is 0 now
        set_erase(greedy_candidates, index_in_greedy_candidates, greedy_candidates_count, v);

    int* const changed = conf_change;
    char* const touched = flip_touched;
    touched[v] = 0;
    const int* nb = var_neighbor[v];
    int* const to_look = flip_scratch_vars;
    int looks = 0;
    for (int i = 0, n = var_neighbor_count[v]; i < n; ++i) {
        const int u = nb[i];
        to_look[looks] = u;
        looks += touched[u];
    }
    for (int k = 0; k < looks; ++k) {
        const int u = to_look[k];
        touched[u] = 0;
        if (changed[u] == 0) {
            changed[u] = 1;
            if (falsified[u].count > 0) conf_unsat_insert(u);  // 0 while the sets are not kept
        }
        const bool good = is_good(u);
        if (already_in_goodvar_stack[u]) {
            if (!good) scratch[drops++] = index_in_goodvar_stack[u];
        } else if (good) {
            scratch[last_slot - joins++] = u;
        }
        // After the update u is a member exactly when it is good, which
        // hscore > 0 implies: its place among the greedy candidates follows.
        const bool candidate = hscore[u] > 0 && hard_cscc[u] == 1;
        if (candidate != (index_in_greedy_candidates[u] >= 0)) {
            if (candidate)
                set_insert(greedy_candidates, index_in_greedy_candidates, greedy_candidates_count, u);
            else
                set_erase(greedy_candidates, index_in_greedy_candidates, greedy_candidates_count, u);
        }
    }

    std::sort(scratch, scratch + drops, std::greater<int>());
    for (int i = 0; i < drops; ++i) {
        const int p = scratch[i];
        const int u = goodvar_stack[p];
        const int last = goodvar_stack[--goodvar_stack_fill_pointer];
        goodvar_stack[p] = last;
        index_in_goodvar_stack[last] = p;
        already_in_goodvar_stack[u] = 0;
    }

    for (int k = 0; k < joins; ++k) push_goodvar(scratch[last_slot - k]);
}

// The clause c turned satisfied (gained its first true literal) or
// falsified (lost its last): every literal's variable u sees its score fall
// or rise by w and its hard_cscc set when c is hard; while the stuck sets
// are kept (Sets), c's literal is counted out of or into u's falsified
// clauses too. Then c leaves or joins its stack.
template <bool Sets>
static void clause_turned(int c, bool satisfied) {
    const bool hard = clause_hard[c] != 0;
    long long* const score = hard ? hscore : sscore;
    const long long w = clause_weight[c];
    const packed_lit* const first = clause_lit[c];
    // The stacks change first, so that a variable counted among the ties
    // at the tracked key (tie_counts.h) is counted at its clause's slot.
    if (satisfied) {
        const int last_at_top = hard ? hardunsat_stack[hardunsat_stack_fill_pointer - 1]
                                     : softunsat_stack[softunsat_stack_fill_pointer - 1];
        pop_unsat(c, hard);
        if (Sets && last_at_top != c) refresh_ties_of_moved_clause(last_at_top);
        for (const packed_lit* l = first; *l != 0; ++l) {
            const int u = lit_var(*l);
            flip_touched[u] = 1;
            score[u] -= w;
            if (hard) hard_cscc[u] = 1;
            if (!Sets) continue;
            falsified_summary& f = falsified[u];
            f.tags ^= literal_tag(c, l - first, hard);
            if (--f.count == 0 && conf_change[u] == 1)
                conf_unsat_erase(u);
            else
                conf_unsat_lowered(u, true);
        }
    } else {
        push_unsat(c, hard);
        for (const packed_lit* l = first; *l != 0; ++l) {
            const int u = lit_var(*l);
            flip_touched[u] = 1;
            score[u] += w;
            if (hard) hard_cscc[u] = 1;
            if (!Sets) continue;
            falsified_summary& f = falsified[u];
            f.tags ^= literal_tag(c, l - first, hard);
            if (++f.count == 1 && conf_change[u] == 1)
                conf_unsat_insert(u);
            else
                conf_unsat_raised(u, true);
        }
    }
}

static void clause_turned(int c, bool satisfied, bool sets) {
    if (sets)
        clause_turned<true>(c, satisfied);
    else
        clause_turned<false>(c, satisfied);
}

void flip(int v) {
    const long long org_hscore = hscore[v];
    const long long org_sscore = sscore[v];
    cur_soln[v] = 1 - cur_soln[v];
    const unsigned value = unsigned(cur_soln[v]);

    // Kept local: the stores below could otherwise make the compiler read
    // these again for every occurrence. Nothing in a flip moves the arrays
    // or the hardness of a clause.
    clause_record* const record = clause_records;
    const char* const hard_of = clause_hard;
    char* const touched = flip_touched;
    const bool sets = stuck_sets_live;

    // First every count and xor moves, and the occurrences whose clause
    // needs more are listed (flip_scratch_clauses): those whose count is now
    // 1 or 2 after a gain, 0 or 1 after a loss. Which ones they are follows
    // no pattern, so this pass does not branch on them. Then each listed
    // one, in occurrence order, reads the weight and the hardness and does
    // the rest. (A clause holds v once, so its count is final after the
    // first pass.)
    const packed_occ* occ = var_lit[v];
    packed_occ* const turning = flip_scratch_clauses;
    packed_occ* turned_end = turning;
    for (const packed_occ *o = occ, *end = occ + var_lit_count[v]; o != end; ++o) {
        const int c = occ_clause(*o);
        const int loses = int((*o ^ value) & 1u);  // c loses a true literal
        clause_record& r = record[c];
        const int count = r.sat_count += 1 - 2 * loses;
        r.true_vars_xor ^= v;
        *turned_end = *o;
        turned_end += unsigned(count + loses - 1) <= 1u;
    }
    for (const packed_occ* t = turning; t != turned_end; ++t) {
        const packed_occ o = *t;
        const int c = occ_clause(o);
        const bool gains = (o & 1u) == value;
        const clause_record& r = record[c];
        const int count = r.sat_count;
        if (count == 1) {
            if (gains) {
                clause_turned(c, true, sets);
            } else {  // the only true literal left
                const int u = r.true_vars_xor;
                touched[u] = 1;
                (hard_of[c] ? hscore : sscore)[u] -= r.weight;
                conf_unsat_lowered(u);
            }
        } else if (gains) {
            // A second true literal: the first one's flip no longer
            // falsifies c.
            const int u = r.true_vars_xor ^ v;
            touched[u] = 1;
            (hard_of[c] ? hscore : sscore)[u] += r.weight;
            conf_unsat_raised(u);
        } else {
            clause_turned(c, false, sets);
        }
    }

    // v's conf_change drops to 0 at the end: it leaves conf_unsat_vars
    // before its scores change outside the heap's order.
    if (index_in_conf_unsat_vars[v] >= 0) conf_unsat_erase(v);
    hard_cscc[v] = 0;
    hscore[v] = -org_hscore;
    sscore[v] = -org_sscore;

    update_candidates(v);

    conf_change[v] = 0;
    touched[v] = 1;
}

}  // namespace quern
