#include "local_search.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "indexed_sets.h"
#include "random_source.h"
#include "state.h"

namespace keystone {

namespace {

bool engine_in_use = false;

// Largest formula handed to the engine: its neighbour lists grow with the
// square of the clause lengths.
const long long max_literals = 20000000;
const long long max_neighbour_entries = 60000000;

// The start of a try from given values (the engine's own start draws them
// at random); the engine rebuilds everything else from them.
void start_from(const Assignment& values) {
    for (int v = 1; v <= num_vars; ++v) cur_soln[v] = values[size_t(v)] ? 1 : 0;
    start_try();
}

}  // namespace

bool LocalSearch::suits(const Instance& instance) {
    if (engine_in_use || instance.soft.empty() || instance.used_vars == 0) return false;
    long long literals = 0, neighbours = 0;
    for (const Clause& c : instance.hard) {
        literals += (long long)c.size();
        neighbours += (long long)c.size() * (long long)c.size();
    }
    for (const SoftClause& s : instance.soft) {
        literals += (long long)s.lits.size();
        neighbours += (long long)s.lits.size() * (long long)s.lits.size();
    }
    return literals <= max_literals && neighbours <= max_neighbour_entries &&
           instance.hard.size() + instance.soft.size() < size_t(1) << 30;
}

LocalSearch::LocalSearch(const Instance& instance) : inst_(instance) {
    engine_in_use = true;
    Weight soft_sum = 0;
    bool one_weight = true;
    for (const SoftClause& s : instance.soft) {
        soft_sum += s.weight;
        one_weight = one_weight && s.weight == instance.soft[0].weight;
    }
    // Every soft weight is positive and their sum fits, so sum + 1 names
    // the hard clauses and nothing else.
    // The engine's arrays cover the variables that occur in clauses.
    ::num_vars = instance.used_vars;
    ::num_clauses = int(instance.hard.size() + instance.soft.size());
    ::top_clause_weight = soft_sum + 1;
    ::problem_weighted = 1;
    ::probtype = instance.hard.empty() ? (one_weight ? 2 : 1) : (one_weight ? 3 : 4);
    ::total_soft_weight = soft_sum;
    // When memory runs out the engine is simply not used: the exact search
    // goes on without its upper bounds.
    loaded_ = allocate_memory();
    int c = 0;
    auto put = [&c, this](const Clause& lits, long long weight) {
        if (!loaded_) return;
        clause_lit_count[c] = int(lits.size());
        for (size_t j = 0; j < lits.size(); ++j) temp_lit[j] = lits[j];
        org_clause_weight[c] = weight;
        is_hard_clause[c] = weight == ::top_clause_weight ? 1 : 0;
        loaded_ = store_clause(c);
        ++c;
    };
    for (const Clause& h : instance.hard) put(h, ::top_clause_weight);
    for (const SoftClause& s : instance.soft) put(s.lits, s.weight);
    loaded_ = loaded_ && build_occurrence_lists() && build_neighbor_relation();
    if (!loaded_) return;
    set_run_parameters();
    set_weighting_parameters();
    // A fixed seed: the same instance and start give the same search.
    seed_random(1);
}

LocalSearch::~LocalSearch() {
    free_memory();
    engine_in_use = false;
}

std::optional<LocalSearch::Found> LocalSearch::run_try(const Assignment* start, long long max_steps, double max_seconds,
                                                       Weight target, const StopControl& stop) {
    if (!loaded_) return std::nullopt;
    double deadline = stop.elapsed_seconds() + max_seconds;
    long long enough = target - inst_.fixed_cost;
    if (start)
        start_from(*start);
    else
        init();
    long long bound = max_steps > 0 ? max_steps : (long long)max_flips;
    bool found = false;
    long long best = 0;
    std::vector<int> best_values;
    ::step = 1;
    for (;;) {
        if (hard_unsat_nb == 0 && (!found || soft_unsat_weight < best)) {
            found = true;
            best = soft_unsat_weight;
            best_values.assign(cur_soln, cur_soln + num_vars + 1);
            if (best <= enough) break;
        }
        if ((long long)::step >= bound) break;
        if ((::step & 255u) == 0 && (stop.should_stop() || stop.elapsed_seconds() > deadline)) break;
        int v = pick_var();
        flip(v);
        time_stamp[v] = ::step;
        ::step++;
    }
    steps_ += (long long)::step;
    if (!found) return std::nullopt;
    Found f;
    f.values.assign(size_t(inst_.num_vars) + 1, 0);
    for (int v = 1; v <= inst_.used_vars; ++v) f.values[size_t(v)] = char(best_values[size_t(v)] != 0);
    // The engine's own count is not trusted: the cost is recomputed.
    std::optional<Weight> cost = inst_.cost_of(f.values);
    if (!cost) return std::nullopt;
    f.cost = *cost;
    return f;
}

}  // namespace keystone
