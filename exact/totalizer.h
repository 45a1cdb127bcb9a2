// Incremental totalizer: a tree of unary counters over input literals whose
// outputs are only built up to the bound asked for so far. Output k
// (1-based) is implied true whenever at least k inputs are true; the
// encoding has only that direction, which is all that bounding a count from
// above needs.
#ifndef KEYSTONE_TOTALIZER_H
#define KEYSTONE_TOTALIZER_H

#include <cassert>
#include <vector>

#include "sat_oracle.h"

namespace keystone {

class Totalizer {
public:
    // Builds the tree with outputs up to min(bound, number of inputs).
    Totalizer(ClauseSink& sink, std::vector<int> inputs, int bound);

    // Adds outputs (and their clauses) up to min(bound, size()).
    void extend(int bound);

    int size() const { return int(nodes_[root_].count); }
    int bound() const { return int(nodes_[root_].outputs.size()); }
    // The variables the counter brought in (the outputs of every node that
    // is not an input). Every clause of the counter names one of them
    // unnegated, so setting them all true satisfies the counter whatever
    // its inputs.
    std::vector<int> own_vars() const;
    // Literal implied by "at least k inputs are true", 1 <= k <= bound().
    int output(int k) const {
        assert(k >= 1 && k <= bound());
        return nodes_[root_].outputs[size_t(k - 1)];
    }

private:
    struct Node {
        int left = -1;  // children; -1 for a leaf
        int right = -1;
        int count = 0;  // inputs below this node
        std::vector<int> outputs;
    };

    int build(const std::vector<int>& inputs, int from, int to);
    void extend_node(int node, int bound);

    ClauseSink& sink_;
    std::vector<Node> nodes_;
    int root_ = 0;
};

}  // namespace keystone

#endif
