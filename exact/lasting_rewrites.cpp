#include "lasting_rewrites.h"

#include <algorithm>
#include <new>

namespace keystone {

LastingRewrites::LastingRewrites(ScopedOracle& oracle, const StopControl& stop, const OllOptions& options, Setup setup)
    : oracle_(oracle),
      stop_(stop),
      opt_(options),
      lasting_sink_(setup.counters ? *setup.counters : oracle.sat()),
      conditional_(setup.conditional),
      fewest_conditions_(setup.fewest_conditions),
      final_call_(setup.final_call) {
    if (setup.lasting && !final_call_) {
        lasting_ = std::move(setup.lasting);
        solve_sink_ = std::make_unique<GuardedSink>(oracle_.sat(), oracle_.sat().new_var());
        oracle_.assume_too(solve_sink_->guard());
    }
}

LastingRewrites::~LastingRewrites() {
    // A SAT solver lost to an exhausted memory takes no clause (and is
    // loaded again before its next solve, so the guard need not be retired).
    if (!solve_sink_ || !oracle_.sat().usable()) return;
    try {
        solve_sink_->retire();
    } catch (const std::bad_alloc&) {
    }
}

void LastingRewrites::lose(Objective& objective, UnitPropagator* implied) {
    if (final_call_ || lasting_) return;
    lasting_ = objective;
    solve_sink_ = std::make_unique<GuardedSink>(oracle_.sat(), oracle_.sat().new_var());
    oracle_.assume_too(solve_sink_->guard());
    if (implied) implied->assume(solve_sink_->guard());
    if (!conditional_) return;
    // Cores of earlier solves whose conditions this one assumes hold here
    // too: relaxed first, with counters of this solve, they give back much
    // of the bound those solves proved.
    const std::vector<int>& caller = oracle_.caller();
    for (const ConditionalCore& c : conditional_->cores()) {
        if (!std::includes(caller.begin(), caller.end(), c.conditions.begin(), c.conditions.end())) continue;
        if (objective.has_all(c.lits)) objective.relax(c.lits, *solve_sink_);
    }
}

void LastingRewrites::keep(const Core& core) {
    if (lasting_ && !core.implied && lasting_->has_all(core.lits))
        found_.push_back(ConditionalCore{sorted(core.lits), fewest_conditions(core)});
}

std::vector<int> LastingRewrites::fewest_conditions(const Core& core) {
    std::vector<int> conditions = core.conditions;
    if (!fewest_conditions_ || int(conditions.size()) > opt_.condition_max) return conditions;
    // The refutation may use what every SAT call of this solve assumes
    // besides the caller's assumptions (the guards of the counters), never
    // a caller's assumption left out. Conditions before i were shown
    // necessary. The questions take at most their share of the solve's
    // work.
    std::vector<int> candidate, assumed;
    const long long started = oracle_.work();
    for (size_t i = 0; i < conditions.size() && !stop_.should_stop();) {
        if (oracle_.over_budget(condition_work_, started, opt_.condition_share, double(opt_.condition_allowance)))
            break;
        candidate = conditions;
        candidate.erase(candidate.begin() + std::ptrdiff_t(i));
        assumed.clear();
        if (oracle_.guard() != 0) assumed.push_back(oracle_.guard());
        if (solve_sink_) assumed.push_back(solve_sink_->guard());
        assumed.insert(assumed.end(), candidate.begin(), candidate.end());
        assumed.insert(assumed.end(), core.lits.begin(), core.lits.end());
        if (oracle_.sat().solve(assumed, opt_.condition_conflicts) != SatResult::unsat) {
            ++i;
            continue;
        }
        std::vector<int> kept = oracle_.failed_among(candidate);
        i = tested_kept(conditions, i, kept);
        conditions = std::move(kept);
    }
    condition_work_ += oracle_.work() - started;
    return conditions;
}

Objective LastingRewrites::take_objective(Objective& objective) {
    return lasting_ ? std::move(*lasting_) : std::move(objective);
}

}  // namespace keystone
