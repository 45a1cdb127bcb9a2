// flip: changes one variable and brings every count, stack, score, total
// and flag of the search state up to date, touching only the clauses of the
// variable, the candidate stack and the variable's neighbours.
#include <algorithm>
#include <functional>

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

// Drops from goodvar_stack every member that the flip of v has made not
// good, with the result of scanning the stack from its top down to slot 0
// and moving the last member into each slot that loses its member.
//
// Every member was good before the flip, and only v and its neighbours have
// new scores, so only they can have to go. Visiting their slots from the
// highest down does exactly what the full downward scan does: when slot p
// loses its member, every slot above p that loses one has been handled, so
// the last member, which moves into p, is one that stays.
static void drop_members_no_longer_good(int v) {
    int* const drop = goodvar_drop_positions;
    int count = 0;
    if (already_in_goodvar_stack[v] && !is_good(v)) drop[count++] = index_in_goodvar_stack[v];
    const int* nb = var_neighbor[v];
    for (int i = 0, n = var_neighbor_count[v]; i < n; ++i) {
        const int u = nb[i];
        if (already_in_goodvar_stack[u] && !is_good(u)) drop[count++] = index_in_goodvar_stack[u];
    }
    if (count == 0) return;
    if (count <= 16) {
        for (int i = 1; i < count; ++i) {
            int p = drop[i], j = i;
            for (; j > 0 && drop[j - 1] < p; --j) drop[j] = drop[j - 1];
            drop[j] = p;
        }
    } else {
        std::sort(drop, drop + count, std::greater<int>());
    }
    for (int i = 0; i < count; ++i) {
        const int p = drop[i];
        const int u = goodvar_stack[p];
        const int last = goodvar_stack[--goodvar_stack_fill_pointer];
        goodvar_stack[p] = last;
        index_in_goodvar_stack[last] = p;
        already_in_goodvar_stack[u] = 0;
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

    drop_members_no_longer_good(v);

    const int* nb = var_neighbor[v];
    for (int i = 0, n = var_neighbor_count[v]; i < n; ++i) {
        const int u = nb[i];
        conf_change[u] = 1;
        if (already_in_goodvar_stack[u] == 0 && is_good(u)) {
            already_in_goodvar_stack[u] = 1;
            index_in_goodvar_stack[u] = goodvar_stack_fill_pointer;
            goodvar_stack[goodvar_stack_fill_pointer++] = u;
        }
    }

    conf_change[v] = 0;
}
