// flip: changes one variable and brings every count, stack, score, total
// and flag of the search state up to date, touching only the clauses of the
// variable, the candidate stack and the variable's neighbours.
#include <algorithm>
#include <functional>

#include "indexed_sets.h"
#include "state.h"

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
static void update_candidates(int v) {
    int* const scratch = goodvar_drop_positions;
    const int last_slot = num_vars + 9;
    int drops = 0, joins = 0;
    if (already_in_goodvar_stack[v] && !is_good(v)) scratch[drops++] = index_in_goodvar_stack[v];
    if (index_in_greedy_candidates[v] >= 0)  // hard_cscc[v] is 0 now
        set_erase(greedy_candidates, index_in_greedy_candidates, greedy_candidates_count, v);
    const int* nb = var_neighbor[v];
    for (int i = 0, n = var_neighbor_count[v]; i < n; ++i) {
        const int u = nb[i];
        if (conf_change[u] == 0) {
            conf_change[u] = 1;
            if (falsified[u].count > 0) conf_unsat_insert(u);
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

void flip(int v) {
    const long long org_hscore = hscore[v];
    const long long org_sscore = sscore[v];
    cur_soln[v] = 1 - cur_soln[v];
    const int value = cur_soln[v];

    // Kept local: the score stores below could otherwise make the compiler
    // read the top weight again for every occurrence.
    const long long top = top_clause_weight;

    const packed_occ* occ = var_lit[v];
    for (int i = 0, n = var_lit_count[v]; i < n; ++i) {
        const int c = occ_clause(occ[i]);
        const long long w = clause_weight[c];
        const bool hard = (org_clause_weight[c] == top);
        long long* const score = hard ? hscore : sscore;

        if (occ_sense(occ[i]) == value) {  // c gains a true literal
            const int count = ++sat_count[c];
            if (count == 1) {
                sat_var[c] = v;
                const packed_lit* const first = clause_lit[c];
                for (const packed_lit* l = first; *l != 0; ++l) {
                    const int u = lit_var(*l);
                    score[u] -= w;
                    if (hard) hard_cscc[u] = 1;
                    falsified_summary& f = falsified[u];
                    f.tags ^= literal_tag(c, l - first, hard);
                    if (--f.count == 0 && conf_change[u] == 1)
                        conf_unsat_erase(u);
                    else
                        conf_unsat_lowered(u);
                }
                pop_unsat(c, hard);
            } else if (count == 2) {
                score[sat_var[c]] += w;
                conf_unsat_raised(sat_var[c]);
            }
        } else {  // c loses a true literal
            const int count = --sat_count[c];
            if (count == 0) {
                const packed_lit* const first = clause_lit[c];
                for (const packed_lit* l = first; *l != 0; ++l) {
                    const int u = lit_var(*l);
                    score[u] += w;
                    if (hard) hard_cscc[u] = 1;
                    falsified_summary& f = falsified[u];
                    f.tags ^= literal_tag(c, l - first, hard);
                    if (++f.count == 1 && conf_change[u] == 1)
                        conf_unsat_insert(u);
                    else
                        conf_unsat_raised(u);
                }
                push_unsat(c, hard);
            } else if (count == 1) {
                for (const packed_lit* l = clause_lit[c]; *l != 0; ++l) {
                    const int u = lit_var(*l);
                    if (cur_soln[u] == lit_sense(*l)) {
                        score[u] -= w;
                        sat_var[c] = u;
                        conf_unsat_lowered(u);
                        break;
                    }
                }
            }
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
}
