// Dynamic weights of the hard clauses: raised on every falsified hard clause
// when the search is stuck, now and then smoothed back on satisfied heavy
// ones; scores, candidates and greedy candidates follow every change.
#include "indexed_sets.h"
#include "random_draw.h"
#include "state.h"

namespace quern {

template <bool Collect>
void raise_falsified_hard_weights();

// Smooths (false) or raises (true), as the draw decides.
template <bool Collect>
static bool update_weights() {
    search_stats.weight_updates++;
    if (smooth_probability > probability_draw() && large_weight_clauses_count > large_clause_count_threshold) {
        search_stats.smoothings++;
        smooth_hclause_weights();
        return false;
    }
    raise_falsified_hard_weights<Collect>();
    return true;
}

void update_hclause_weights() { update_weights<false>(); }

bool update_hclause_weights_collecting() { return update_weights<true>(); }

void inc_hclause_weights() { raise_falsified_hard_weights<false>(); }

// Every falsified hard clause one heavier, and the hscore of each of its
// literals one higher. With Collect, the same pass over their literals
// also lists the configuration-changed variables in ccmpvars as the walk
// over the hard stack would (collect_conf_changed): the stuck step that
// walks reads these literals once, not twice.
template <bool Collect>
void raise_falsified_hard_weights() {
    const int stamp = (int)step;
    if (Collect) ccmpvars_count = 0;
    if (hardunsat_stack_fill_pointer <= 0) return;
    for (int i = 0; i < hardunsat_stack_fill_pointer; ++i) {
        const int c = hardunsat_stack[i];
        if (++clause_weight[c] == 2) large_weight_clauses[large_weight_clauses_count++] = c;
        turned_literals += clause_lit_count[c];
        for (const packed_lit* l = clause_lit[c]; *l != 0; ++l) {
            const int v = lit_var(*l);
            if (Collect && conf_change[v] == 1 && already_in_ccmpvars[v] != stamp) {
                already_in_ccmpvars[v] = stamp;
                ccmpvars[ccmpvars_count++] = v;
            }
            const long long h = ++hscore[v];
            conf_unsat_raised(v);
            // Not is_good(v): hscore has just grown, so a variable that was
            // not good becomes good only at hscore 1 (or stays at 0 with a
            // positive sscore); one already above 1 was good before.
            if ((h == 1 || (h == 0 && sscore[v] > 0)) && already_in_goodvar_stack[v] == 0) push_goodvar(v);
            // hscore only grows here: a variable becomes a greedy candidate
            // when it reaches 1 (or joins goodvar_stack there), never later.
            if (h == 1) refresh_greedy_candidate(v);
        }
    }
}

void smooth_hclause_weights() {
    if (large_weight_clauses_count <= 0) return;
    int i = 0;
    while (i < large_weight_clauses_count) {
        const int c = large_weight_clauses[i];
        if (sat_count[c] == 0) {
            ++i;
            continue;
        }
        bool moved = false;
        if (--clause_weight[c] == 1) {
            large_weight_clauses[i] = large_weight_clauses[--large_weight_clauses_count];
            moved = true;
        }
        if (sat_count[c] == 1) {
            const int v = true_vars_xor[c];
            const long long h = ++hscore[v];
            conf_unsat_raised(v);
            if ((h > 0 || (h == 0 && sscore[v] > 0)) && already_in_goodvar_stack[v] == 0) push_goodvar(v);
            if (h > 0) refresh_greedy_candidate(v);
        }
        if (!moved) ++i;
    }
}

}  // namespace quern
