#include "local_search.h"

#include <climits>
#include <string>
#include <vector>

#include "quern_engine.h"

namespace keystone {

namespace {

// Largest formula handed to the engine: its neighbour lists grow with the
// square of the clause lengths.
const long long max_literals = 20000000;
const long long max_neighbor_entries = 60000000;

// What ends a try early besides its target: a stop request, or the try's
// share of wall-clock time running out.
struct try_clock {
    const StopControl* stop;
    double deadline;
};

bool try_should_end(void* context) {
    const try_clock& clock = *static_cast<const try_clock*>(context);
    return clock.stop->should_stop() || clock.stop->elapsed_seconds() > clock.deadline;
}

}  // namespace

bool LocalSearch::suits(const Instance& instance) {
    if (quern::engine_claimed() || instance.soft.empty() || instance.used_vars == 0) return false;
    long long literals = 0, neighbors = 0;
    for (const Clause& c : instance.hard) {
        literals += (long long)c.size();
        neighbors += (long long)c.size() * (long long)c.size();
    }
    for (const SoftClause& s : instance.soft) {
        literals += (long long)s.lits.size();
        neighbors += (long long)s.lits.size() * (long long)s.lits.size();
    }
    return literals <= max_literals && neighbors <= max_neighbor_entries &&
           instance.hard.size() + instance.soft.size() < size_t(1) << 30;
}

LocalSearch::LocalSearch(const Instance& instance) : inst_(instance) {
    // Another search may hold the engine (another thread's): this one then
    // finds nothing, and the exact search goes on without its bounds.
    claimed_ = quern::engine_claim();
    if (!claimed_) return;
    // Every soft weight is positive and their sum fits, so sum + 1 names
    // the hard clauses and nothing else. The engine's variables are those
    // that occur in clauses. When memory runs out the engine is simply not
    // used.
    Weight soft_sum = 0;
    for (const SoftClause& s : instance.soft) soft_sum += s.weight;
    const Weight top = soft_sum + 1;
    std::string why;
    loaded_ = quern::engine_begin_load(instance.used_vars, int(instance.hard.size() + instance.soft.size()), top, &why);
    for (size_t i = 0; loaded_ && i < instance.hard.size(); ++i)
        loaded_ = quern::engine_load_clause(top, instance.hard[i].data(), instance.hard[i].size(), &why);
    for (size_t i = 0; loaded_ && i < instance.soft.size(); ++i)
        loaded_ = quern::engine_load_clause(instance.soft[i].weight, instance.soft[i].lits.data(),
                                            instance.soft[i].lits.size(), &why);
    loaded_ = loaded_ && quern::engine_end_load(&why);
    // A fixed seed: the same instance and start give the same search.
    if (loaded_) quern::engine_seed(1);
}

LocalSearch::~LocalSearch() {
    if (!claimed_) return;
    quern::engine_release();
    quern::engine_unclaim();
}

std::optional<LocalSearch::Found> LocalSearch::run_try(const Assignment* start, long long max_steps, double max_seconds,
                                                       Weight target, const StopControl& stop) {
    if (!loaded_) return std::nullopt;
    try_clock clock{&stop, stop.elapsed_seconds() + max_seconds};
    quern::engine_try_limits limits;
    limits.max_steps = max_steps <= 0 ? 0 : max_steps < (long long)UINT_MAX ? (unsigned int)max_steps : UINT_MAX;
    limits.target = target - inst_.fixed_cost;
    limits.stop = try_should_end;
    limits.context = &clock;
    std::vector<int> values;
    if (start) {
        values.assign(size_t(inst_.used_vars) + 1, 0);
        for (int v = 1; v <= inst_.used_vars; ++v) values[size_t(v)] = (*start)[size_t(v)] ? 1 : 0;
    }
    // Each try keeps a record of its own.
    quern::engine_forget_record();
    steps_ += (long long)quern::engine_run_try(start ? values.data() : nullptr, limits);
    if (!quern::engine_has_record()) return std::nullopt;
    const int* best = quern::engine_record();
    Found f;
    f.values.assign(size_t(inst_.num_vars) + 1, 0);
    for (int v = 1; v <= inst_.used_vars; ++v) f.values[size_t(v)] = char(best[v] != 0);
    // The engine's own count is not trusted: the cost is recomputed.
    std::optional<Weight> cost = inst_.cost_of(f.values);
    if (!cost) return std::nullopt;
    f.cost = *cost;
    return f;
}

}  // namespace keystone
