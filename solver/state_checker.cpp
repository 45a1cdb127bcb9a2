/*
 * Recomputes from the assignment, the clause weights and the clause definitions what the search's
 * incrementally kept state should hold, and reports differences as text. check_search_state counts
 * the true literals per clause first, because the checks of scores, unsat stacks, candidate sets
 * and tie counts are all measured against those counts. The helpers read the solver's global
 * arrays without writing to them and share one problems collector. Checks that use stack positions
 * or membership flags run after the checks of those arrays. verify_search_state turns a non-empty
 * report into an abort.
 */
#include "state_checker.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "state.h"

namespace quern {

namespace {

// Collects the messages of one run. Only the first 12 are stored, so one broken array cannot flood
// the report, while the rest are still counted. An empty text() therefore means that nothing was
// added.
class problems {
public:
    // The parts are streamed one after another into a single line. A char would print as a
    // character, so callers pass small flags through int().
    template <typename... T>
    void add(const T&... parts) {
        // Counted before the cut-off so that text() knows how many were dropped: 15 problems give
        // 12 lines and "... and 3 more".
        ++count_;
        if (count_ > 12) return;
        std::ostringstream line;
        (line << ... << parts);
        text_ += line.str() + "\n";
    }
    std::string text() const {
        if (count_ <= 12) return text_;
        return text_ + "... and " + std::to_string(count_ - 12) + " more\n";
    }

private:
    int count_ = 0;
    std::string text_;
};

// Checks one unsat stack against the falsified clauses of one kind.
void check_unsat_stack(problems& p, const char* name, const int* stack, const int* index, int fill,
                       const std::vector<int>& true_count, bool hard) {
    // An impossible fill ends the check, since the loop below would read entries that mean
    // nothing. Past this test num_clauses is at least 0, so the size of seen cannot wrap.
    if (fill < 0 || fill > num_clauses) {
        p.add(name, " fill ", fill, " outside 0..", num_clauses);
        return;
    }
    std::vector<int> seen(size_t(num_clauses), 0);
    for (int i = 0; i < fill; ++i) {
        int c = stack[i];
        if (c < 0 || c >= num_clauses) {
            p.add(name, "[", i, "] = ", c, " is no clause");
            // Such an entry cannot index seen, true_count or index, so it is reported and skipped.
            continue;
        }
        if (seen[c]++) p.add(name, " holds clause ", c, " twice");
        if (is_hard(c) != hard) p.add(name, " holds clause ", c, " of the other kind");
        if (true_count[c] != 0) p.add(name, " holds satisfied clause ", c);
        // index must be the inverse of stack: index[stack[i]] == i. Only listed clauses are
        // tested, so the position entry of a clause outside the stack may hold anything.
        if (index[c] != i) p.add(name, ": clause ", c, " at ", i, " has position entry ", index[c]);
    }
    // The opposite direction: together with the loop above it shows that the stack and the
    // falsified clauses of this kind are the same set.
    for (int c = 0; c < num_clauses; ++c)
        if (is_hard(c) == hard && true_count[c] == 0 && !seen[c]) p.add(name, " misses falsified clause ", c);
}

// One unordered set of variables against the members it should have.
void check_variable_set(problems& p, const char* name, const int* members, const int* index, int count,
                        const std::vector<char>& wanted) {
    // The order of members is not judged here, only membership and positions. Heap order is tested
    // in check_selection_sets.
    if (count < 0 || count > num_vars) {
        p.add(name, " count ", count, " outside 0..", num_vars);
        return;
    }
    // Variables are numbered from 1, so entry 0 stays unused.
    std::vector<char> seen(size_t(num_vars + 1), 0);
    for (int i = 0; i < count; ++i) {
        const int v = members[i];
        if (v < 1 || v > num_vars) {
            p.add(name, "[", i, "] = ", v, " is no variable");
            continue;
        }
        if (seen[size_t(v)]++) p.add(name, " holds ", v, " twice");
        if (index[v] != i) p.add(name, ": ", v, " at ", i, " has index entry ", index[v]);
    }
    for (int v = 1; v <= num_vars; ++v) {
        if (wanted[size_t(v)] && !seen[size_t(v)]) p.add(name, " misses ", v);
        if (!wanted[size_t(v)] && seen[size_t(v)]) p.add(name, " holds ", v, " wrongly");
        // Unlike the unsat stacks, these sets keep index at -1 for non-members, so the index alone
        // can answer whether a variable belongs.
        if (!seen[size_t(v)] && index[v] != -1) p.add(name, ": non-member ", v, " has index entry ", index[v]);
    }
}

// The counts of the members at the tracked key by the slot of their first
// falsified clause, from the stacks (checked before) and the definitions.
void check_tie_counts(problems& p, const std::vector<int>& true_count, const std::vector<char>& conf_unsat) {
    int hard_clauses = 0;
    for (int c = 0; c < num_clauses; ++c) hard_clauses += is_hard(c) ? 1 : 0;
    // Hard clauses use slots from 0 and soft ones from soft_slot_base, so the base must leave room
    // for every hard clause. It must also start a block, so that no block mixes both kinds. With
    // blocks of 64 slots and 100 hard clauses, 128 would pass and 100 would not.
    if (soft_slot_base < hard_clauses || soft_slot_base % (1 << tie_block_shift) != 0)
        p.add("soft_slot_base ", soft_slot_base, " with ", hard_clauses, " hard clauses");
    if (ties_tracked && !(stuck_sets_live && conf_unsat_ordered))
        p.add("ties tracked without the stuck sets kept as a heap");
    const size_t slots = size_t(soft_slot_base) + size_t(num_clauses);
    // first[v] is the lowest slot of a falsified clause containing v, or -1 for none. Without
    // tracking the loop below does not run, so every tie_slot must be -1 and all the counts 0.
    std::vector<int> first(size_t(num_vars + 1), -1), per_slot(slots, 0);
    for (int c = 0; c < num_clauses && ties_tracked; ++c) {
        if (true_count[size_t(c)] != 0) continue;
        // A slot follows the clause's position in its unsat stack, not its number. With base 128,
        // the soft clause at position 3 has slot 131, so hard clauses come first.
        const int slot = is_hard(c) ? index_in_hardunsat_stack[c] : soft_slot_base + index_in_softunsat_stack[c];
        for (int j = 0; j < clause_lit_count[c]; ++j) {
            const size_t v = size_t(lit_var(clause_lit[c][j]));
            if (first[v] < 0 || slot < first[v]) first[v] = slot;
        }
    }
    int counted = 0;
    for (int v = 1; v <= num_vars; ++v) {
        // Both scores must equal the tracked pair, and v must be in conf_unsat, which implies a
        // falsified clause and hence a valid first slot.
        const bool at_key =
            ties_tracked && conf_unsat[size_t(v)] && hscore[v] == tracked_hscore && sscore[v] == tracked_sscore;
        const int wanted = at_key ? first[size_t(v)] : -1;
        if (tie_slot[v] != wanted) p.add("tie_slot[", v, "] = ", tie_slot[v], ", its first falsified slot ", wanted);
        if (wanted >= 0) {
            // A variable counts once, in its first slot, however many falsified clauses hold it.
            // The slot counts therefore add up to tracked_tie_count.
            ++per_slot[size_t(wanted)];
            ++counted;
        }
    }
    if (tracked_tie_count != counted) p.add("tracked_tie_count ", tracked_tie_count, ", recounted ", counted);
    // The extra entry covers a partly filled last block: 200 slots in blocks of 64 give 3 + 1 = 4
    // blocks, and slot 199 falls in block 3.
    std::vector<int> per_block((slots >> tie_block_shift) + 1, 0);
    for (size_t slot = 0; slot < slots; ++slot) {
        if (slot_ties[slot] != per_slot[slot])
            p.add("slot_ties[", slot, "] = ", slot_ties[slot], ", recounted ", per_slot[slot]);
        per_block[slot >> tie_block_shift] += per_slot[slot];
    }
    for (size_t b = 0; b < per_block.size(); ++b)
        if (block_ties[b] != per_block[b]) p.add("block_ties[", b, "] = ", block_ties[b], ", recounted ", per_block[b]);
}

// The score buckets: used only where they fit and only for an ordered set;
// each member listed once, in the bucket of its scores, with the links both
// ways and the sizes right; the top the highest bucket holding any member;
// every other bucket empty.
void check_score_buckets(problems& p) {
    if (conf_unsat_bucketed && !(conf_unsat_ordered && score_buckets_fit))
        p.add("score buckets kept for an unordered set or an instance they do not fit");
    // With buckets out of use this is 0, so the scan below demands that every bucket be empty.
    const int buckets = conf_unsat_bucketed ? score_bucket_count : 0;
    if (buckets > num_vars + 10) {
        p.add("score buckets ", buckets, " beyond the arrays");
        return;
    }
    // Soft scores from -offset to +offset need 2 * offset + 1 buckets: an offset of 50 takes
    // buckets 0 to 100.
    if (conf_unsat_bucketed && buckets_by_sscore && 2 * score_bucket_offset + 1 > score_bucket_count)
        p.add("sscore buckets from ", -score_bucket_offset, " beyond the arrays");
    std::vector<int> listed(size_t(num_vars + 1), 0);
    int highest = 0, members = 0;
    for (int k = 0; k < num_vars + 10; ++k) {
        int size = 0, previous = 0;
        // 0 ends a list. The bound on size stops the walk after num_vars + 1 steps, so a list
        // linked into a cycle still terminates.
        for (int v = score_bucket_first[k]; v != 0 && size <= num_vars; v = next_in_bucket[v]) {
            ++size;
            if (v < 1 || v > num_vars) {
                p.add("bucket ", k, " lists ", v, ", no variable");
                // The links of an invalid number cannot be followed, so the rest of this list is
                // given up.
                break;
            }
            if (listed[size_t(v)]++ != 0) p.add("bucket ", k, " lists ", v, " again");
            // previous is still 0 for the first member, so the head of a list must link back to 0.
            if (previous_in_bucket[v] != previous) p.add("bucket ", k, ": ", v, " links back to another");
            if (bucket_of[v] != k) p.add("bucket ", k, " lists ", v, " of bucket ", bucket_of[v]);
            if (index_in_conf_unsat_vars[v] < 0) p.add("bucket ", k, " lists non-member ", v);
            // One score picks the bucket: the soft score, which then requires hscore 0, or else
            // the hard score alone. With offset 50, a key of -3 belongs in bucket 47.
            const long long key = buckets_by_sscore ? sscore[v] : hscore[v];
            if ((buckets_by_sscore && hscore[v] != 0) || key + score_bucket_offset != k)
                p.add("bucket ", k, " lists ", v, " of scores ", hscore[v], ", ", sscore[v]);
            previous = v;
        }
        if (score_bucket_size[k] != size) p.add("bucket ", k, " of size ", score_bucket_size[k], " lists ", size);
        if (k >= buckets && (size > 0 || score_bucket_size[k] != 0))
            p.add("bucket ", k, " holds members outside the buckets' use");
        // k rises, so the last non-empty bucket wins. With all buckets empty, highest stays 0 and
        // top_score_bucket must be 0 as well.
        if (size > 0) highest = k;
        members += size;
    }
    // Repeats and non-members were reported above, so an equal total means that no member is
    // missing from the buckets.
    if (conf_unsat_bucketed && members != conf_unsat_vars_count)
        p.add("the buckets list ", members, " of ", conf_unsat_vars_count, " members");
    if (top_score_bucket != highest) p.add("top_score_bucket ", top_score_bucket, ", highest held ", highest);
}

// Falsified-clause counts and literal tags per variable, the literal total, and the members
// of conf_unsat_vars and greedy_candidates, from their definitions. While the stuck sets are
// not kept, the counts and tags must be 0 and conf_unsat_vars empty.
void check_selection_sets(problems& p, const std::vector<int>& true_count) {
    std::vector<int> count(size_t(num_vars + 1), 0);
    std::vector<unsigned long long> tags(size_t(num_vars + 1), 0);
    long long literals = 0;
    for (int c = 0; c < num_clauses; ++c) {
        if (true_count[size_t(c)] != 0) continue;
        // Summed whether or not the stuck sets are kept, unlike the counts and tags below.
        literals += clause_lit_count[c];
        for (int j = 0; j < clause_lit_count[c]; ++j) {
            const size_t v = size_t(lit_var(clause_lit[c][j]));
            count[v] += stuck_sets_live ? 1 : 0;
            // A tag packs the hard flag in bit 63, the clause from bit 32 and the literal's
            // position in the low bits. Since tags are combined by xor, a variable with one
            // falsified literal holds that literal's own tag, from which clause and position can
            // be read directly.
            if (stuck_sets_live)
                tags[v] ^= (unsigned long long)is_hard(c) << 63 | (unsigned long long)c << 32 | (unsigned long long)j;
        }
    }
    if (unsat_literal_total != literals) p.add("unsat_literal_total ", unsat_literal_total, ", recounted ", literals);
    std::vector<char> conf_unsat(size_t(num_vars + 1), 0), greedy(size_t(num_vars + 1), 0);
    for (int v = 1; v <= num_vars; ++v) {
        if (falsified[v].count != count[size_t(v)])
            p.add("falsified[", v, "].count = ", falsified[v].count, ", recounted ", count[size_t(v)]);
        if (falsified[v].tags != tags[size_t(v)])
            p.add("falsified[", v, "].tags = ", falsified[v].tags, ", recomputed ", tags[size_t(v)]);
        // Needs conf_change 1 and at least one falsified clause. The counts are 0 while the stuck
        // sets are not kept, which makes the wanted set empty.
        conf_unsat[size_t(v)] = conf_change[v] == 1 && count[size_t(v)] > 0;
        // Relies on the membership flag, which check_search_state has compared with goodvar_stack
        // by now.
        greedy[size_t(v)] = already_in_goodvar_stack[v] == 1 && hscore[v] > 0 && hard_cscc[v] == 1;
    }
    check_variable_set(p, "conf_unsat_vars", conf_unsat_vars, index_in_conf_unsat_vars, conf_unsat_vars_count,
                       conf_unsat);
    if (!stuck_sets_live && conf_unsat_ordered) p.add("conf_unsat_vars ordered while the stuck sets are not kept");
    check_score_buckets(p);
    // Ordered without buckets means a max-heap by hscore, then sscore, with the parent of position
    // 5 at (5 - 1) / 2 = 2. Equal scores are allowed. The num_vars bound matters because a count
    // already reported as too large does not stop this function.
    for (int at = 1; conf_unsat_ordered && !conf_unsat_bucketed && at < conf_unsat_vars_count && at <= num_vars; ++at) {
        const int v = conf_unsat_vars[at], parent = conf_unsat_vars[(at - 1) / 2];
        // Invalid entries were reported by check_variable_set and have no scores to compare.
        if (v < 1 || v > num_vars || parent < 1 || parent > num_vars) continue;
        if (hscore[v] > hscore[parent] || (hscore[v] == hscore[parent] && sscore[v] > sscore[parent]))
            p.add("conf_unsat_vars: ", v, " at ", at, " has higher scores than its parent ", parent);
    }
    check_variable_set(p, "greedy_candidates", greedy_candidates, index_in_greedy_candidates, greedy_candidates_count,
                       greedy);
    check_tie_counts(p, true_count, conf_unsat);
}

}  // namespace

// Hard score decides and soft score only breaks a zero: (0, 4) is good, (-1, 100) is not.
bool is_good_variable(int v) { return hscore[v] > 0 || (hscore[v] == 0 && sscore[v] > 0); }

// Returns an empty string if no mismatch is found. It must be called between flips, when the
// arrays agree with each other again.
std::string check_search_state() {
    problems p;
    for (int v = 1; v <= num_vars; ++v) {
        if (cur_soln[v] != 0 && cur_soln[v] != 1) p.add("cur_soln[", v, "] = ", cur_soln[v]);
        if (conf_change[v] != 0 && conf_change[v] != 1) p.add("conf_change[", v, "] = ", conf_change[v]);
        if (hard_cscc[v] != 0 && hard_cscc[v] != 1) p.add("hard_cscc[", v, "] = ", hard_cscc[v]);
    }

    // Clauses: true-literal counts, the xor of their true variables, weights.
    std::vector<int> true_count(size_t(num_clauses > 0 ? num_clauses : 0), 0);
    long long falsified_soft_weight = 0;
    int falsified_hard = 0;
    int heavy_hard = 0;
    for (int c = 0; c < num_clauses; ++c) {
        int all_true = 0;
        for (int j = 0; j < clause_lit_count[c]; ++j) {
            const packed_lit l = clause_lit[c][j];
            if (cur_soln[lit_var(l)] == lit_sense(l)) {
                ++true_count[c];
                // With one true literal the xor is that literal's variable, found without a scan.
                // True variables 5 and 9 give 12, and removing 9 by another xor leaves 5.
                all_true ^= lit_var(l);
            }
        }
        if (sat_count[c] != true_count[c])
            p.add("sat_count[", c, "] = ", sat_count[c], ", true literals ", true_count[c]);
        if (true_vars_xor[c] != all_true)
            p.add("true_vars_xor[", c, "] = ", true_vars_xor[c], ", recomputed ", all_true);
        if (clause_hard[c] != (is_hard(c) ? 1 : 0)) p.add("clause_hard[", c, "] = ", int(clause_hard[c]));
        // Hard weights may differ from clause to clause but stay at least 1, while soft weights
        // must keep the value read. heavy_hard is compared with the large-weight list at the end.
        if (is_hard(c)) {
            if (clause_weight[c] < 1) p.add("hard clause ", c, " has weight ", clause_weight[c]);
            if (clause_weight[c] >= 2) ++heavy_hard;
            if (true_count[c] == 0) ++falsified_hard;
        } else {
            if (clause_weight[c] != org_clause_weight[c])
                p.add("soft clause ", c, " has weight ", clause_weight[c], ", read ", org_clause_weight[c]);
            if (true_count[c] == 0) falsified_soft_weight += org_clause_weight[c];
        }
    }

    // Scores from their definition.
    for (int v = 1; v <= num_vars; ++v) {
        // A score is the weight that flipping v would satisfy minus the weight it would break. A
        // falsified hard clause of weight 3 and a hard clause of weight 2 that only v satisfies
        // give h = 3 - 2 = 1. Clauses with two or more true literals add nothing.
        long long h = 0, s = 0;
        for (int i = 0; i < var_lit_count[v]; ++i) {
            const packed_occ o = var_lit[v][i];
            int c = occ_clause(o);
            long long delta = 0;
            if (true_count[c] == 0)
                delta = clause_weight[c];
            else if (true_count[c] == 1 && cur_soln[v] == occ_sense(o))
                delta = -clause_weight[c];
            (is_hard(c) ? h : s) += delta;
        }
        if (hscore[v] != h) p.add("hscore[", v, "] = ", hscore[v], ", recomputed ", h);
        if (sscore[v] != s) p.add("sscore[", v, "] = ", sscore[v], ", recomputed ", s);
    }

    // Falsified clauses and totals.
    check_unsat_stack(p, "hardunsat_stack", hardunsat_stack, index_in_hardunsat_stack, hardunsat_stack_fill_pointer,
                      true_count, true);
    check_unsat_stack(p, "softunsat_stack", softunsat_stack, index_in_softunsat_stack, softunsat_stack_fill_pointer,
                      true_count, false);
    // Compared with both the stack fill and the recount, so the messages show whether the counter
    // or the stack has drifted.
    if (hard_unsat_nb != hardunsat_stack_fill_pointer)
        p.add("hard_unsat_nb ", hard_unsat_nb, " but hardunsat fill ", hardunsat_stack_fill_pointer);
    if (hard_unsat_nb != falsified_hard)
        p.add("hard_unsat_nb ", hard_unsat_nb, ", falsified hard clauses ", falsified_hard);
    if (soft_unsat_weight != falsified_soft_weight)
        p.add("soft_unsat_weight ", soft_unsat_weight, ", recomputed ", falsified_soft_weight);

    // Candidates: members good and listed once, flags exactly for members.
    std::vector<int> member(size_t(num_vars + 1), 0);
    if (goodvar_stack_fill_pointer < 0 || goodvar_stack_fill_pointer > num_vars) {
        p.add("goodvar_stack fill ", goodvar_stack_fill_pointer, " outside 0..", num_vars);
    } else {
        for (int i = 0; i < goodvar_stack_fill_pointer; ++i) {
            int v = goodvar_stack[i];
            if (v < 1 || v > num_vars) {
                p.add("goodvar_stack[", i, "] = ", v, " is no variable");
                continue;
            }
            if (member[v]++) p.add("goodvar_stack holds ", v, " twice");
            if (index_in_goodvar_stack[v] != i)
                p.add("index_in_goodvar_stack[", v, "] = ", index_in_goodvar_stack[v], ", but it stands at ", i);
            // Only members are tested: a good variable absent from the stack is not reported.
            if (!is_good_variable(v))
                p.add("goodvar_stack holds ", v, " with hscore ", hscore[v], " sscore ", sscore[v]);
        }
    }
    // After a fill out of range no member was recorded, so every variable with its flag set is
    // listed here too.
    for (int v = 1; v <= num_vars; ++v)
        if (already_in_goodvar_stack[v] != (member[v] ? 1 : 0))
            p.add("already_in_goodvar_stack[", v, "] = ", already_in_goodvar_stack[v],
                  (member[v] ? " for a member" : " for a non-member"));

    // Between flips flip_touched marks the variables of conf_change 0.
    for (int v = 1; v <= num_vars; ++v)
        if (flip_touched[v] != (conf_change[v] == 0 ? 1 : 0))
            p.add("flip_touched[", v, "] = ", int(flip_touched[v]), " with conf_change ", conf_change[v]);

    // The sets of the variable selection.
    check_selection_sets(p, true_count);

    // Heavy hard clauses.
    if (large_weight_clauses_count < 0 || large_weight_clauses_count > num_clauses) {
        p.add("large_weight_clauses_count ", large_weight_clauses_count);
    } else {
        std::vector<int> listed(size_t(num_clauses), 0);
        for (int i = 0; i < large_weight_clauses_count; ++i) {
            int c = large_weight_clauses[i];
            if (c < 0 || c >= num_clauses) {
                p.add("large_weight_clauses[", i, "] = ", c, " is no clause");
                continue;
            }
            if (listed[c]++) p.add("large_weight_clauses holds ", c, " twice");
            if (!is_hard(c))
                p.add("large_weight_clauses holds soft clause ", c);
            else if (clause_weight[c] < 2)
                p.add("large_weight_clauses holds ", c, " of weight ", clause_weight[c]);
        }
        // Entries were checked to be distinct hard clauses of weight 2 or more, so an equal count
        // means that none is missing.
        if (large_weight_clauses_count != heavy_hard)
            p.add("large_weight_clauses_count ", large_weight_clauses_count, ", hard clauses of weight 2 or more ",
                  heavy_hard);
    }
    return p.text();
}

// Does nothing when the state is consistent, and otherwise does not return. The after text is only
// printed, to name the operation that preceded the check.
void verify_search_state(const char* after) {
    const std::string found = check_search_state();
    if (found.empty()) return;
    // abort need not flush buffered output, so pending solver output is written out before the
    // report.
    std::fflush(stdout);
    std::fprintf(stderr, "c search state check failed after %s at step %u:\n%s", after, step, found.c_str());
    std::abort();
}

}  // namespace quern
