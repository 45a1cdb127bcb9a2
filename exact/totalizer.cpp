/*
 * Counts true inputs with a balanced binary tree whose nodes each hold a unary count of the leaves
 * below. The constructor lays out the whole tree first and then calls extend(), which creates
 * output variables and clauses from the children upwards. Later calls with a larger bound add only
 * what is new, so clauses already sent to the sink remain valid and are not repeated.
 */
#include "totalizer.h"

#include <algorithm>
#include <stdexcept>

namespace keystone {

Totalizer::Totalizer(ClauseSink& sink, std::vector<int> inputs, int bound) : sink_(sink) {
    if (inputs.empty()) throw std::invalid_argument("totalizer over no inputs");
    // A binary tree over n leaves has 2n - 1 nodes, so this reservation covers the whole build.
    nodes_.reserve(2 * inputs.size());
    root_ = build(inputs, 0, int(inputs.size()));
    extend(bound);
}

int Totalizer::build(const std::vector<int>& inputs, int from, int to) {
    int index = int(nodes_.size());
    nodes_.emplace_back();
    nodes_[size_t(index)].count = to - from;
    if (to - from == 1) {
        nodes_[size_t(index)].outputs.push_back(inputs[size_t(from)]);
        return index;
    }
    int mid = from + (to - from) / 2;
    int left = build(inputs, from, mid);
    int right = build(inputs, mid, to);
    nodes_[size_t(index)].left = left;
    nodes_[size_t(index)].right = right;
    return index;
}

std::vector<int> Totalizer::own_vars() const {
    std::vector<int> vars;
    // A leaf's output is the caller's own input literal, so leaves are left out.
    for (const Node& n : nodes_)
        if (n.left >= 0) vars.insert(vars.end(), n.outputs.begin(), n.outputs.end());
    return vars;
}

void Totalizer::extend(int bound) { extend_node(root_, bound); }

void Totalizer::extend_node(int node, int bound) {
    Node& n = nodes_[size_t(node)];
    if (n.left < 0) return;  // a leaf always has its single output
    int target = std::min(bound, n.count);
    int have = int(n.outputs.size());
    if (target <= have) return;
    int left = n.left, right = n.right;
    // Children go first and up to the same target, because one side alone may supply all the true
    // inputs counted.
    extend_node(left, target);
    extend_node(right, target);
    // References into nodes_ stay valid: the tree is complete, nothing is added.
    Node& self = nodes_[size_t(node)];
    const std::vector<int>& a = nodes_[size_t(left)].outputs;
    const std::vector<int>& b = nodes_[size_t(right)].outputs;
    for (int k = have + 1; k <= target; ++k) self.outputs.push_back(sink_.new_var());
    // a_i and b_j (i + j = k, a_0 and b_0 standing for "true") imply out_k;
    // only the sums not covered before are new.
    Clause clause;
    for (int i = 0; i <= int(a.size()); ++i) {
        // With have = 2, target = 3 and i = 1, j runs only over 2, giving the clause for sum 3;
        // smaller sums already have theirs.
        int j_from = std::max(0, have + 1 - i);
        int j_to = std::min(int(b.size()), target - i);
        for (int j = j_from; j <= j_to; ++j) {
            int k = i + j;
            clause.clear();
            if (i > 0) clause.push_back(-a[size_t(i - 1)]);
            if (j > 0) clause.push_back(-b[size_t(j - 1)]);
            clause.push_back(self.outputs[size_t(k - 1)]);
            sink_.add_clause(clause);
        }
    }
}

}  // namespace keystone
