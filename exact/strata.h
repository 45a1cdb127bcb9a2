// Weight strata: the search first asks for the heaviest terms alone and
// brings lighter ones in once those hold. With many distinct weights, one
// stratum per weight would cost a SAT call per weight before any core of
// the lighter terms is found, so a stratum then spans every weight down to
// 1 / stratum_ratio of its heaviest new one.
#ifndef KEYSTONE_STRATA_H
#define KEYSTONE_STRATA_H

#include <unordered_set>

#include "instance.h"
#include "objective.h"
#include "oll_options.h"

namespace keystone {

// Whether every term is a soft unit literal of an instance variable that
// takes part in a choice: a hard clause of at least two terms' negations
// (at least one of them costs) and at most one other literal, whose terms
// the hard binary clauses let cost at most one at a time. Minimum sum
// colouring is such an objective: a vertex takes exactly one of its
// colours, each at a price of its own.
bool terms_are_choices(const Objective& objective, const Instance& instance);
// How many terms lie in the hard clauses made of at least two terms'
// negations alone (soft unit literals): groups of which at least one costs,
// as a customer's choice of facility or a vertex's of colour. 0 when two
// such groups share a term: such clauses then come from a formula's
// chance, not from choices.
std::size_t terms_in_disjoint_choices(const Objective& objective, const Instance& instance);

class Strata {
public:
    // With an instance, weights w, 2w, ..., kw (k at least 3) on terms that
    // are all choices get no strata (unless options.even_weight_strata):
    // there each stratum would ask whether every choice can be made at one
    // price fewer, a refutation of the whole instance that is hard near its
    // least feasible price (the chromatic number), where all terms assumed
    // together give cores found by propagation.
    Strata(const Objective& objective, const OllOptions& options, const Instance* instance = nullptr);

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
