// A totalizer over a list of literals (a literal may occur more than once:
// it then counts once per occurrence). Output k is the literal "at least k
// inputs are true"; the outputs are built only up to the largest k asked
// for, and each direction of their definition only when a bound needs it:
// "at least k true implies output k" to bound the count from above, "output
// k implies at least k true" to bound it from below. Bounds asked later
// extend the same tree, so tightening a bound between solves costs a unit
// clause, or the few outputs it adds.
//
// Size, for n inputs and outputs up to b: at most min(b, n) output
// variables per node, about n log2(n) in all below min(b, n) = n, and per
// direction about one clause per pair of child outputs whose sum is at
// most b: O(n b) clauses at each of the log2(n) levels, O(n^2) at most.
#ifndef KEYSTONE_PYTHON_COUNTING_TREE_H
#define KEYSTONE_PYTHON_COUNTING_TREE_H

#include <vector>

#include "clause_out.h"

namespace keystone::modeling {

class CountingTree {
public:
    explicit CountingTree(const std::vector<int>& inputs);

    int size() const { return nodes_[root_].count; }
    // The literal implied true by at least k true inputs (upward) and/or
    // implying at least k true inputs (downward), 1 <= k <= size().
    int output(ClauseOut& out, int k, bool upward, bool downward);

private:
    struct Node {
        int left = -1;  // children; -1 for a leaf, whose only output is its input
        int right = -1;
        int count = 0;
        std::vector<int> outputs;
        int upward_done = 0;  // outputs whose upward clauses are in
        int downward_done = 0;
    };

    int build(const std::vector<int>& inputs, int from, int to);
    void extend(ClauseOut& out, int node, int bound, bool upward, bool downward);

    std::vector<Node> nodes_;
    int root_ = 0;
};

}  // namespace keystone::modeling

#endif
