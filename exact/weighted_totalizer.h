// Generalised totalizer: a tree over weighted input literals whose every
// node has one output per sum of its inputs' weights that some of them
// reach, sums above a cap counted as the cap. Output v of a node is implied
// true whenever its true inputs weigh v or more (values capped), so
// assuming it false keeps their weight below v. Only that direction is
// encoded, which is all that bounding a sum from above needs.
#ifndef KEYSTONE_WEIGHTED_TOTALIZER_H
#define KEYSTONE_WEIGHTED_TOTALIZER_H

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "instance.h"
#include "sat_oracle.h"

namespace keystone {

class WeightedTotalizer {
public:
    struct Input {
        int lit;
        Weight weight;  // > 0
    };

    // The clauses the encoding of inputs (in this order) up to cap would
    // take, or more than limit once it is clear that it takes more than
    // limit.
    static size_t clauses_needed(const std::vector<Input>& inputs, Weight cap, size_t limit);

    // Builds the tree over inputs (at least one) with sums up to cap >= 1.
    WeightedTotalizer(ClauseSink& sink, const std::vector<Input>& inputs, Weight cap);

    Weight cap() const { return cap_; }
    size_t clauses() const { return clauses_; }
    // The literal whose falsity keeps the true inputs' weight at most
    // `most` (0 <= most < cap): the root's output for the least sum above
    // most. 0 when no sum of the inputs lies above most and below the cap
    // (nothing to forbid: only when every input together weighs at most
    // most).
    int at_most(Weight most) const;

private:
    struct Node {
        std::vector<Weight> sums;  // ascending, each in 1..cap
        std::vector<int> outputs;  // one per sum
    };
    // The sums below two children, capped.
    static std::vector<Weight> merged(const std::vector<Weight>& a, const std::vector<Weight>& b, Weight cap);
    Node build(ClauseSink& sink, const std::vector<Input>& inputs, size_t from, size_t to);

    Weight cap_;
    size_t clauses_ = 0;
    Node root_;
};

}  // namespace keystone

#endif
