// Solution-improving search over the objective as core-guided search has
// rewritten it. Every assignment that satisfies the formula costs at most
// the rewritten objective's lower bound plus the weight of its falsified
// terms and of the counters' outputs that are no terms yet (exactly that
// once the counters' outputs are set as they count), so a weighted
// totalizer over those, capped at the gap to the best cost, turns "a
// solution cheaper than ub" into one assumption.
// A model under it is a better solution; a refutation proves the best one
// optimal. The rewritten objective's gap is what makes it small: the
// cores have already paid the lower bound.
//
// The bound stays valid as the search goes on (the formula only gains
// clauses, and further rewrites keep the invariant of the older ones), so
// it is rebuilt only when the lower bound has risen enough to make a
// smaller one.
#ifndef KEYSTONE_LINEAR_SEARCH_H
#define KEYSTONE_LINEAR_SEARCH_H

#include <cstddef>
#include <memory>
#include <unordered_set>

#include "objective.h"
#include "weighted_totalizer.h"

namespace keystone {

class CostBound {
public:
    // Whether a bound built now, with the lower bound lb and best cost ub,
    // would be worth building (none built yet, or the gap it bounds has
    // shrunk by a quarter since the last one, or since one was last found
    // too large, by half).
    bool worth_building(Weight lb, Weight ub) const;
    // Builds the bound over the objective's terms (those in skip left out:
    // they hold in every call that uses it) for costs below ub, its clauses
    // into sink, unless it takes more than max_clauses. Returns whether a
    // bound is now in place.
    bool build(ClauseSink& sink, Objective& objective, Weight ub, const std::unordered_set<int>& skip,
               size_t max_clauses);
    bool built() const { return counter_ != nullptr; }
    // The assumption that keeps every model's cost below ub (ub at most
    // the one it was built for); 0 when it constrains nothing there.
    int below(Weight ub) const;
    size_t clauses() const { return counter_ ? counter_->clauses() : 0; }

private:
    std::unique_ptr<WeightedTotalizer> counter_;
    Weight lb_ = 0;           // the lower bound it was built at
    Weight gap_ = 0;          // the gap it was built for
    Weight failed_gap_ = -1;  // the gap at which one was last found too large
};

}  // namespace keystone

#endif
