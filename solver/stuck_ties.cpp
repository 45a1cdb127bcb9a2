// The tied best variables of a stuck step and the r-th of them in the order
// the walk over the falsified clauses meets them first: found by that walk,
// or from conf_unsat_vars and the walk positions of the ties alone.
#include <algorithm>
#include <climits>

#include "indexed_sets.h"
#include "state.h"

namespace quern {

namespace {

// Appends to ccmpvars, in order of first occurrence, the variables with
// conf_change 1 of the clauses in stack[0..fill) not yet appended in this
// call (already_in_ccmpvars holds the step that last appended each one).
void collect_conf_changed(const int* stack, int fill) {
    const int stamp = (int)step;
    for (int i = 0; i < fill; ++i) {
        for (const packed_lit* l = clause_lit[stack[i]]; *l != 0; ++l) {
            const int v = lit_var(*l);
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
inline long long walk_position(int rank, long long place) { return ((long long)rank << 32) | place; }

inline int rank_in_walk(int c) {
    return is_hard(c) ? index_in_hardunsat_stack[c] : hardunsat_stack_fill_pointer + index_in_softunsat_stack[c];
}

inline int clause_of_rank(long long rank) {
    return rank < hardunsat_stack_fill_pointer ? hardunsat_stack[rank]
                                               : softunsat_stack[rank - hardunsat_stack_fill_pointer];
}

inline int variable_at(long long position) {
    return lit_var(clause_lit[clause_of_rank(position >> 32)][position & 0xffffffffLL]);
}

// The walk position of v's first literal. With one falsified clause its tag
// names the literal; otherwise the earliest-ranked falsified clause among
// v's occurrences, then v's place in it.
long long first_walk_position(int v) {
    if (falsified[v].count == 1) {
        const unsigned long long tag = falsified[v].tags;
        const int c = tag_clause(tag);
        const int rank =
            tag_hard(tag) ? index_in_hardunsat_stack[c] : hardunsat_stack_fill_pointer + index_in_softunsat_stack[c];
        return walk_position(rank, tag_place(tag));
    }
    int rank = -1;
    int clause = -1;
    const packed_occ* occ = var_lit[v];
    for (int i = 0, n = var_lit_count[v]; i < n; ++i) {
        const int c = occ_clause(occ[i]);
        if (sat_count[c] != 0) continue;
        const int r = rank_in_walk(c);
        if (rank < 0 || r < rank) {
            rank = r;
            clause = c;
        }
    }
    int place = 0;
    while (lit_var(clause_lit[clause][place]) != v) ++place;
    return walk_position(rank, place);
}

// The walk positions of best_array[0..best_count) into tie_order, unless
// that would read more than `budget` entries; false then. A variable in one
// falsified clause costs one look-up, another the walk over its occurrences.
bool find_walk_positions(long long budget) {
    long long work = 0;
    for (int i = 0; i < best_count; ++i) {
        const int v = best_array[i];
        work += falsified[v].count == 1 ? 2 : var_lit_count[v] + 4;
        if (work > budget) return false;
        tie_order[i] = first_walk_position(v);
    }
    return true;
}

// The variable at the r-th smallest of the walk positions in
// tie_order[0..best_count) (reordering them). Many positions are counted by
// the top bits of their clause rank first, so that only those in the
// bucket holding the r-th are put in order; a few are put in order at once,
// for less than clearing the 256 counters would cost.
const int few_ties = 32;

int variable_at_walk_rank(int r) {
    if (best_count <= few_ties) {
        std::nth_element(tie_order, tie_order + r, tie_order + best_count);
        return variable_at(tie_order[r]);
    }
    const long long ranks = (long long)hardunsat_stack_fill_pointer + softunsat_stack_fill_pointer;
    int shift = 32;
    while ((ranks >> (shift - 32)) >= 256) ++shift;
    int count[256] = {0};
    for (int i = 0; i < best_count; ++i) count[tie_order[i] >> shift]++;
    int bucket = 0, before = 0;
    while (before + count[bucket] <= r) before += count[bucket++];
    int in_bucket = 0;
    for (int i = 0; i < best_count; ++i)
        if ((tie_order[i] >> shift) == bucket) tie_order[in_bucket++] = tie_order[i];
    long long* const nth = tie_order + (r - before);
    std::nth_element(tie_order, nth, tie_order + in_bucket);
    return variable_at(*nth);
}

// The tied best of the unordered conf_unsat_vars into best_array, in set
// order. Which member beats the best so far follows no pattern, so neither
// pass branches on the scores: the first finds the best pair, the second
// writes every member and keeps those that have it.
void scan_best_of_conf_unsat() {
    const int* set = conf_unsat_vars;
    const int n = conf_unsat_vars_count;
    long long best_h = hscore[set[0]], best_s = sscore[set[0]];
    for (int i = 1; i < n; ++i) {
        const int v = set[i];
        const long long h = hscore[v], s = sscore[v];
        const bool above = (h > best_h) | ((h == best_h) & (s > best_s));
        best_h = above ? h : best_h;
        best_s = above ? s : best_s;
    }
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const int v = set[i];
        best_array[count] = v;
        count += (hscore[v] == best_h) & (sscore[v] == best_s);
    }
    best_count = count;
}

// The r-th of the ties in best_array[0..best_count) met by the walk over
// the falsified clauses, found by walking only until it is met. tie_mark
// holds the step for a tie not yet met, and is cleared again before return.
int walk_to_tie(int r) {
    const int mark = (int)step;
    for (int i = 0; i < best_count; ++i) tie_mark[best_array[i]] = mark;
    int found = 0, met = 0;
    const int* stacks[2] = {hardunsat_stack, softunsat_stack};
    const int fills[2] = {hardunsat_stack_fill_pointer, softunsat_stack_fill_pointer};
    for (int k = 0; k < 2 && found == 0; ++k) {
        for (int i = 0; i < fills[k] && found == 0; ++i) {
            for (const packed_lit* l = clause_lit[stacks[k][i]]; *l != 0; ++l) {
                const int v = lit_var(*l);
                if (tie_mark[v] != mark) continue;
                if (met++ == r) {
                    found = v;
                    break;
                }
                tie_mark[v] = 0;
            }
        }
    }
    for (int i = 0; i < best_count; ++i) tie_mark[best_array[i]] = 0;
    return found;
}

}  // namespace

int collect_stuck_ties_by_walk(bool hard_listed) {
    if (!hard_listed) {
        ccmpvars_count = 0;
        collect_conf_changed(hardunsat_stack, hardunsat_stack_fill_pointer);
    }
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

// The tied best of conf_unsat_vars into best_array, in no particular order:
// those of the top bucket with its highest other score, or the top of the
// heap and every member below it with the same scores (a member with lower
// scores hides none with the top's below it). ccmpvars holds the heap
// positions still to visit.
void collect_best_of_conf_unsat() {
    best_count = 0;
    const int n = conf_unsat_vars_count;
    if (n == 0) return;
    if (!conf_unsat_ordered) {
        scan_best_of_conf_unsat();
        return;
    }
    if (conf_unsat_bucketed && buckets_by_sscore) {
        for (int v = score_bucket_first[top_score_bucket]; v != 0; v = next_in_bucket[v]) best_array[best_count++] = v;
        return;
    }
    if (conf_unsat_bucketed) {
        bucket_scan_length += score_bucket_size[top_score_bucket];
        long long best = LLONG_MIN;
        for (int v = score_bucket_first[top_score_bucket]; v != 0; v = next_in_bucket[v]) {
            const long long other = other_score(v);
            if (other < best) continue;
            if (other > best) best_count = 0;
            best = other;
            best_array[best_count++] = v;
        }
        return;
    }
    const int* heap = conf_unsat_vars;
    const long long best_h = hscore[heap[0]], best_s = sscore[heap[0]];
    int* const to_visit = ccmpvars;
    int pending = 0;
    to_visit[pending++] = 0;
    while (pending > 0) {
        const int at = to_visit[--pending];
        const int v = heap[at];
        if (hscore[v] != best_h || sscore[v] != best_s) continue;
        best_array[best_count++] = v;
        if (2 * at + 1 < n) to_visit[pending++] = 2 * at + 1;
        if (2 * at + 2 < n) to_visit[pending++] = 2 * at + 2;
    }
}

int stuck_tie_at_rank(int r, long long budget) {
    if (best_count == 1) return best_array[0];
    // The walk until the r-th tie reads about this many literals; placing
    // every tie costs more than that only now and then (ties in several
    // falsified clauses with long occurrence lists).
    if (budget < 0) budget = unsat_literal_total / best_count * (r + 1);
    if (find_walk_positions(budget)) return variable_at_walk_rank(r);
    return walk_to_tie(r);
}

int collect_stuck_ties_from_sets() {
    collect_best_of_conf_unsat();
    ccmpvars_count = conf_unsat_vars_count;
    find_walk_positions(LLONG_MAX);
    std::sort(tie_order, tie_order + best_count);
    for (int i = 0; i < best_count; ++i) best_array[i] = variable_at(tie_order[i]);
    return best_count;
}

}  // namespace quern
