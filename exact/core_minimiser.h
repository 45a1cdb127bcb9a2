// Shrinking a core before it is relaxed: a smaller core gives a smaller
// counter, and one of heavier terms raises the lower bound more. Trimming
// solves on the core itself; destructive minimisation drops one literal at
// a time, within a share of the solve's work.
#ifndef KEYSTONE_CORE_MINIMISER_H
#define KEYSTONE_CORE_MINIMISER_H

#include <functional>
#include <vector>

#include "objective.h"
#include "oll_options.h"
#include "scoped_oracle.h"
#include "stop.h"

namespace keystone {

class CoreMinimiser {
public:
    // on_model: what a check that ends with a model does with it.
    CoreMinimiser(ScopedOracle& oracle, const Objective& objective, const StopControl& stop, const OllOptions& options,
                  std::function<void()> on_model)
        : oracle_(oracle), obj_(objective), stop_(stop), opt_(options), on_model_(std::move(on_model)) {}

    // Trims the core, then minimises it destructively when its rewrite will
    // outlive this solve: it holds in every solve, and rewrites_last (the
    // objective it rewrites is the one later solves start from).
    void minimise(Core& core, bool rewrites_last);

private:
    // Whether the formula refutes the candidate assumptions (a core without
    // one literal); unknown when the checks were cut short.
    SatResult check_without(const std::vector<int>& candidate);

    ScopedOracle& oracle_;
    const Objective& obj_;
    const StopControl& stop_;
    const OllOptions& opt_;
    const std::function<void()> on_model_;
    long long destructive_work_ = 0;
    int full_checks_ = 0;          // full removal checks made after a cut quick one
    int full_check_removals_ = 0;  // ... and those that removed a literal
};

}  // namespace keystone

#endif
