// A pseudo-Boolean constraint  w1 x1 + ... + wn xn <= K  (weights >= 1,
// literals distinct in variable) as a reduced decision diagram whose nodes
// carry the interval of bounds they stand for, so that nodes for different
// bounds with the same meaning are one node (the interval construction of
// Abio, Nieuwenhuis, Oliveras and Rodriguez-Carbonell). Each node is a
// variable v with children hi (xi true) and lo (xi false) and two clauses,
// -v | lo and -v | -xi | hi; the root of a bound is asserted by a unit.
// Roots for other bounds of the same sum reuse every node they share, so a
// bound tightened between solves costs only the nodes it lacks.
//
// Size: at most one node per level and distinct interval, so at most
// n (K + 1) nodes (1 variable and 2 clauses each), and usually far fewer;
// the terms are taken heaviest first, which keeps the diagram small.
#ifndef KEYSTONE_PYTHON_WEIGHTED_BDD_H
#define KEYSTONE_PYTHON_WEIGHTED_BDD_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "clause_out.h"

namespace keystone::modeling {

class WeightedBdd {
public:
    // Terms as (literal, weight), weights >= 1.
    explicit WeightedBdd(std::vector<std::pair<int, std::int64_t>> terms);

    // Asserts the sum at most bound (0 <= bound).
    void assert_at_most(ClauseOut& out, std::int64_t bound);

private:
    // A node's literal; the constants are two values no literal takes.
    static constexpr int true_node = 0;
    static constexpr int false_node = -2147483647 - 1;
    struct Interval {
        std::int64_t low, high;  // bounds of the same meaning, inclusive
        int node;
    };
    // The node for the terms from level i on under bound, if known.
    bool known(size_t level, std::int64_t bound, Interval& found) const;
    Interval build(ClauseOut& out, std::int64_t bound);

    std::vector<std::pair<int, std::int64_t>> terms_;
    std::vector<std::int64_t> suffix_;  // sum of the weights from each level on
    // By level: lowest bound of each interval -> the interval.
    std::vector<std::map<std::int64_t, Interval>> intervals_;
};

}  // namespace keystone::modeling

#endif
