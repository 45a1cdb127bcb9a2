// The formula store: allocation of every per-variable and per-clause array,
// the clause literal arrays, the occurrence lists, the neighbour lists, and
// their release.
//
// The literal and occurrence arrays of all clauses and variables sit in two
// contiguous pools, the neighbour arrays in one pool per range of variables
// (they are built in parallel, one range per thread); clause_lit[c],
// var_lit[v] and var_neighbor[v] point into them. Each list holds exactly its entries and
// its terminator, and nothing grows once the lists are built.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "list_threads.h"
#include "memory_blocks.h"
#include "state.h"

namespace quern {

namespace {

packed_lit* clause_lit_pool = nullptr;  // literals of all clauses, in order
long long clause_lit_pool_size = 0;     // records in use
long long clause_lit_pool_capacity = 0;
packed_occ* var_lit_pool = nullptr;  // occurrences of all variables
long long var_lit_pool_size = 0;     // records in it, terminators included

// Set when an allocation fails; every array allocated so far stays
// recorded, so free_memory releases it.
bool allocation_failed = false;

template <typename T>
T* zero_array(long long count) {
    void* p = zeroed_block(size_t(count) * sizeof(T));
    if (!p) allocation_failed = true;
    return static_cast<T*>(p);
}

// Room for `more` records in the clause pool.
bool reserve_clause_literals(long long more) {
    if (clause_lit_pool_size + more <= clause_lit_pool_capacity) return true;
    long long want = clause_lit_pool_capacity < 1024 ? 1024 : clause_lit_pool_capacity * 2;
    while (want < clause_lit_pool_size + more) want *= 2;
    if ((unsigned long long)want > SIZE_MAX / sizeof(packed_lit)) return false;
    packed_lit* grown = static_cast<packed_lit*>(grown_block(
        clause_lit_pool, size_t(clause_lit_pool_capacity) * sizeof(packed_lit), size_t(want) * sizeof(packed_lit)));
    if (!grown) return false;
    clause_lit_pool = grown;
    clause_lit_pool_capacity = want;
    return true;
}

}  // namespace

bool allocate_memory() {
    allocation_failed = false;
#define QUERN_ALLOCATE_ARRAY(type, name, extent, what) \
    name = zero_array<type>(array_length(extent, num_vars, num_clauses));
    QUERN_ARRAYS(QUERN_ALLOCATE_ARRAY)
    return !allocation_failed;
}

long long state_array_bytes(long long vars, long long clauses) {
    long long bytes = 0;
#define QUERN_ARRAY_BYTES(type, name, extent, what) \
    bytes += (long long)sizeof(type) * array_length(extent, vars, clauses);
    QUERN_ARRAYS(QUERN_ARRAY_BYTES)
    return bytes;
}

// Stores clause c from the retained literals temp_lit[0..k), k being
// clause_lit_count[c]. The clause's array is placed in the pool right after
// the previous clause's; clause_lit[c] is set once the pool stops moving
// (build_occurrence_lists), which also counts the occurrences.
bool store_clause(int c) {
    int k = clause_lit_count[c];
    if (!reserve_clause_literals((long long)k + 1)) return false;
    packed_lit* out = clause_lit_pool + clause_lit_pool_size;
    for (int j = 0; j < k; ++j) {
        int l = temp_lit[j];
        out[j] = pack_lit(l > 0 ? l : -l, l > 0 ? 1 : 0);
    }
    out[k] = 0;
    clause_lit_pool_size += (long long)k + 1;
    return true;
}

namespace {

// While the lists are built by build_lists, the occurrences name their
// clauses by where the clause's records begin in the clause pool, and each
// clause's terminator holds numbered_end + its index instead of 0:
// numbered_end is above every literal, so a clause still ends at its first
// record >= numbered_end, which also tells the clause's index. The
// neighbour build then reaches a clause's literals without a detour
// through clause_lit and puts each occurrence's clause index back as it
// passes. 0 when the terminators are plain.
packed_lit numbered_end = 0;

// Whether record l ends a clause, end_mark being numbered_end.
inline bool is_clause_end(packed_lit l, packed_lit end_mark) { return l == 0 || (end_mark != 0 && l >= end_mark); }

// The occurrence lists are built in parts, each for a range of clauses (a
// stretch of the clause pool): every part counts the occurrences of each
// variable in its range, then writes them at the place the counts of the
// parts before it leave free. The ranges follow each other in clause order,
// so every list comes out by increasing clause whatever the number of parts.
const int max_occurrence_parts = 64;
struct occurrence_part {
    int first_clause = 0;
    long long from = 0, to = 0;  // its records in the clause pool
    int* cursor = nullptr;       // per variable: its count, then where it writes next
};

// The part's counts, into its cursor array (all 0 before). With
// numbered_end set, the part's terminators are numbered on the way.
void count_occurrences(const occurrence_part& part) {
    packed_lit* all = clause_lit_pool;
    int* const count = part.cursor;
    const long long far = 32;
    const packed_lit end_mark = numbered_end;
    int c = part.first_clause;
    for (long long at = part.from; at < part.to; ++at) {
        if (at + far < part.to) __builtin_prefetch(&count[lit_var(all[at + far])], 1);
        const int v = lit_var(all[at]);
        if (v == 0) {
            if (end_mark) all[at] = end_mark + packed_lit(c);
            ++c;
            continue;
        }
        count[v]++;
    }
}

// Writes the part's occurrences, each at var_lit[v][cursor[v]++], naming
// the clause by its index or, with numbered_end set, by where its records
// begin in the pool. Every literal lands at a random place; the places a
// little ahead in the (sequential) clause pool are fetched early.
void place_occurrences(const occurrence_part& part) {
    const packed_lit* all = clause_lit_pool;
    int* const cursor = part.cursor;
    const long long far = 32, near = 16;
    const packed_lit end_mark = numbered_end;  // read once: the records below could alias it
    const bool by_start = end_mark != 0;
    int c = part.first_clause;    // clause of the record at `at`
    long long start = part.from;  // and where its records begin
    for (long long at = part.from; at < part.to; ++at) {
        if (at + far < part.to) {
            int u = is_clause_end(all[at + far], end_mark) ? 0 : lit_var(all[at + far]);
            __builtin_prefetch(&var_lit[u]);
            __builtin_prefetch(&cursor[u]);
        }
        if (at + near < part.to && !is_clause_end(all[at + near], end_mark)) {
            int u = lit_var(all[at + near]);
            __builtin_prefetch(var_lit[u] + cursor[u], 1);
        }
        if (is_clause_end(all[at], end_mark)) {
            ++c;
            start = at + 1;
            continue;
        }
        const int v = lit_var(all[at]);
        var_lit[v][cursor[v]++] = pack_occ(by_start ? int(start) : c, lit_sense(all[at]));
    }
}

// Puts the plain terminators back in the part's stretch of the pool.
void clear_numbered_ends(const occurrence_part& part) {
    packed_lit* all = clause_lit_pool;
    const packed_lit end_mark = numbered_end;
    for (long long at = part.from; at < part.to; ++at)
        if (all[at] >= end_mark) all[at] = 0;
}

// Builds the occurrence lists (naming the clauses as numbered_end says)
// and leaves the cut into parts in part[0..*parts).
bool lay_out_occurrences(occurrence_part* part, int* parts_out) {
    // The clause pool is complete: point every clause at its records, and
    // cut the pool into parts of about equally many records at clause ends.
    const long long pool = clause_lit_pool_size;
    int parts = list_build_parts(pool);
    if (parts > max_occurrence_parts) parts = max_occurrence_parts;
    *parts_out = parts;
    int next_part = 1;
    long long at = 0;
    for (int c = 0; c < num_clauses; ++c) {
        clause_lit[c] = clause_lit_pool + at;
        at += (long long)clause_lit_count[c] + 1;
        while (next_part < parts && at >= pool / parts * next_part) {
            part[next_part - 1].to = part[next_part].from = at;
            part[next_part].first_clause = c + 1;
            ++next_part;
        }
    }
    for (; next_part < parts; ++next_part) {  // left empty
        part[next_part - 1].to = part[next_part].from = pool;
        part[next_part].first_clause = num_clauses;
    }
    part[parts - 1].to = pool;

    // The last part counts into var_lit_count, which its cursors leave
    // holding the lengths of the lists; the others count into arrays of
    // their own, released once the occurrences are in place.
    const size_t cursor_bytes = (size_t(num_vars) + 1) * sizeof(int);
    bool ok = true;
    for (int v = 0; v <= num_vars; ++v) var_lit_count[v] = 0;
    part[parts - 1].cursor = var_lit_count;
    for (int i = 0; i + 1 < parts; ++i) {
        part[i].cursor = static_cast<int*>(zeroed_block(cursor_bytes));
        ok = ok && part[i].cursor;
    }
    auto release_cursors = [part, parts] {
        for (int i = 0; i + 1 < parts; ++i) release_block(part[i].cursor);
    };
    if (!ok) {
        release_cursors();
        return false;
    }
    run_list_parts(parts, [part](int i) { count_occurrences(part[i]); });

    // Lists of an earlier build are replaced.
    release_block(var_lit_pool);
    var_lit_pool = nullptr;
    long long total = 0;
    for (int v = 1; v <= num_vars; ++v) {
        for (int i = 0; i < parts; ++i) total += part[i].cursor[v];
        total += 1;
    }
    var_lit_pool = static_cast<packed_occ*>(zeroed_block(size_t(total > 0 ? total : 1) * sizeof(packed_occ)));
    if (!var_lit_pool) {
        release_cursors();
        return false;
    }
    var_lit_pool_size = total;
    // Each part writes after the occurrences of the parts before it.
    at = 0;
    for (int v = 1; v <= num_vars; ++v) {
        var_lit[v] = var_lit_pool + at;
        int length = 0;
        for (int i = 0; i < parts; ++i) {
            const int n = part[i].cursor[v];
            part[i].cursor[v] = length;
            length += n;
        }
        at += (long long)length + 1;
    }
    // The pool's pages are first touched here, on all threads; the
    // terminators follow, by ranges of variables.
    run_list_parts(parts, [part](int i) { place_occurrences(part[i]); });
    release_cursors();
    run_list_parts(parts, [parts](int i) {
        const int first = int(1 + (long long)num_vars * i / parts), last = int((long long)num_vars * (i + 1) / parts);
        for (int v = first; v <= last; ++v) var_lit[v][var_lit_count[v]] = occ_end;
    });
    return true;
}

}  // namespace

bool build_occurrence_lists() {
    occurrence_part part[max_occurrence_parts];
    int parts = 0;
    numbered_end = 0;
    return lay_out_occurrences(part, &parts);
}

namespace {

// The neighbour lists are built in parts, each for a range of variables
// and into a pool of its own. neighbor_part_pool[i] is part i's pool.
const int max_neighbor_parts = 64;
int* neighbor_part_pool[max_neighbor_parts];
int neighbor_part_count = 0;

// Bytes reserved by all neighbour pools together, which must stay within
// half the machine's memory; set when a part gives up, so the others stop.
std::atomic<long long> neighbor_pool_bytes{0};
std::atomic<bool> neighbor_build_failed{false};

// The first variable of part i when the variables are cut into `parts`
// ranges of about equally many occurrences (var_lit is in variable order in
// one pool, so the occurrences before v are var_lit[v] - var_lit_pool).
int first_variable_of_part(int i, int parts) {
    if (i == 0) return 1;
    if (i == parts) return num_vars + 1;
    const long long target = var_lit_pool_size / parts * i;
    int lo = 1, hi = num_vars + 1;  // the first v whose occurrences start at or past target
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (var_lit[mid] - var_lit_pool < target)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Makes room in part `i`'s pool for `need` ints; false when that would pass
// the memory limit (or another part gave up).
bool reserve_neighbors(int i, long long* capacity, long long need) {
    if (need <= *capacity) return true;
    if (neighbor_build_failed.load(std::memory_order_relaxed)) return false;
    // Very long clauses make these lists quadratic: past the machine's
    // memory the kernel would kill the process when the pages are touched,
    // so the build gives up first. A doubling that would pass the limit
    // is cut down to what is needed.
    long long want = *capacity * 2;
    if (want < need) want = need;
    for (long long ask : {want, need + need / 8}) {
        if (ask < need || (unsigned long long)ask > SIZE_MAX / sizeof(int)) continue;
        const long long more = (ask - *capacity) * (long long)sizeof(int);
        const long long total = neighbor_pool_bytes.fetch_add(more) + more;
        if (fits_half_memory(total)) {
            int* grown = static_cast<int*>(
                grown_block(neighbor_part_pool[i], size_t(*capacity) * sizeof(int), size_t(ask) * sizeof(int)));
            if (grown) {
                neighbor_part_pool[i] = grown;
                *capacity = ask;
                return true;
            }
        }
        neighbor_pool_bytes.fetch_sub(more);
    }
    neighbor_build_failed.store(true);
    return false;
}

// The body of build_neighbor_part, with its marks (one bit per variable, all
// clear before and after) and its pool's capacity and use so far. With
// `numbered`, the occurrences name their clauses by their start in the
// clause pool (see numbered_end), which saves a dependent load per
// occurrence, and each is given back its clause index once its clause is
// scanned.
template <bool numbered>
void build_neighbor_lists(int i, int first, int last, uint64_t* const mark, long long capacity, long long used) {
    auto marked = [mark](int u) { return (mark[u >> 6] >> (u & 63)) & 1; };
    auto set_mark = [mark](int u) { mark[u >> 6] |= uint64_t(1) << (u & 63); };
    auto clear_mark = [mark](int u) { mark[u >> 6] &= ~(uint64_t(1) << (u & 63)); };

    // The occurrence lists lie one after the other in var_lit_pool, so the
    // clauses about to be scanned are known well ahead, across variables:
    // their addresses and literals are fetched early, which hides most of
    // the cost of jumping from clause to clause.
    // Only this part's occurrences are read ahead: with `numbered`, the
    // other parts rewrite theirs meanwhile.
    const long long pool_size = first <= last ? var_lit[last] + var_lit_count[last] + 1 - var_lit_pool : 0;
    const int far = numbered ? 16 : 24, near = 12;
    packed_lit** const clauses = clause_lit;
    packed_lit* const clause_pool = clause_lit_pool;
    const packed_lit end_mark = numbered ? numbered_end : 1;
    packed_occ* const pool_base = var_lit_pool;
    for (int v = first; v <= last; ++v) {
        if (neighbor_build_failed.load(std::memory_order_relaxed)) return;
        // Every neighbour of v is written straight into the pool; room for
        // the terminator is made first, and for one more before each.
        if (!reserve_neighbors(i, &capacity, used + 1)) return;
        int* out = neighbor_part_pool[i] + used;
        long long room = capacity - used - 1;
        set_mark(v);
        long long count = 0;
        packed_occ* occ = var_lit[v];
        const long long from = occ - pool_base;
        for (int k = 0, n = var_lit_count[v]; k < n; ++k) {
            const long long at = from + k;
            const packed_lit* cl;
            if (numbered) {
                if (at + far < pool_size && pool_base[at + far] != occ_end) {
                    const packed_lit* ahead = clause_pool + occ_clause(pool_base[at + far]);
                    __builtin_prefetch(ahead);
                    __builtin_prefetch(ahead + 7);  // the next cache line, where a clause crosses into it
                }
                cl = clause_pool + occ_clause(occ[k]);
            } else {
                if (at + far < pool_size && pool_base[at + far] != occ_end)
                    __builtin_prefetch(&clauses[occ_clause(pool_base[at + far])]);
                if (at + near < pool_size && pool_base[at + near] != occ_end)
                    __builtin_prefetch(clauses[occ_clause(pool_base[at + near])]);
                cl = clauses[occ_clause(occ[k])];
            }
            for (; numbered ? *cl < end_mark : *cl != 0; ++cl) {
                const int u = lit_var(*cl);
                if (!marked(u)) {
                    set_mark(u);
                    if (count >= room) {
                        if (!reserve_neighbors(i, &capacity, used + count + 2)) return;
                        out = neighbor_part_pool[i] + used;
                        room = capacity - used - 1;
                    }
                    out[count++] = u;
                }
            }
            if (numbered) occ[k] = pack_occ(int(*cl - end_mark), occ_sense(occ[k]));
        }
        clear_mark(v);
        for (long long j = 0; j < count; ++j) clear_mark(out[j]);
        out[count] = 0;
        var_neighbor_count[v] = int(count);
        used += count + 1;
    }
    // The part's pool has stopped moving: point its variables at their lists.
    long long at = 0;
    for (int v = first; v <= last; ++v) {
        var_neighbor[v] = neighbor_part_pool[i] + at;
        at += (long long)var_neighbor_count[v] + 1;
    }
}

// Builds the lists of variables first..last into part i's pool. A
// neighbour is marked in a bit set of all variables while v's list is built
// (an eighth of a byte each, the marks stay in the core's cache where an
// int array would not).
void build_neighbor_part(int i, int first, int last, bool numbered) {
    long long capacity = 0;
    long long used = 0;
    if (!reserve_neighbors(i, &capacity, (long long)(last - first + 1) + 1024)) return;
    uint64_t* const mark = static_cast<uint64_t*>(zeroed_block((size_t(num_vars) / 64 + 1) * sizeof(uint64_t)));
    if (!mark) {
        neighbor_build_failed.store(true);
        return;
    }
    if (numbered)
        build_neighbor_lists<true>(i, first, last, mark, capacity, used);
    else
        build_neighbor_lists<false>(i, first, last, mark, capacity, used);
    release_block(mark);
}

}  // namespace

namespace {

bool build_neighbor_lists_from(bool numbered) {
    // Lists of an earlier build are replaced.
    for (int i = 0; i < neighbor_part_count; ++i) release_block(neighbor_part_pool[i]);
    const int parts = list_build_parts(var_lit_pool_size);
    neighbor_part_count = parts < max_neighbor_parts ? parts : max_neighbor_parts;
    for (int i = 0; i < neighbor_part_count; ++i) neighbor_part_pool[i] = nullptr;
    neighbor_pool_bytes = 0;
    neighbor_build_failed = false;
    run_list_parts(neighbor_part_count, [numbered](int i) {
        int first = first_variable_of_part(i, neighbor_part_count);
        int last = first_variable_of_part(i + 1, neighbor_part_count) - 1;
        build_neighbor_part(i, first, last, numbered);
    });
    return !neighbor_build_failed;
}

}  // namespace

bool build_neighbor_relation() { return build_neighbor_lists_from(false); }

list_build_outcome build_lists() {
    // The occurrences can name their clauses by where they begin, and the
    // terminators their clause, when both fit in a record.
    const unsigned long long end_mark = 2ULL * (unsigned long long)num_vars + 2;
    const bool numbered = clause_lit_pool_size <= (long long)(occ_end >> 1) &&
                          end_mark + (unsigned long long)num_clauses <= 0xffffffffULL;
    if (!numbered) {
        if (!build_occurrence_lists()) return occurrence_lists_failed;
        return build_neighbor_relation() ? lists_built : neighbor_lists_failed;
    }
    occurrence_part part[max_occurrence_parts];
    int parts = 0;
    numbered_end = packed_lit(end_mark);
    bool ok = lay_out_occurrences(part, &parts);
    const list_build_outcome outcome = !ok                               ? occurrence_lists_failed
                                       : build_neighbor_lists_from(true) ? lists_built
                                                                         : neighbor_lists_failed;
    run_list_parts(parts, [part](int i) { clear_numbered_ends(part[i]); });
    numbered_end = 0;
    return outcome;
}

void free_memory() {
    release_block(clause_lit_pool);
    release_block(var_lit_pool);
    for (int i = 0; i < neighbor_part_count; ++i) {
        release_block(neighbor_part_pool[i]);
        neighbor_part_pool[i] = nullptr;
    }
    neighbor_part_count = 0;
    clause_lit_pool = nullptr;
    var_lit_pool = nullptr;
    clause_lit_pool_size = clause_lit_pool_capacity = 0;
    var_lit_pool_size = 0;

#define QUERN_RELEASE_ARRAY(type, name, extent, what) \
    release_block(name);                              \
    name = nullptr;
    QUERN_ARRAYS(QUERN_RELEASE_ARRAY)
    // What the counts of the released arrays said.
    unrecorded_flip_count = 0;
    ties_tracked = false;
    tracked_tie_count = 0;
}

}  // namespace quern
