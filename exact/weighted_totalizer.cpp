/*
 * Turns a bound on the weight of true literals into clauses by halving the input list and merging
 * the halves' reachable sums from the leaves up. The constructor checks the inputs, then build()
 * sends variables and clauses to the sink; at_most() afterwards only looks up a root output and
 * adds nothing. clauses_needed() walks the same halving without a sink, so its count matches
 * clauses() only while both split, merge and chain alike.
 */
#include "weighted_totalizer.h"

#include <algorithm>
#include <stdexcept>

namespace keystone {

namespace {

// min(cap, x + y) for 0 <= x, y <= cap, without overflow.
Weight capped_sum(Weight x, Weight y, Weight cap) { return y >= cap - x ? cap : x + y; }

}  // namespace

// Sum 0 is left out, so a and b go in alone as well as in pairs: {2} and {3} with cap 4 give {2,
// 3, 4}.
std::vector<Weight> WeightedTotalizer::merged(const std::vector<Weight>& a, const std::vector<Weight>& b, Weight cap) {
    std::vector<Weight> sums(a);
    sums.insert(sums.end(), b.begin(), b.end());
    for (Weight x : a)
        for (Weight y : b) sums.push_back(capped_sum(x, y, cap));
    // unique() drops only adjacent duplicates, and the binary searches in build() and at_most()
    // need ascending sums.
    std::sort(sums.begin(), sums.end());
    sums.erase(std::unique(sums.begin(), sums.end()), sums.end());
    return sums;
}

size_t WeightedTotalizer::clauses_needed(const std::vector<Input>& inputs, Weight cap, size_t limit) {
    if (inputs.empty() || cap < 1) return 0;
    // The same halving as build(), counting the clauses each merge makes.
    size_t clauses = 0;
    // Recursion depth is logarithmic in the inputs.
    struct Walk {
        const std::vector<Input>& in;
        Weight cap;
        size_t limit;
        // Shared by every level of the recursion, so a half that passes the limit stops its
        // callers too.
        size_t& clauses;
        std::vector<Weight> go(size_t from, size_t to) {
            if (to - from == 1) return {std::min(cap, in[from].weight)};
            size_t mid = from + (to - from) / 2;
            std::vector<Weight> a = go(from, mid);
            if (clauses > limit) return {};
            std::vector<Weight> b = go(mid, to);
            if (clauses > limit) return {};
            // Weights 2, 3, 4 with cap 6: the right half costs 3 + 2 chain clauses, the root 7 +
            // 4, 16 in all.
            clauses += a.size() + b.size() + a.size() * b.size();
            std::vector<Weight> sums = merged(a, b, cap);
            clauses += sums.size() - 1;  // the chain between outputs
            return sums;
        }
    } walk{inputs, cap, limit, clauses};
    walk.go(0, inputs.size());
    return clauses;
}

WeightedTotalizer::WeightedTotalizer(ClauseSink& sink, const std::vector<Input>& inputs, Weight cap) : cap_(cap) {
    if (inputs.empty()) throw std::invalid_argument("weighted totalizer over no inputs");
    if (cap < 1) throw std::invalid_argument("weighted totalizer with a cap below 1");
    for (const Input& in : inputs)
        if (in.weight <= 0) throw std::invalid_argument("weighted totalizer input of weight below 1");
    // build() reads cap_ and adds to clauses_, so both must be set by now.
    root_ = build(sink, inputs, 0, inputs.size());
}

WeightedTotalizer::Node WeightedTotalizer::build(ClauseSink& sink, const std::vector<Input>& inputs, size_t from,
                                                 size_t to) {
    Node node;
    if (to - from == 1) {
        node.sums.push_back(std::min(cap_, inputs[from].weight));
        // A leaf reuses the input literal itself, at no cost in variables or clauses.
        node.outputs.push_back(inputs[from].lit);
        return node;
    }
    size_t mid = from + (to - from) / 2;
    Node a = build(sink, inputs, from, mid);
    Node b = build(sink, inputs, mid, to);
    node.sums = merged(a.sums, b.sums, cap_);
    for (size_t i = 0; i < node.sums.size(); ++i) node.outputs.push_back(sink.new_var());
    // The search finds an exact match: merged() has put every sum asked for here into node.sums.
    auto output = [&node](Weight sum) {
        size_t at = size_t(std::lower_bound(node.sums.begin(), node.sums.end(), sum) - node.sums.begin());
        return node.outputs[at];
    };
    Clause clause;
    // A child's output alone, and every pair of outputs, imply the output
    // of their (capped) sum.
    for (size_t i = 0; i < a.sums.size(); ++i) {
        sink.add_clause(Clause{-a.outputs[i], output(a.sums[i])});
        ++clauses_;
    }
    for (size_t j = 0; j < b.sums.size(); ++j) {
        sink.add_clause(Clause{-b.outputs[j], output(b.sums[j])});
        ++clauses_;
    }
    for (size_t i = 0; i < a.sums.size(); ++i)
        for (size_t j = 0; j < b.sums.size(); ++j) {
            clause = {-a.outputs[i], -b.outputs[j], output(capped_sum(a.sums[i], b.sums[j], cap_))};
            sink.add_clause(clause);
            ++clauses_;
        }
    // A larger sum implies every smaller one: one output false then keeps
    // the weight below its sum, whichever sums the true inputs reach.
    for (size_t i = 1; i < node.outputs.size(); ++i) {
        sink.add_clause(Clause{-node.outputs[i], node.outputs[i - 1]});
        ++clauses_;
    }
    return node;
}

int WeightedTotalizer::at_most(Weight most) const {
    if (most < 0 || most >= cap_) throw std::invalid_argument("weighted totalizer bound outside 0..cap-1");
    // Inputs 2 and 3 with cap 6 give root sums {2, 3, 5}: most 3 or 4 selects the output of 5,
    // most 5 returns 0.
    auto it = std::upper_bound(root_.sums.begin(), root_.sums.end(), most);
    if (it == root_.sums.end()) return 0;
    return root_.outputs[size_t(it - root_.sums.begin())];
}

}  // namespace keystone
