// Which of a solve's rewrites of the objective outlast it. A solve under
// assumptions starts from the objective every solve keeps; while its cores
// hold whatever it assumes, their counters rewrite that objective for good.
// The first core that holds in this solve only ends that: the objective as
// it stands is kept aside for the next solve, and the counters made from
// then on are guarded by a literal of this solve alone, retired when it
// ends. The cores found from then on over terms of the kept objective are
// handed on with the assumptions they need (conditional cores), and those
// of earlier solves whose conditions this one assumes are relaxed again.
#ifndef KEYSTONE_LASTING_REWRITES_H
#define KEYSTONE_LASTING_REWRITES_H

#include <memory>
#include <optional>
#include <vector>

#include "conditional_cores.h"
#include "objective.h"
#include "oll_options.h"
#include "scoped_oracle.h"
#include "stop.h"
#include "unit_propagator.h"

namespace keystone {

class LastingRewrites {
public:
    struct Setup {
        // Where the clauses of counters that outlive the solve go (null:
        // the SAT solver itself).
        ClauseSink* counters = nullptr;
        // Cores of earlier solves (null: none).
        const ConditionalCores* conditional = nullptr;
        // Whether the cores handed on are worth fewer conditions (it costs
        // SAT calls).
        bool fewest_conditions = false;
        // No later solve follows: nothing needs to outlast this one.
        bool final_call = true;
        // When set, the solve's objective is its own from the start, and
        // this is the one every solve keeps.
        std::optional<Objective> lasting;
    };
    LastingRewrites(ScopedOracle& oracle, const StopControl& stop, const OllOptions& options, Setup setup);
    // Retires the counters of this solve alone.
    ~LastingRewrites();
    LastingRewrites(const LastingRewrites&) = delete;
    LastingRewrites& operator=(const LastingRewrites&) = delete;

    // Whether the rewrites made from now on hold in this solve only.
    bool lost() const { return lasting_.has_value(); }
    // From now on the rewrites of objective hold in this solve only (unless
    // no solve follows): the objective as it stands is kept aside, a guard
    // of this solve joins every SAT call (and implied's assumptions, when
    // set), and the earlier solves' cores that this one's assumptions let
    // hold are relaxed, in their order, as far as their terms are terms.
    void lose(Objective& objective, UnitPropagator* implied);
    // Keeps a core for later solves that assume its conditions when it is
    // over terms of the kept objective.
    void keep(const Core& core);

    // Where the clauses of a new counter go.
    ClauseSink& counter_sink() { return solve_sink_ ? *solve_sink_ : lasting_sink_; }
    // Where the clauses of rewrites that hold in every solve go.
    ClauseSink& lasting_sink() { return lasting_sink_; }

    // After the solve: the kept objective, or objective when none was kept.
    Objective take_objective(Objective& objective);
    std::vector<ConditionalCore> take_conditional_cores() { return std::move(found_); }

private:
    // The core's conditions without those its refutation can do without.
    std::vector<int> fewest_conditions(const Core& core);

    ScopedOracle& oracle_;
    const StopControl& stop_;
    const OllOptions& opt_;
    ClauseSink& lasting_sink_;
    const ConditionalCores* conditional_;
    const bool fewest_conditions_;
    const bool final_call_;
    std::optional<Objective> lasting_;  // set once a rewrite holds in this solve only
    std::unique_ptr<GuardedSink> solve_sink_;
    std::vector<ConditionalCore> found_;
    long long condition_work_ = 0;  // spent in fewest_conditions
};

}  // namespace keystone

#endif
