// Weight strata: the search first asks for the heaviest terms alone and
// brings lighter ones in once those hold. With many distinct weights, one
// stratum per weight would cost a SAT call per weight before any core of
// the lighter terms is found, so a stratum then spans every weight down to
// 1 / stratum_ratio of its heaviest new one.
#ifndef KEYSTONE_STRATA_H
#define KEYSTONE_STRATA_H

#include <unordered_set>

#include "objective.h"
#include "oll_options.h"

namespace keystone {

class Strata {
public:
    Strata(const Objective& objective, const OllOptions& options);

    // Terms of at least this weight are assumed.
    Weight threshold() const { return threshold_; }
    // Moves to the next lighter stratum; false when no term is lighter.
    bool next();

private:
    Weight stratum_floor(Weight heaviest) const;
    // Whether the distinct weights, at least three, are w, 2w, ..., kw.
    static bool evenly_spaced(const std::unordered_set<Weight>& weights);

    const Objective& objective_;
    const OllOptions& opt_;
    bool merge_ = false;  // strata span weights within stratum_ratio
    Weight threshold_ = 1;
};

}  // namespace keystone

#endif
