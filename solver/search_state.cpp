// Start of a try: dynamic weights, a random assignment, true-literal counts,
// the stacks of falsified clauses, both scores, the candidate stack and the
// sets of the variable selection, all rebuilt from the formula.
#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "indexed_sets.h"
#include "random_source.h"
#include "state.h"
#include "tie_counts.h"

namespace quern {

// Sets up the search state of a try in layers, each read by the next: weights and true-literal
// counts give the scores, the scores give the candidate stack, and the flags, scores and stack
// together give the selection sets. Only the assignment is drawn at random; start_try derives the
// rest from cur_soln, so it can also begin from an assignment set elsewhere. The last two
// functions switch the stuck path's sets on or off in the middle of a try without touching
// assignment or scores.
void init() {
    for (int v = 1; v <= num_vars; ++v) cur_soln[v] = next_random() % 2;
    start_try();
}

void start_try() {
    hard_unsat_nb = 0;
    soft_unsat_weight = 0;
    unsat_literal_total = 0;

    for (int c = 0; c < num_clauses; ++c) {
        clause_hard[c] = is_hard(c) ? 1 : 0;
        clause_weight[c] = is_hard(c) ? 1 : org_clause_weight[c];
    }

    for (int v = 1; v <= num_vars; ++v) {
        time_stamp[v] = 0;
        hard_cscc[v] = 1;
        conf_change[v] = 1;
        // Stamps are step numbers of one try. One left from an earlier try could equal the current
        // step and make collect_conf_changed skip v.
        already_in_ccmpvars[v] = 0;
    }

    hardunsat_stack_fill_pointer = 0;
    softunsat_stack_fill_pointer = 0;
    large_weight_clauses_count = 0;

    for (int c = 0; c < num_clauses; ++c) {
        sat_count[c] = 0;
        true_vars_xor[c] = 0;
        for (const packed_lit* l = clause_lit[c]; *l != 0; ++l) {
            if (cur_soln[lit_var(*l)] == lit_sense(*l)) {
                sat_count[c]++;
                true_vars_xor[c] ^= lit_var(*l);
            }
        }
        if (sat_count[c] == 0) push_unsat(c, is_hard(c));
    }

    // For a soft clause of weight 5: falsified, it adds 5 to the sscore of each of its variables;
    // with one true literal, it takes 5 from that literal's variable alone; with two or more, it
    // changes nothing.
    for (int v = 1; v <= num_vars; ++v) {
        long long h = 0, s = 0;
        const packed_occ* occ = var_lit[v];
        for (int i = 0, n = var_lit_count[v]; i < n; ++i) {
            int c = occ_clause(occ[i]);
            long long w = clause_weight[c];
            long long delta = 0;
            if (sat_count[c] == 0)
                delta = w;
            else if (sat_count[c] == 1 && occ_sense(occ[i]) == cur_soln[v])
                delta = -w;
            if (is_hard(c))
                h += delta;
            else
                s += delta;
        }
        hscore[v] = h;
        sscore[v] = s;
    }

    goodvar_stack_fill_pointer = 0;
    for (int v = 1; v <= num_vars; ++v) {
        already_in_goodvar_stack[v] = 0;  // membership of the last try ends
        if (is_good(v)) push_goodvar(v);
    }

    rebuild_selection_sets();
}

// Whether score buckets can order conf_unsat_vars, and by which key: by
// hscore where a clause is hard; by sscore where no clause is hard and
// every soft weight is 1, with buckets for every sscore from -M to M (M
// the most occurrences of a variable); else not at all (hscore is always
// 0 and sscore takes any value).
static bool scores_fit_buckets() {
    score_bucket_count = num_vars + 10;  // the extent of the bucket arrays
    bool hard = false, unit_weights = true;
    for (int c = 0; c < num_clauses; ++c) {
        hard = hard || is_hard(c);
        unit_weights = unit_weights && (is_hard(c) || org_clause_weight[c] == 1);
    }
    buckets_by_sscore = !hard;
    score_bucket_offset = 0;
    if (hard) return true;
    int most = 0;
    for (int v = 1; v <= num_vars; ++v) most = std::max(most, var_lit_count[v]);
    score_bucket_offset = most;
    return unit_weights && 2LL * most + 1 <= score_bucket_count;
}

void rebuild_selection_sets() {
    unsat_literal_total = 0;
    score_buckets_fit = scores_fit_buckets();
    bucket_scan_length = 0;
    bucket_moves = 0;
    conf_unsat_bucketed = false;
    top_score_bucket = 0;
    std::fill(score_bucket_first, score_bucket_first + num_vars + 10, 0);
    std::fill(score_bucket_size, score_bucket_size + num_vars + 10, 0);
    for (int v = 1; v <= num_vars; ++v) {
        falsified[v].count = 0;
        falsified[v].tags = 0;
    }
    for (int c = 0; c < num_clauses; ++c) {
        if (sat_count[c] != 0) continue;
        unsat_literal_total += clause_lit_count[c];
        if (!stuck_sets_live) continue;
        for (int j = 0; j < clause_lit_count[c]; ++j) {
            const int v = lit_var(clause_lit[c][j]);
            falsified[v].count++;
            falsified[v].tags ^= literal_tag(c, j, is_hard(c));
        }
    }

    conf_unsat_vars_count = 0;
    greedy_candidates_count = 0;
    for (int v = 1; v <= num_vars; ++v) {
        index_in_conf_unsat_vars[v] = -1;
        index_in_greedy_candidates[v] = -1;
        flip_touched[v] = conf_change[v] == 0 ? 1 : 0;
        if (conf_change[v] == 1 && falsified[v].count > 0) conf_heap_place(conf_unsat_vars_count++, v);
        refresh_greedy_candidate(v);
    }
    reset_tie_counts();
    if (!stuck_sets_live) conf_unsat_ordered = false;
    order_conf_unsat_vars(conf_unsat_ordered);
}

namespace {

// Calls visit(v, c, place, hard) for every literal of every falsified
// clause, hard stack first.
template <typename Visit>
void for_each_falsified_literal(Visit visit) {
    for (int i = 0; i < hardunsat_stack_fill_pointer; ++i) {
        const int c = hardunsat_stack[i];
        const packed_lit* const first = clause_lit[c];
        for (const packed_lit* l = first; *l != 0; ++l) visit(lit_var(*l), c, l - first, true);
    }
    for (int i = 0; i < softunsat_stack_fill_pointer; ++i) {
        const int c = softunsat_stack[i];
        const packed_lit* const first = clause_lit[c];
        for (const packed_lit* l = first; *l != 0; ++l) visit(lit_var(*l), c, l - first, false);
    }
}

}  // namespace

void start_stuck_sets() {
    search_stats.sets_started++;
    untrack_ties();
    assert(!conf_unsat_bucketed);
    stuck_sets_live = true;
    conf_unsat_ordered = false;
    for_each_falsified_literal([](int v, int c, long long place, bool hard) {
        falsified_summary& f = falsified[v];
        f.tags ^= literal_tag(c, place, hard);
        if (++f.count == 1 && conf_change[v] == 1)
            set_insert(conf_unsat_vars, index_in_conf_unsat_vars, conf_unsat_vars_count, v);
    });
}

void stop_stuck_sets() {
    search_stats.sets_stopped++;
    untrack_ties();
    clear_score_buckets();
    stuck_sets_live = false;
    conf_unsat_ordered = false;
    // Every member of conf_unsat_vars, and every variable with a falsified
    // clause, has a literal in one.
    for_each_falsified_literal([](int v, int, long long, bool) {
        falsified[v].count = 0;
        falsified[v].tags = 0;
        index_in_conf_unsat_vars[v] = -1;
    });
    conf_unsat_vars_count = 0;
}

}  // namespace quern
