// flip: changes one variable and brings every count, stack, score, total
// and flag of the search state up to date, touching only the clauses of the
// variable, the candidate stack and the variable's neighbours.
#include "state.h"

static inline bool is_good(int v) {
    return hscore[v] > 0 || (hscore[v] == 0 && sscore[v] > 0);
}

static inline void push_unsat(int c, bool hard) {
    if (hard) {
        index_in_hardunsat_stack[c] = hardunsat_stack_fill_pointer;
        hardunsat_stack[hardunsat_stack_fill_pointer++] = c;
        hard_unsat_nb++;
    } else {
        index_in_softunsat_stack[c] = softunsat_stack_fill_pointer;
        softunsat_stack[softunsat_stack_fill_pointer++] = c;
        soft_unsat_weight += org_clause_weight[c];
    }
}

// The last member takes the removed clause's slot.
static inline void pop_unsat(int c, bool hard) {
    if (hard) {
        int last = hardunsat_stack[--hardunsat_stack_fill_pointer];
        int at = index_in_hardunsat_stack[c];
        hardunsat_stack[at] = last;
        index_in_hardunsat_stack[last] = at;
        hard_unsat_nb--;
    } else {
        int last = softunsat_stack[--softunsat_stack_fill_pointer];
        int at = index_in_softunsat_stack[c];
        softunsat_stack[at] = last;
        index_in_softunsat_stack[last] = at;
        soft_unsat_weight -= org_clause_weight[c];
    }
}

void flip(int v) {
    const long long org_hscore = hscore[v];
    const long long org_sscore = sscore[v];
    cur_soln[v] = 1 - cur_soln[v];
    const int value = cur_soln[v];

    const lit* occ = var_lit[v];
    for (int i = 0, n = var_lit_count[v]; i < n; ++i) {
        const int c = occ[i].clause_num;
        const long long w = clause_weight[c];
        const bool hard = (org_clause_weight[c] == top_clause_weight);
        long long* score = hard ? hscore : sscore;

        if (occ[i].sense == value) {  // c gains a true literal
            const int count = ++sat_count[c];
            if (count == 1) {
                sat_var[c] = v;
                for (const lit* l = clause_lit[c]; l->var_num != 0; ++l) {
                    score[l->var_num] -= w;
                    if (hard) hard_cscc[l->var_num] = 1;
                }
                pop_unsat(c, hard);
            } else if (count == 2) {
                score[sat_var[c]] += w;
            }
        } else {  // c loses a true literal
            const int count = --sat_count[c];
            if (count == 0) {
                for (const lit* l = clause_lit[c]; l->var_num != 0; ++l) {
                    score[l->var_num] += w;
                    if (hard) hard_cscc[l->var_num] = 1;
                }
                push_unsat(c, hard);
            } else if (count == 1) {
                for (const lit* l = clause_lit[c]; l->var_num != 0; ++l) {
                    if (cur_soln[l->var_num] == l->sense) {
                        score[l->var_num] -= w;
                        sat_var[c] = l->var_num;
                        break;
                    }
                }
            }
        }
    }

    hard_cscc[v] = 0;
    hscore[v] = -org_hscore;
    sscore[v] = -org_sscore;

    for (int i = goodvar_stack_fill_pointer - 1; i >= 0; --i) {
        const int u = goodvar_stack[i];
        if (!is_good(u)) {
            goodvar_stack[i] = goodvar_stack[--goodvar_stack_fill_pointer];
            already_in_goodvar_stack[u] = 0;
        }
    }

    const int* nb = var_neighbor[v];
    for (int i = 0, n = var_neighbor_count[v]; i < n; ++i) {
        const int u = nb[i];
        conf_change[u] = 1;
        if (already_in_goodvar_stack[u] == 0 && is_good(u)) {
            already_in_goodvar_stack[u] = 1;
            goodvar_stack[goodvar_stack_fill_pointer++] = u;
        }
    }

    conf_change[v] = 0;
}
