// pick_var: the variable of one step. In this order: a random walk, a
// clause-focused choice by soft score, a greedy choice among the candidates
// with configuration checking, and, when the greedy choice has no candidate,
// a weighting update followed by a choice among the tied best
// configuration-changed variables of the falsified clauses (stuck_ties.cpp).
// Every review_period steps it first reviews how the selection sets are
// kept (selection_reviews.cpp).
#include <algorithm>

#include "indexed_sets.h"
#include "random_draw.h"
#include "state.h"
#include "state_checker.h"
#include "tie_counts.h"

namespace quern {

namespace {

// u better than w: higher hscore, then higher sscore, then flipped longer ago.
inline bool is_better(int u, int w) {
    if (hscore[u] != hscore[w]) return hscore[u] > hscore[w];
    if (sscore[u] != sscore[w]) return sscore[u] > sscore[w];
    return time_stamp[u] < time_stamp[w];
}

// A falsified clause at random, a hard one whenever any is falsified.
inline int random_unsat_clause() {
    if (hardunsat_stack_fill_pointer > 0) return hardunsat_stack[random_index(hardunsat_stack_fill_pointer)];
    return softunsat_stack[random_index(softunsat_stack_fill_pointer)];
}

// A clause without literals has no variable to offer; a variable drawn at
// random stands in for its literal, with the same single rand() call. (The
// caller only runs steps when there is at least one variable.)
inline int random_literal_variable(int c) {
    if (clause_lit_count[c] == 0) return random_index(num_vars) + 1;
    return lit_var(clause_lit[c][random_index(clause_lit_count[c])]);
}

int random_walk() {
    int c = random_unsat_clause();
    return random_literal_variable(c);
}

int clause_focused_choice() {
    int c = random_unsat_clause();
    if (clause_lit_count[c] == 0) return random_literal_variable(c);
    const packed_lit* cl = clause_lit[c];
    best_array[0] = lit_var(cl[0]);
    best_count = 1;
    long long best = sscore[lit_var(cl[0])];
    for (int i = 1, n = clause_lit_count[c]; i < n; ++i) {
        const int v = lit_var(cl[i]);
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

// From this many ties at the best key on, the stuck path counts the members
// at that key (tie_counts.h) and keeps counting while it finds them there:
// the r-th tie then costs a skip over blocks of clauses, not a placing of
// every tie.
const int tie_tracking_threshold = 16;

int stuck_choice() {
    search_stats.stuck_steps++;
    // The walk's pass over the hard stack rides on the weight increase.
    const bool walk = !stuck_sets_live;
    const bool hard_walked = walk ? update_hclause_weights_collecting() : (update_hclause_weights(), false);
    QUERN_VERIFY_STATE("a weight update");
    ++stuck_step_count;
    stuck_walk_length += unsat_literal_total;
    if (walk) {
        collect_stuck_ties_by_walk(hard_walked);
        stuck_scan_length += ccmpvars_count;
        if (best_count == 0) return random_walk();
        return best_array[random_index(best_count)];
    }
    stuck_scan_length += conf_unsat_vars_count;
    ccmpvars_count = conf_unsat_vars_count;
    if (ties_tracked && conf_unsat_vars_count > 0) {
        const int top = conf_unsat_top();
        if (hscore[top] == tracked_hscore && sscore[top] == tracked_sscore) {
            best_count = tracked_tie_count;
            tracked_tie_savings += best_count;
            return tracked_tie_at(random_index(best_count));
        }
    }
    collect_best_of_conf_unsat();
    if (best_count == 0) return random_walk();
    const int r = random_index(best_count);
    if (best_count >= tie_tracking_threshold && conf_unsat_ordered && tie_counts_paused == 0) {
        track_ties(hscore[best_array[0]], sscore[best_array[0]], best_array, best_count);
        return tracked_tie_at(r);
    }
    return stuck_tie_at_rank(r, -1);
}

// Greedy choice among greedy_candidates, which hold exactly the members of
// goodvar_stack with hscore > 0 and hard_cscc 1, in no particular order. The
// choice behaves as if they were listed in goodvar_stack order: the full
// comparison lets the lower slot win exact ties, and the two-candidate draw
// sorts them by slot first.
int greedy_full_comparison() {
    const int* set = greedy_candidates;
    int best = set[0];
    long long best_h = hscore[best], best_s = sscore[best], best_t = time_stamp[best];
    int best_slot = index_in_goodvar_stack[best];
    for (int i = 1, n = best_count; i < n; ++i) {
        const int u = set[i];
        const long long h = hscore[u];
        if (h < best_h) continue;
        const long long s = sscore[u], t = time_stamp[u];
        const int slot = index_in_goodvar_stack[u];
        // Not better, and not as good from a lower slot: u stays out.
        if (h == best_h && (s < best_s || (s == best_s && (t > best_t || (t == best_t && slot > best_slot))))) continue;
        best = u;
        best_h = h;
        best_s = s;
        best_t = t;
        best_slot = slot;
    }
    return best;
}

// The slot in goodvar_stack of the r-th candidate in slot order, the slots
// being marked in candidate_slot_bits (r below their number).
int marked_slot_at_rank(int r) {
    const unsigned long long* const bits = candidate_slot_bits;
    int w = 0;
    for (int count; r >= (count = __builtin_popcountll(bits[w])); ++w) r -= count;
    unsigned long long word = bits[w];
    for (; r > 0; --r) word &= word - 1;
    return w * 64 + __builtin_ctzll(word);
}

// The draws of the two-candidate comparison name ranks in slot order and
// depend on nothing but the number of candidates, so they come first; then
// only the two candidates at those ranks are found, from a bit per slot of
// goodvar_stack (a few words), without putting the candidates in order.
int greedy_two_candidate_comparison() {
    const int n = best_count;
    if (n == 2) {  // no draw: a is the one in the lower slot
        int a = greedy_candidates[0], b = greedy_candidates[1];
        if (index_in_goodvar_stack[b] < index_in_goodvar_stack[a]) std::swap(a, b);
        return is_better(b, a) ? b : a;
    }
    const int rank_a = random_index(n);
    int rank_b;
    do {
        rank_b = random_index(n);
    } while (rank_b == rank_a);
    unsigned long long* const bits = candidate_slot_bits;
    const int words = (goodvar_stack_fill_pointer + 63) / 64;
    std::fill(bits, bits + words, 0ULL);
    for (int i = 0; i < n; ++i) {
        const int slot = index_in_goodvar_stack[greedy_candidates[i]];
        bits[slot >> 6] |= 1ULL << (slot & 63);
    }
    const int a = goodvar_stack[marked_slot_at_rank(rank_a)];
    const int b = goodvar_stack[marked_slot_at_rank(rank_b)];
    return is_better(b, a) ? b : a;
}

}  // namespace

int pick_var() {
    if (step % review_period == 0) review_selection_sets();
    if (pacprob > probability_draw()) return random_walk();
    if (prob > probability_draw()) return clause_focused_choice();

    // A greedy candidate needs hscore > 0, which only a variable of a
    // falsified hard clause can have, and membership of goodvar_stack.
    best_count = greedy_candidates_count;
    if (best_count == 1) return greedy_candidates[0];
    if (best_count > 1) {
        if (best_count > hd_count_threshold && rdprob > probability_draw()) return greedy_two_candidate_comparison();
        return greedy_full_comparison();
    }
    return stuck_choice();
}

}  // namespace quern
