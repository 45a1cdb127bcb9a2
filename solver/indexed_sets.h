// Adding to and removing from the indexed sets of the search state. The
// order of their members decides later choices, so every operation that
// changes them goes through these rules.
#ifndef QUERN_INDEXED_SETS_H
#define QUERN_INDEXED_SETS_H

#include <cassert>

#include "state.h"
#include "tie_counts.h"

namespace quern {

// Falsified clause c joins the end of its unsat stack, and its weight or
// count and its length the totals.
inline void push_unsat(int c, bool hard) {
    assert(c >= 0 && c < num_clauses && is_hard(c) == hard);
    unsat_literal_total += clause_lit_count[c];
    turned_literals += clause_lit_count[c];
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

// Clause c leaves its unsat stack; the last member takes its slot.
inline void pop_unsat(int c, bool hard) {
    unsat_literal_total -= clause_lit_count[c];
    turned_literals += clause_lit_count[c];
    if (hard) {
        assert(hardunsat_stack_fill_pointer > 0 && hardunsat_stack[index_in_hardunsat_stack[c]] == c);
        int last = hardunsat_stack[--hardunsat_stack_fill_pointer];
        int at = index_in_hardunsat_stack[c];
        hardunsat_stack[at] = last;
        index_in_hardunsat_stack[last] = at;
        hard_unsat_nb--;
    } else {
        assert(softunsat_stack_fill_pointer > 0 && softunsat_stack[index_in_softunsat_stack[c]] == c);
        int last = softunsat_stack[--softunsat_stack_fill_pointer];
        int at = index_in_softunsat_stack[c];
        softunsat_stack[at] = last;
        index_in_softunsat_stack[last] = at;
        soft_unsat_weight -= org_clause_weight[c];
    }
}

// Variable v (not a member) joins the end of goodvar_stack.
inline void push_goodvar(int v) {
    assert(v >= 1 && v <= num_vars && already_in_goodvar_stack[v] == 0);
    already_in_goodvar_stack[v] = 1;
    index_in_goodvar_stack[v] = goodvar_stack_fill_pointer;
    goodvar_stack[goodvar_stack_fill_pointer++] = v;
}

// The two unordered sets of pick_var: a member's index entry is its
// position, -1 for a non-member; a leaving member's slot takes the last one.
inline void set_insert(int* members, int* index, int& count, int v) {
    assert(index[v] == -1);
    index[v] = count;
    members[count++] = v;
}

inline void set_erase(int* members, int* index, int& count, int v) {
    assert(count > 0 && index[v] >= 0 && members[index[v]] == v);
    const int last = members[--count];
    const int at = index[v];
    members[at] = last;
    index[last] = at;
    index[v] = -1;
}

// While conf_unsat_ordered holds, conf_unsat_vars is a binary max-heap on
// (hscore, sscore): the stuck path finds its best variables at the top.
// Every change of a member's scores is then followed at once by the sift
// that restores the order, so the heap is in order whenever one more change
// comes. Otherwise the set is unordered and the stuck path scans it.
inline bool key_above(int a, int b) {
    return hscore[a] > hscore[b] || (hscore[a] == hscore[b] && sscore[a] > sscore[b]);
}

inline void conf_heap_place(int at, int v) {
    conf_unsat_vars[at] = v;
    index_in_conf_unsat_vars[v] = at;
}

inline void conf_heap_sift_up(int at) {
    const int v = conf_unsat_vars[at];
    while (at > 0) {
        const int parent = (at - 1) / 2;
        const int p = conf_unsat_vars[parent];
        if (!key_above(v, p)) break;
        conf_heap_place(at, p);
        at = parent;
    }
    conf_heap_place(at, v);
}

inline void conf_heap_sift_down(int at) {
    const int v = conf_unsat_vars[at];
    const int n = conf_unsat_vars_count;
    for (;;) {
        int child = 2 * at + 1;
        if (child >= n) break;
        if (child + 1 < n && key_above(conf_unsat_vars[child + 1], conf_unsat_vars[child])) ++child;
        const int c = conf_unsat_vars[child];
        if (!key_above(c, v)) break;
        conf_heap_place(at, c);
        at = child;
    }
    conf_heap_place(at, v);
}

// The score buckets (state.h), which order conf_unsat_vars in place of the
// heap. A member stands in the list of its bucket; a list is in no
// particular order (a new member goes first).
inline long long bucket_key(int v) { return buckets_by_sscore ? sscore[v] : hscore[v]; }
inline long long other_score(int v) { return buckets_by_sscore ? hscore[v] : sscore[v]; }

inline void bucket_link(int v, int k) {
    assert(k >= 0 && k < score_bucket_count);
    const int first = score_bucket_first[k];
    next_in_bucket[v] = first;
    previous_in_bucket[v] = 0;
    if (first != 0) previous_in_bucket[first] = v;
    score_bucket_first[k] = v;
    ++score_bucket_size[k];
    bucket_of[v] = k;
    if (k > top_score_bucket) top_score_bucket = k;
}

// v leaves its bucket's list; top_score_bucket may then name an empty one
// until settle_top_bucket.
inline void bucket_unlink(int v) {
    const int k = bucket_of[v];
    const int next = next_in_bucket[v], previous = previous_in_bucket[v];
    if (previous != 0)
        next_in_bucket[previous] = next;
    else
        score_bucket_first[k] = next;
    if (next != 0) previous_in_bucket[next] = previous;
    --score_bucket_size[k];
}

inline void settle_top_bucket() {
    while (top_score_bucket > 0 && score_bucket_size[top_score_bucket] == 0) --top_score_bucket;
}

// Whether an ordered set is to be kept in buckets now.
inline bool buckets_wanted() { return score_buckets_fit && (buckets_by_sscore || !hscore_buckets_declined); }

// Every bucket emptied (the members still in conf_unsat_vars; a member
// whose bucket_of is out of date names an old bucket, also emptied).
inline void clear_score_buckets() {
    if (!conf_unsat_bucketed) return;
    for (int i = 0; i < conf_unsat_vars_count; ++i) {
        const int k = bucket_of[conf_unsat_vars[i]];
        score_bucket_first[k] = 0;
        score_bucket_size[k] = 0;
    }
    top_score_bucket = 0;
    conf_unsat_bucketed = false;
}

// The members, with their scores as they are now, ordered as a heap.
inline void heapify_conf_unsat_vars() {
    for (int at = conf_unsat_vars_count / 2 - 1; at >= 0; --at) conf_heap_sift_down(at);
}

// Member v into the bucket of its key; a key outside the buckets sends the
// whole set to the heap. This and bucket_rescore stay out of line: the
// flip's loops, which reach them through every membership and score update
// of a member, stay small on the instances that keep no buckets.
__attribute__((noinline)) inline void bucket_place(int v) {
    const long long k = bucket_key(v) + score_bucket_offset;
    if (k < 0 || k >= score_bucket_count) {
        search_stats.buckets_dropped++;
        clear_score_buckets();
        heapify_conf_unsat_vars();
        return;
    }
    bucket_link(v, int(k));
}

// Member v's scores changed: it moves to the bucket of its key.
__attribute__((noinline)) inline void bucket_rescore(int v) {
    if (bucket_key(v) + score_bucket_offset == bucket_of[v]) return;
    ++bucket_moves;
    bucket_unlink(v);
    bucket_place(v);
    settle_top_bucket();
}

// Every member into its bucket (the buckets being empty). Keyed by hscore,
// the buckets are centred on the members' keys; where these spread wider
// than the buckets, the set becomes a heap.
inline void fill_score_buckets() {
    assert(buckets_wanted() && !conf_unsat_bucketed);
    const int n = conf_unsat_vars_count;
    if (!buckets_by_sscore) {
        long long low = 0, high = 0;
        for (int i = 0; i < n; ++i) {
            const long long key = bucket_key(conf_unsat_vars[i]);
            low = i == 0 || key < low ? key : low;
            high = i == 0 || key > high ? key : high;
        }
        if (high - low >= score_bucket_count) {
            heapify_conf_unsat_vars();
            return;
        }
        score_bucket_offset = (score_bucket_count - (high - low + 1)) / 2 - low;
    }
    search_stats.buckets_started++;
    conf_unsat_bucketed = true;
    top_score_bucket = 0;
    for (int i = 0; i < n; ++i) {
        const int v = conf_unsat_vars[i];
        bucket_link(v, int(bucket_key(v) + score_bucket_offset));
    }
}

// A member with the best scores, while conf_unsat_ordered holds and the
// set is not empty: the heap's top, or the first member of the top bucket
// with the highest other score (by sscore, every member of the top bucket:
// the other score, hscore, is 0 for all).
inline int conf_unsat_top() {
    if (!conf_unsat_bucketed) return conf_unsat_vars[0];
    int best = score_bucket_first[top_score_bucket];
    if (buckets_by_sscore) return best;
    bucket_scan_length += score_bucket_size[top_score_bucket];
    for (int v = next_in_bucket[best]; v != 0; v = next_in_bucket[v])
        if (other_score(v) > other_score(best)) best = v;
    return best;
}

// v is a configuration-changed variable of a falsified clause: it joins
// conf_unsat_vars when one of the two becomes true while the other holds,
// and leaves when one stops holding.
inline void conf_unsat_insert(int v) {
    if (!conf_unsat_ordered || conf_unsat_bucketed) {
        set_insert(conf_unsat_vars, index_in_conf_unsat_vars, conf_unsat_vars_count, v);
        if (!conf_unsat_bucketed) return;
        bucket_place(v);
        refresh_tie(v, true);
        return;
    }
    conf_heap_place(conf_unsat_vars_count++, v);
    conf_heap_sift_up(conf_unsat_vars_count - 1);
    refresh_tie(v, true);
}

inline void conf_unsat_erase(int v) {
    if (!conf_unsat_ordered || conf_unsat_bucketed) {
        set_erase(conf_unsat_vars, index_in_conf_unsat_vars, conf_unsat_vars_count, v);
        if (!conf_unsat_bucketed) return;
        refresh_tie(v, false);  // no longer a member: no longer counted
        bucket_unlink(v);
        settle_top_bucket();
        return;
    }
    const int at = index_in_conf_unsat_vars[v];
    index_in_conf_unsat_vars[v] = -1;
    refresh_tie(v, false);  // no longer a member: no longer counted
    const int last = conf_unsat_vars[--conf_unsat_vars_count];
    if (last == v) return;
    conf_heap_place(at, last);
    conf_heap_sift_up(at);
    conf_heap_sift_down(index_in_conf_unsat_vars[last]);
}

// A member's scores rose, or fell; `moved` when its falsified clauses
// changed too.
inline void conf_unsat_raised(int v, bool moved = false) {
    if (!conf_unsat_ordered) return;
    const int at = index_in_conf_unsat_vars[v];
    if (at < 0) return;
    if (conf_unsat_bucketed)
        bucket_rescore(v);
    else
        conf_heap_sift_up(at);
    refresh_tie(v, moved);
}
inline void conf_unsat_lowered(int v, bool moved = false) {
    if (!conf_unsat_ordered) return;
    const int at = index_in_conf_unsat_vars[v];
    if (at < 0) return;
    if (conf_unsat_bucketed)
        bucket_rescore(v);
    else
        conf_heap_sift_down(at);
    refresh_tie(v, moved);
}

// Orders conf_unsat_vars (in score buckets where they fit, else as a
// heap), or lets it be unordered.
inline void order_conf_unsat_vars(bool ordered) {
    if (!ordered) untrack_ties();
    clear_score_buckets();
    conf_unsat_ordered = ordered;
    if (!ordered) return;
    if (buckets_wanted())
        fill_score_buckets();
    else
        heapify_conf_unsat_vars();
}

// Brings v's membership of greedy_candidates in line with its flags and
// scores: a member of goodvar_stack with hscore > 0 and hard_cscc 1.
inline void refresh_greedy_candidate(int v) {
    const bool wanted = hscore[v] > 0 && hard_cscc[v] == 1 && already_in_goodvar_stack[v] == 1;
    const bool member = index_in_greedy_candidates[v] >= 0;
    if (wanted == member) return;
    if (wanted)
        set_insert(greedy_candidates, index_in_greedy_candidates, greedy_candidates_count, v);
    else
        set_erase(greedy_candidates, index_in_greedy_candidates, greedy_candidates_count, v);
}

}  // namespace quern

#endif
