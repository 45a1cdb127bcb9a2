// pick_var: the variable of one step. In this order: a random walk, a
// clause-focused choice by soft score, a greedy choice among the candidates
// with configuration checking, and, when the greedy choice has no candidate,
// a weighting update followed by a choice among the configuration-changed
// variables of the falsified clauses.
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

int full_comparison() {
    int best = best_array[0];
    for (int i = 1; i < best_count; ++i)
        if (is_better(best_array[i], best)) best = best_array[i];
    return best;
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

int stuck_choice() {
    update_hclause_weights();

    ccmpvars_count = 0;
    collect_conf_changed(hardunsat_stack, hardunsat_stack_fill_pointer);
    collect_conf_changed(softunsat_stack, softunsat_stack_fill_pointer);

    if (ccmpvars_count == 0) return random_walk();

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
    return best_array[random_index(best_count)];
}

}  // namespace

int pick_var() {
    if (pacprob > probability_draw()) return random_walk();
    if (prob > probability_draw()) return clause_focused_choice();

    if (goodvar_stack_fill_pointer > 0) {
        best_count = 0;
        // A candidate needs hscore > 0, which only a variable of a falsified
        // hard clause can have: with every hard clause satisfied there is
        // none, and the scan is skipped.
        if (hardunsat_stack_fill_pointer > 0)
            for (int i = 0; i < goodvar_stack_fill_pointer; ++i) {
                const int v = goodvar_stack[i];
                if (hscore[v] > 0 && hard_cscc[v] == 1) best_array[best_count++] = v;
            }
        if (best_count == 1) return best_array[0];
        if (best_count > 1) {
            if (best_count > hd_count_threshold && rdprob > probability_draw())
                return two_candidate_comparison();
            return full_comparison();
        }
    }
    return stuck_choice();
}
