// Cheap repair of a feasible assignment: flip single variables that satisfy
// a falsified soft clause when that keeps every hard clause satisfied and
// lowers the cost.
#ifndef KEYSTONE_IMPROVE_H
#define KEYSTONE_IMPROVE_H

#include <vector>

#include "instance.h"

namespace keystone {

class Improver {
public:
    explicit Improver(const Instance& instance);

    // Takes in the clauses appended to the instance since the last call
    // (an instance that grows between solves). Soft weights may have
    // changed in place; clauses must not have been removed.
    void catch_up();

    // values must be feasible and cost its cost; both are updated in place.
    // The cost never rises.
    void improve(Assignment& values, Weight& cost);

private:
    static size_t index(int lit) { return 2 * size_t(lit > 0 ? lit : -lit) + (lit < 0 ? 1 : 0); }

    const Instance& inst_;
    std::vector<std::vector<int>> hard_occ_;  // literal index -> hard clauses holding it
    std::vector<std::vector<int>> soft_occ_;  // literal index -> soft clauses holding it
    std::vector<int> soft_order_;             // soft clauses, heaviest first
    std::vector<int> soft_true_;              // scratch: true literals per soft clause
    size_t hard_seen_ = 0;                    // clauses taken in so far
    size_t soft_seen_ = 0;
};

}  // namespace keystone

#endif
