// pick_var: the variable of one step. In this order: a random walk, a
// clause-focused choice by soft score, a greedy choice among the candidates
// with configuration checking, and, when the greedy choice has no candidate,
// a weighting update followed by a choice among the configuration-changed
// variables of the falsified clauses.
#include <algorithm>
#include <climits>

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

// collect_stuck_ties_by_walk, the hard stack's part of ccmpvars already
// listed when hard_walked.
int tied_best_of_walk(bool hard_walked) {
    if (!hard_walked) {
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
        tied_best_of_walk(hard_walked);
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

int collect_stuck_ties_by_walk() { return tied_best_of_walk(false); }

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

// pick_var reviews how it keeps its sets (the stuck route, the order of
// conf_unsat_vars, the tie counts) once every review_period steps, from what
// they cost and saved since the last review.
const unsigned int review_period = 4096;

// Keeps the tie counts while the ties they spared placing since the last
// review outweigh their upkeep, which every flip pays: at least
// tie_savings_per_step per step of the period. Counts dropped for want of
// use are not started again for a number of reviews that doubles with
// every such drop (up to max_tie_counts_pause), and is reset by counts
// that pay.
const long long tie_savings_per_step = 16;
const int max_tie_counts_pause = 64;

static void review_tie_counts() {
    if (ties_tracked) {
        if (tracked_tie_savings < tie_savings_per_step * review_period) {
            untrack_ties();
            tie_counts_backoff = tie_counts_backoff == 0 ? 1 : std::min(2 * tie_counts_backoff, max_tie_counts_pause);
            tie_counts_paused = tie_counts_backoff;
        } else {
            tie_counts_backoff = 0;
        }
    } else if (tie_counts_paused > 0) {
        --tie_counts_paused;
    }
    tracked_tie_savings = 0;
}

// Keeps conf_unsat_vars ordered or not, whichever cost less over the last
// steps: the scans of the set at the stuck steps, against sifts (or moves
// between score buckets) for the literals of turned or raised clauses whose
// variables are members. A scan reads its entries in a row, a sift jumps;
// yet the heap pays once the scans read some 8 entries per such literal (an
// instance at 17 runs a third fewer instructions and some 7 % less time
// with it), and stops paying below about 4. A move between buckets costs a
// few stores: they pay from about 2 entries per literal (frb25-13-1, at
// 2.1, runs a fifth faster with them) and stop paying below about 1.
const double start_heap_share = 8, stop_heap_share = 4;
const double start_buckets_share = 2, stop_buckets_share = 1;
const double top_bucket_reads_per_literal = 4.5;

static void review_conf_unsat_order() {
    const double scanned = double(stuck_scan_length);
    const double turned = double(turned_literals);
    // The heap's upkeep is some 4.5 scan entries per turned literal more than
    // the buckets' (the thresholds above): top buckets that read more than
    // that at the stuck steps cost more than the heap would.
    if (conf_unsat_bucketed && !buckets_by_sscore &&
        double(bucket_scan_length) > top_bucket_reads_per_literal * turned) {
        // Unordered again: the next reviews weigh the heap against scans.
        search_stats.buckets_declined++;
        hscore_buckets_declined = true;
        order_conf_unsat_vars(false);
        return;
    }
    const double start = buckets_wanted() ? start_buckets_share : start_heap_share;
    const double stop = buckets_wanted() ? stop_buckets_share : stop_heap_share;
    if (!conf_unsat_ordered && scanned > start * turned)
        order_conf_unsat_vars(true);
    else if (conf_unsat_ordered && scanned < stop * turned)
        order_conf_unsat_vars(false);
    else if (conf_unsat_ordered && !conf_unsat_bucketed && buckets_wanted())
        order_conf_unsat_vars(true);  // the buckets again, about the keys of now
}

// Keeps the stuck sets or walks, whichever cost less over the last steps:
// the walks read stuck_walk_length literals; the sets cost flips and
// weight updates their upkeep, counted by the literals of turned or raised
// clauses, and save the walk's reading. Hysteresis keeps a route through
// small changes of the mix: the sets stay until the walks would cost less
// than keep_sets_share of their upkeep, and start again only once the
// walks cost start_sets_share of it.
const double walk_literal_cost = 1.0;
const double upkeep_literal_cost = 4.0;
const double keep_sets_share = 0.8;
const double start_sets_share = 1.25;

static void review_stuck_route() {
    bool keep_sets = stuck_route == route_always_sets;
    if (stuck_route == route_by_cost) {
        const double walk = walk_literal_cost * double(stuck_walk_length);
        const double upkeep = upkeep_literal_cost * double(turned_literals);
        keep_sets = stuck_sets_live ? walk > keep_sets_share * upkeep : walk > start_sets_share * upkeep;
    }
    if (keep_sets != stuck_sets_live) {
        if (keep_sets)
            start_stuck_sets();
        else
            stop_stuck_sets();
    }
    stuck_walk_length = 0;
    stuck_step_count = 0;
}

int pick_var() {
    if (step % review_period == 0) {
        review_stuck_route();
        if (stuck_sets_live) review_conf_unsat_order();
        review_tie_counts();
        turned_literals = 0;
        stuck_scan_length = 0;
        bucket_scan_length = 0;
        bucket_moves = 0;
    }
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
