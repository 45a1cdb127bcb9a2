// pick_var: the variable of one step. In this order: a random walk, a
// clause-focused choice by soft score, a greedy choice among the candidates
// with configuration checking, and, when the greedy choice has no candidate,
// a weighting update followed by a choice among the configuration-changed
// variables of the falsified clauses.
#include <algorithm>

#include "random_draw.h"
#include "state.h"

namespace {

// u better than w: higher hscore, then higher sscore, then flipped longer ago.
inline bool is_better(int u, int w) {
    if (hscore[u] != hscore[w]) return hscore[u] > hscore[w];
    if (sscore[u] != sscore[w]) return sscore[u] > sscore[w];
    return time_stamp[u] < time_stamp[w];
}

// A falsified clause at random, a hard one whenever any is falsified.
inline int random_unsat_clause() {
    if (hardunsat_stack_fill_pointer > 0)
        return hardunsat_stack[random_index(hardunsat_stack_fill_pointer)];
    return softunsat_stack[random_index(softunsat_stack_fill_pointer)];
}

// A clause without literals has no variable to offer; a variable drawn at
// random stands in for its literal, with the same single rand() call. (The
// caller only runs steps when there is at least one variable.)
inline int random_literal_variable(int c) {
    if (clause_lit_count[c] == 0) return random_index(num_vars) + 1;
    return clause_lit[c][random_index(clause_lit_count[c])].var_num;
}

int random_walk() {
    int c = random_unsat_clause();
    return random_literal_variable(c);
}

int clause_focused_choice() {
    int c = random_unsat_clause();
    if (clause_lit_count[c] == 0) return random_literal_variable(c);
    const lit* cl = clause_lit[c];
    best_array[0] = cl[0].var_num;
    best_count = 1;
    long long best = sscore[cl[0].var_num];
    for (int i = 1, n = clause_lit_count[c]; i < n; ++i) {
        const int v = cl[i].var_num;
        if (sscore[v] > best) {
            best = sscore[v];
            best_array[0] = v;
            best_count = 1;
        } else if (sscore[v] == best) {
            best_array[best_count++] = v;
        }
    }
    return best_array[random_index(best_count)];
}

int two_candidate_comparison() {
    int a, b;
    if (best_count == 2) {
        a = best_array[0];
        b = best_array[1];
    } else {
        a = best_array[random_index(best_count)];
        do {
            b = best_array[random_index(best_count)];
        } while (b == a);
    }
    return is_better(b, a) ? b : a;
}

// Appends to ccmpvars, in order of first occurrence, the variables with
// conf_change 1 of the clauses in stack[0..fill) not yet appended in this
// call (already_in_ccmpvars holds the step that last appended each one).
void collect_conf_changed(const int* stack, int fill) {
    const int stamp = (int)step;
    for (int i = 0; i < fill; ++i) {
        for (const lit* l = clause_lit[stack[i]]; l->var_num != 0; ++l) {
            const int v = l->var_num;
            if (conf_change[v] == 1 && already_in_ccmpvars[v] != stamp) {
                already_in_ccmpvars[v] = stamp;
                ccmpvars[ccmpvars_count++] = v;
            }
        }
    }
}

// Where the walk over the falsified clauses (hard stack, then soft stack,
// each from slot 0, each clause in literal order) first meets a literal:
// its clause's rank in the walk in the high half, the literal's place in
// the clause in the low half.
inline long long walk_position(int rank, int place) {
    return ((long long)rank << 32) | (long long)place;
}

inline int clause_of_rank(long long rank) {
    return rank < hardunsat_stack_fill_pointer
               ? hardunsat_stack[rank]
               : softunsat_stack[rank - hardunsat_stack_fill_pointer];
}

// The walk position of v's first literal: the earliest-ranked falsified
// clause among v's occurrences, then v's place in it.
long long first_walk_position(int v) {
    const int hard_fill = hardunsat_stack_fill_pointer;
    int rank = -1;
    int clause = -1;
    const lit* occ = var_lit[v];
    for (int i = 0, n = var_lit_count[v]; i < n; ++i) {
        const int c = occ[i].clause_num;
        if (sat_count[c] != 0) continue;
        const int r = org_clause_weight[c] == top_clause_weight
                          ? index_in_hardunsat_stack[c]
                          : hard_fill + index_in_softunsat_stack[c];
        if (rank < 0 || r < rank) {
            rank = r;
            clause = c;
        }
    }
    int place = 0;
    while (clause_lit[clause][place].var_num != v) ++place;
    return walk_position(rank, place);
}

// Puts best_array[0..best_count) in walk order.
void sort_ties_by_walk_position() {
    for (int i = 0; i < best_count; ++i) tie_order[i] = first_walk_position(best_array[i]);
    std::sort(tie_order, tie_order + best_count);
    for (int i = 0; i < best_count; ++i) {
        const long long key = tie_order[i];
        const int c = clause_of_rank(key >> 32);
        best_array[i] = clause_lit[c][key & 0xffffffffLL].var_num;
    }
}

// The tied best of conf_unsat_vars into best_array, in no particular order.
void collect_best_of_conf_unsat() {
    best_count = 0;
    const int* set = conf_unsat_vars;
    const int n = conf_unsat_vars_count;
    if (n == 0) return;
    long long best_h = hscore[set[0]], best_s = sscore[set[0]];
    for (int i = 0; i < n; ++i) {
        const int v = set[i];
        const long long h = hscore[v], s = sscore[v];
        if (h > best_h || (h == best_h && s > best_s)) {
            best_h = h;
            best_s = s;
            best_count = 0;
        }
        if (h == best_h && s == best_s) best_array[best_count++] = v;
    }
}

// Ordering the ties walks their occurrence lists; past the length of the
// walk itself, the walk is the cheaper way to the same list.
bool ties_cheaper_than_walk() {
    long long work = 0;
    for (int i = 0; i < best_count; ++i) work += var_lit_count[best_array[i]] + 4;
    return work < unsat_literal_total;
}

int stuck_ties(bool may_walk) {
    collect_best_of_conf_unsat();
    ccmpvars_count = conf_unsat_vars_count;
    if (best_count <= 1) return best_count;
    if (may_walk && !ties_cheaper_than_walk()) return collect_stuck_ties_by_walk();
    sort_ties_by_walk_position();
    return best_count;
}

int stuck_choice() {
    update_hclause_weights();
    if (stuck_ties(true) == 0) return random_walk();
    return best_array[random_index(best_count)];
}

// Greedy choice among greedy_candidates, which hold exactly the members of
// goodvar_stack with hscore > 0 and hard_cscc 1, in no particular order. The
// choice behaves as if they were listed in goodvar_stack order: the full
// comparison lets the lower slot win exact ties, and the two-candidate draw
// sorts them by slot first.
int greedy_full_comparison() {
    const int* set = greedy_candidates;
    int best = set[0];
    for (int i = 1; i < best_count; ++i) {
        const int u = set[i];
        if (is_better(u, best) ||
            (!is_better(best, u) && index_in_goodvar_stack[u] < index_in_goodvar_stack[best]))
            best = u;
    }
    return best;
}

int greedy_two_candidate_comparison() {
    std::copy(greedy_candidates, greedy_candidates + best_count, best_array);
    std::sort(best_array, best_array + best_count, [](int a, int b) {
        return index_in_goodvar_stack[a] < index_in_goodvar_stack[b];
    });
    return two_candidate_comparison();
}

}  // namespace

int collect_stuck_ties_by_walk() {
    ccmpvars_count = 0;
    collect_conf_changed(hardunsat_stack, hardunsat_stack_fill_pointer);
    collect_conf_changed(softunsat_stack, softunsat_stack_fill_pointer);

    best_count = 0;
    if (ccmpvars_count == 0) return 0;
    int best = ccmpvars[0];
    best_array[0] = best;
    best_count = 1;
    for (int i = 1; i < ccmpvars_count; ++i) {
        const int v = ccmpvars[i];
        if (hscore[v] > hscore[best] || (hscore[v] == hscore[best] && sscore[v] > sscore[best])) {
            best = v;
            best_array[0] = v;
            best_count = 1;
        } else if (hscore[v] == hscore[best] && sscore[v] == sscore[best]) {
            best_array[best_count++] = v;
        }
    }
    return best_count;
}

int collect_stuck_ties_from_sets() { return stuck_ties(false); }

int pick_var() {
    if (pacprob > probability_draw()) return random_walk();
    if (prob > probability_draw()) return clause_focused_choice();

    // A greedy candidate needs hscore > 0, which only a variable of a
    // falsified hard clause can have, and membership of goodvar_stack.
    best_count = greedy_candidates_count;
    if (best_count == 1) return greedy_candidates[0];
    if (best_count > 1) {
        if (best_count > hd_count_threshold && rdprob > probability_draw())
            return greedy_two_candidate_comparison();
        return greedy_full_comparison();
    }
    return stuck_choice();
}
