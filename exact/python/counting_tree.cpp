/*
 * Builds a binary tree over the input literals once, then defines its outputs on demand. The
 * constructor only lays out nodes; output() sends a bound down through extend(), which completes
 * both children before writing clauses that join their outputs. Each node remembers how far each
 * direction has been written, so repeated or larger requests add only what is absent. Those marks
 * assume that successive calls pass a ClauseOut feeding the same solver.
 */
#include "counting_tree.h"

#include <algorithm>
#include <cassert>

namespace keystone::modeling {

CountingTree::CountingTree(const std::vector<int>& inputs) {
    assert(!inputs.empty());
    // n leaves and n - 1 inner nodes make 2n - 1 in all.
    nodes_.reserve(2 * inputs.size());
    root_ = build(inputs, 0, int(inputs.size()));
}

int CountingTree::build(const std::vector<int>& inputs, int from, int to) {
    Node node;
    node.count = to - from;
    if (node.count == 1) {
        node.outputs.push_back(inputs[size_t(from)]);
        // A leaf's output is the input itself, so neither direction needs clauses.
        node.upward_done = node.downward_done = 1;
        nodes_.push_back(std::move(node));
        return int(nodes_.size()) - 1;
    }
    const int middle = from + node.count / 2;
    node.left = build(inputs, from, middle);
    node.right = build(inputs, middle, to);
    nodes_.push_back(std::move(node));
    return int(nodes_.size()) - 1;
}

int CountingTree::output(ClauseOut& out, int k, bool upward, bool downward) {
    assert(k >= 1 && k <= size());
    extend(out, root_, k, upward, downward);
    return nodes_[size_t(root_)].outputs[size_t(k - 1)];
}

// The tree is balanced, so the recursion is log2(inputs) deep.
void CountingTree::extend(ClauseOut& out, int index, int bound, bool upward, bool downward) {
    if (nodes_[size_t(index)].left < 0) return;
    const int target = std::min(bound, nodes_[size_t(index)].count);
    const int left = nodes_[size_t(index)].left, right = nodes_[size_t(index)].right;
    extend(out, left, target, upward, downward);
    extend(out, right, target, upward, downward);
    // These references stay valid because extend() never adds nodes.
    Node& node = nodes_[size_t(index)];
    const Node& a = nodes_[size_t(left)];
    const Node& b = nodes_[size_t(right)];
    while (int(node.outputs.size()) < target) node.outputs.push_back(out.fresh_var());
    auto a_out = [&](int i) { return a.outputs[size_t(i - 1)]; };
    auto b_out = [&](int j) { return b.outputs[size_t(j - 1)]; };
    std::vector<int> c;
    if (upward) {
        // i of the left inputs and j of the right ones true: output i + j.
        for (int k = node.upward_done + 1; k <= target; ++k) {
            // The range keeps i and j within the children's counts: for k = 3 over two children of
            // 2, the pairs are (1, 2) and (2, 1).
            for (int i = std::max(0, k - b.count); i <= std::min(k, a.count); ++i) {
                const int j = k - i;
                c.clear();
                if (i > 0) c.push_back(-a_out(i));
                if (j > 0) c.push_back(-b_out(j));
                c.push_back(node.outputs[size_t(k - 1)]);
                out.clause(c);
            }
        }
        // A smaller later bound must not lower the mark, or clauses would be written twice.
        node.upward_done = std::max(node.upward_done, target);
    }
    if (downward) {
        // Output k with at most i left inputs true needs k - i right ones.
        for (int k = node.downward_done + 1; k <= target; ++k) {
            // For k = 3 over two children of 2, output 3 implies a1, then a2 or b2, then b1; a
            // literal beyond a child's count is false and left out.
            for (int i = 0; i <= std::min(k - 1, a.count); ++i) {
                c.clear();
                c.push_back(-node.outputs[size_t(k - 1)]);
                if (i + 1 <= a.count) c.push_back(a_out(i + 1));
                if (k - i <= b.count) c.push_back(b_out(k - i));
                out.clause(c);
            }
        }
        node.downward_done = std::max(node.downward_done, target);
    }
}

}  // namespace keystone::modeling
