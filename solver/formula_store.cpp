// The formula store: allocation of every per-variable and per-clause array,
// the clause literal arrays, the occurrence lists, the neighbour lists, and
// their release.
//
// The literal, occurrence and neighbour arrays of all clauses and variables
// sit in three contiguous pools; clause_lit[c], var_lit[v] and
// var_neighbor[v] point into them. Each list holds exactly its entries and
// its terminator, and nothing grows once the lists are built.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "memory_blocks.h"
#include "state.h"

namespace {

packed_lit* clause_lit_pool = nullptr;  // literals of all clauses, in order
long long clause_lit_pool_size = 0;     // records in use
long long clause_lit_pool_capacity = 0;
packed_occ* var_lit_pool = nullptr;  // occurrences of all variables
long long var_lit_pool_size = 0;     // records in it, terminators included
int* var_neighbor_pool = nullptr;    // neighbours of all variables

// Set when an allocation fails; every array allocated so far stays
// recorded, so free_memory releases it.
bool allocation_failed = false;

template <typename T>
T* zero_array(long long count) {
    void* p = zeroed_block(size_t(count) * sizeof(T));
    if (!p) allocation_failed = true;
    return static_cast<T*>(p);
}

// At most half the machine's memory for one pool, leaving the rest to the
// other arrays and to whatever else runs.
bool fits_physical_memory(long long bytes) {
    static const long long pages = sysconf(_SC_PHYS_PAGES);
    static const long long page_size = sysconf(_SC_PAGE_SIZE);
    return pages <= 0 || page_size <= 0 || bytes / page_size < pages / 2;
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
    long long vars = (long long)num_vars + 10;
    long long clauses = (long long)num_clauses + 10;
    allocation_failed = false;

    var_lit = zero_array<packed_occ*>(vars);
    var_lit_count = zero_array<int>(vars);
    var_neighbor = zero_array<int*>(vars);
    var_neighbor_count = zero_array<int>(vars);
    neighbor_flag = zero_array<int>(vars);
    temp_neighbor = zero_array<int>(vars);
    temp_lit = zero_array<int>(vars);
    hscore = zero_array<long long>(vars);
    sscore = zero_array<long long>(vars);
    time_stamp = zero_array<long long>(vars);
    conf_change = zero_array<int>(vars);
    hard_cscc = zero_array<int>(vars);
    cur_soln = zero_array<int>(vars);
    goodvar_stack = zero_array<int>(vars);
    already_in_goodvar_stack = zero_array<int>(vars);
    index_in_goodvar_stack = zero_array<int>(vars);
    goodvar_drop_positions = zero_array<int>(vars);
    flip_touched = zero_array<char>(vars);
    flip_scratch_vars = zero_array<int>(vars);
    best_soln = zero_array<int>(vars);
    best_array = zero_array<int>(vars);
    ccmpvars = zero_array<int>(vars);
    already_in_ccmpvars = zero_array<int>(vars);
    tie_order = zero_array<long long>(vars);
    tie_mark = zero_array<int>(vars);
    falsified = zero_array<falsified_summary>(vars);
    conf_unsat_vars = zero_array<int>(vars);
    index_in_conf_unsat_vars = zero_array<int>(vars);
    greedy_candidates = zero_array<int>(vars);
    index_in_greedy_candidates = zero_array<int>(vars);

    clause_lit = zero_array<packed_lit*>(clauses);
    clause_lit_count = zero_array<int>(clauses);
    org_clause_weight = zero_array<long long>(clauses);
    is_hard_clause = zero_array<int>(clauses);
    clause_weight = zero_array<long long>(clauses);
    sat_count = zero_array<int>(clauses);
    sat_var = zero_array<int>(clauses);
    true_vars_xor = zero_array<int>(clauses);
    flip_scratch_clauses = zero_array<packed_occ>(clauses);
    hardunsat_stack = zero_array<int>(clauses);
    index_in_hardunsat_stack = zero_array<int>(clauses);
    softunsat_stack = zero_array<int>(clauses);
    index_in_softunsat_stack = zero_array<int>(clauses);
    large_weight_clauses = zero_array<int>(clauses);
    return !allocation_failed;
}

// Stores clause c from the retained literals temp_lit[0..k), k being
// clause_lit_count[c]. The clause's array is placed in the pool right after
// the previous clause's; clause_lit[c] is set once the pool stops moving
// (build_occurrence_lists).
bool store_clause(int c) {
    int k = clause_lit_count[c];
    if (!reserve_clause_literals((long long)k + 1)) return false;
    packed_lit* out = clause_lit_pool + clause_lit_pool_size;
    for (int j = 0; j < k; ++j) {
        int l = temp_lit[j];
        int v = l > 0 ? l : -l;
        out[j] = pack_lit(v, l > 0 ? 1 : 0);
        var_lit_count[v]++;
    }
    out[k] = 0;
    clause_lit_pool_size += (long long)k + 1;
    return true;
}

bool build_occurrence_lists() {
    // The clause pool is complete: point every clause at its records.
    long long at = 0;
    for (int c = 0; c < num_clauses; ++c) {
        clause_lit[c] = clause_lit_pool + at;
        at += (long long)clause_lit_count[c] + 1;
    }

    long long total = 0;
    for (int v = 1; v <= num_vars; ++v) total += (long long)var_lit_count[v] + 1;
    var_lit_pool = static_cast<packed_occ*>(zeroed_block(size_t(total > 0 ? total : 1) * sizeof(packed_occ)));
    if (!var_lit_pool) return false;
    var_lit_pool_size = total;
    at = 0;
    for (int v = 1; v <= num_vars; ++v) {
        var_lit[v] = var_lit_pool + at;
        at += (long long)var_lit_count[v] + 1;
        var_lit_count[v] = 0;
    }
    // Every literal lands at a random place; the places a little ahead in
    // the (sequential) clause pool are fetched early.
    const packed_lit* all = clause_lit_pool;
    const long long pool = clause_lit_pool_size;
    const long long far = 32, near = 16;
    int c = 0;  // clause of the literal at `at`
    for (long long at = 0; at < pool; ++at) {
        if (at + far < pool) {
            int u = lit_var(all[at + far]);
            __builtin_prefetch(&var_lit[u]);
            __builtin_prefetch(&var_lit_count[u]);
        }
        if (at + near < pool) {
            int u = lit_var(all[at + near]);
            __builtin_prefetch(var_lit[u] + var_lit_count[u], 1);
        }
        int v = lit_var(all[at]);
        if (v == 0) {  // end of a clause
            ++c;
            continue;
        }
        var_lit[v][var_lit_count[v]++] = pack_occ(c, lit_sense(all[at]));
    }
    for (int v = 1; v <= num_vars; ++v) var_lit[v][var_lit_count[v]] = occ_end;
    return true;
}

bool build_neighbor_relation() {
    long long capacity = (long long)num_vars + 1024;
    long long used = 0;
    var_neighbor_pool = static_cast<int*>(zeroed_block(size_t(capacity) * sizeof(int)));
    if (!var_neighbor_pool) return false;

    // The occurrence lists lie one after the other in var_lit_pool, so the
    // clauses about to be scanned are known well ahead, across variables:
    // their addresses and literals are fetched early, which hides most of
    // the cost of jumping from clause to clause.
    const long long pool_size = var_lit_pool_size;
    const int far = 24, near = 12;

    int* const flag = neighbor_flag;
    int* const found = temp_neighbor;
    packed_lit** const clauses = clause_lit;
    const packed_occ* const pool_base = var_lit_pool;
    for (int v = 1; v <= num_vars; ++v) {
        flag[v] = 1;
        int count = 0;  // neighbours found so far (kept local: the stores
                        // into the int arrays below cannot then touch it)
        const packed_occ* occ = var_lit[v];
        const long long first = occ - pool_base;
        for (int i = 0, n = var_lit_count[v]; i < n; ++i) {
            const long long at = first + i;
            if (at + far < pool_size && pool_base[at + far] != occ_end)
                __builtin_prefetch(&clauses[occ_clause(pool_base[at + far])]);
            if (at + near < pool_size && pool_base[at + near] != occ_end)
                __builtin_prefetch(clauses[occ_clause(pool_base[at + near])]);
            for (const packed_lit* cl = clauses[occ_clause(occ[i])]; *cl != 0; ++cl) {
                const int u = lit_var(*cl);
                if (flag[u] == 0) {
                    flag[u] = 1;
                    found[count++] = u;
                }
            }
        }
        var_neighbor_count[v] = count;
        neighbor_flag[v] = 0;

        long long need = used + count + 1;
        if (need > capacity) {
            long long want = capacity * 2;
            while (want < need) want *= 2;
            int* grown = nullptr;
            // Very long clauses make these lists quadratic: past the
            // machine's memory the kernel would kill the process when the
            // pages are touched, so the build gives up first.
            if ((unsigned long long)want <= SIZE_MAX / sizeof(int) && fits_physical_memory(want * sizeof(int)))
                grown = static_cast<int*>(
                    grown_block(var_neighbor_pool, size_t(capacity) * sizeof(int), size_t(want) * sizeof(int)));
            if (!grown) return false;
            var_neighbor_pool = grown;
            capacity = want;
        }
        int* out = var_neighbor_pool + used;
        for (int i = 0; i < count; ++i) {
            out[i] = found[i];
            flag[found[i]] = 0;
        }
        out[count] = 0;
        used = need;
    }
    // The lists lie one after the other in variable order; the pool has
    // stopped moving, so each variable can now be pointed at its list.
    long long at = 0;
    for (int v = 1; v <= num_vars; ++v) {
        var_neighbor[v] = var_neighbor_pool + at;
        at += (long long)var_neighbor_count[v] + 1;
    }
    return true;
}

void free_memory() {
    release_block(clause_lit_pool);
    release_block(var_lit_pool);
    release_block(var_neighbor_pool);
    clause_lit_pool = nullptr;
    var_lit_pool = nullptr;
    var_neighbor_pool = nullptr;
    clause_lit_pool_size = clause_lit_pool_capacity = 0;
    var_lit_pool_size = 0;

    void* arrays[] = {var_lit,
                      var_lit_count,
                      var_neighbor,
                      var_neighbor_count,
                      neighbor_flag,
                      temp_neighbor,
                      temp_lit,
                      hscore,
                      sscore,
                      time_stamp,
                      conf_change,
                      hard_cscc,
                      cur_soln,
                      goodvar_stack,
                      already_in_goodvar_stack,
                      index_in_goodvar_stack,
                      goodvar_drop_positions,
                      flip_touched,
                      flip_scratch_vars,
                      flip_scratch_clauses,
                      best_soln,
                      best_array,
                      ccmpvars,
                      already_in_ccmpvars,
                      clause_lit,
                      clause_lit_count,
                      org_clause_weight,
                      is_hard_clause,
                      clause_weight,
                      sat_count,
                      sat_var,
                      true_vars_xor,
                      hardunsat_stack,
                      index_in_hardunsat_stack,
                      softunsat_stack,
                      index_in_softunsat_stack,
                      large_weight_clauses,
                      tie_order,
                      tie_mark,
                      falsified,
                      conf_unsat_vars,
                      index_in_conf_unsat_vars,
                      greedy_candidates,
                      index_in_greedy_candidates};
    for (void* p : arrays) release_block(p);
    var_lit = nullptr;
    var_lit_count = nullptr;
    var_neighbor = nullptr;
    var_neighbor_count = nullptr;
    neighbor_flag = nullptr;
    temp_neighbor = nullptr;
    temp_lit = nullptr;
    hscore = nullptr;
    sscore = nullptr;
    time_stamp = nullptr;
    conf_change = nullptr;
    hard_cscc = nullptr;
    cur_soln = nullptr;
    goodvar_stack = nullptr;
    already_in_goodvar_stack = nullptr;
    index_in_goodvar_stack = nullptr;
    goodvar_drop_positions = nullptr;
    flip_touched = nullptr;
    flip_scratch_vars = nullptr;
    flip_scratch_clauses = nullptr;
    best_soln = nullptr;
    best_array = nullptr;
    ccmpvars = nullptr;
    already_in_ccmpvars = nullptr;
    clause_lit = nullptr;
    clause_lit_count = nullptr;
    org_clause_weight = nullptr;
    is_hard_clause = nullptr;
    clause_weight = nullptr;
    sat_count = nullptr;
    sat_var = nullptr;
    true_vars_xor = nullptr;
    hardunsat_stack = nullptr;
    index_in_hardunsat_stack = nullptr;
    softunsat_stack = nullptr;
    index_in_softunsat_stack = nullptr;
    large_weight_clauses = nullptr;
    tie_order = nullptr;
    tie_mark = nullptr;
    falsified = nullptr;
    conf_unsat_vars = nullptr;
    index_in_conf_unsat_vars = nullptr;
    greedy_candidates = nullptr;
    index_in_greedy_candidates = nullptr;
}
