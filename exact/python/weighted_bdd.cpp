#include "weighted_bdd.h"

#include <algorithm>
#include <limits>

namespace keystone::modeling {

namespace {

constexpr std::int64_t minus_infinity = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t plus_infinity = std::numeric_limits<std::int64_t>::max();

// An interval's end moved by a weight; the infinities stay.
std::int64_t shifted(std::int64_t end, std::int64_t weight) {
    if (end == minus_infinity || end == plus_infinity) return end;
    return end + weight;
}

}  // namespace

WeightedBdd::WeightedBdd(std::vector<std::pair<int, std::int64_t>> terms) : terms_(std::move(terms)) {
    std::stable_sort(terms_.begin(), terms_.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    suffix_.assign(terms_.size() + 1, 0);
    for (size_t i = terms_.size(); i-- > 0;) suffix_[i] = suffix_[i + 1] + terms_[i].second;
    intervals_.resize(terms_.size());
}

bool WeightedBdd::known(size_t level, std::int64_t bound, Interval& found) const {
    if (bound < 0) {
        found = Interval{minus_infinity, -1, false_node};
        return true;
    }
    if (bound >= suffix_[level]) {
        found = Interval{suffix_[level], plus_infinity, true_node};
        return true;
    }
    const auto& at = intervals_[level];
    auto it = at.upper_bound(bound);
    if (it == at.begin()) return false;
    --it;
    if (it->second.high < bound) return false;
    found = it->second;
    return true;
}

void WeightedBdd::assert_at_most(ClauseOut& out, std::int64_t bound) {
    const Interval root = build(out, bound);
    if (root.node == true_node) return;
    if (root.node == false_node) {
        out.clause({});
        return;
    }
    out.clause({root.node});
}

// Depth-first over the levels with a stack of its own: a sum of many terms
// would otherwise recurse as deep as it has terms.
WeightedBdd::Interval WeightedBdd::build(ClauseOut& out, std::int64_t bound) {
    struct Frame {
        size_t level;
        std::int64_t bound;
        int stage;  // 0: lo to make, 1: hi to make, 2: both made
        Interval lo;
    };
    Interval result{};
    if (known(0, bound, result)) return result;
    std::vector<Frame> stack{Frame{0, bound, 0, {}}};
    // Descends to (level, bound) or, when known, sets result.
    auto descend = [&](size_t level, std::int64_t b) {
        if (known(level, b, result)) return false;
        stack.push_back(Frame{level, b, 0, {}});
        return true;
    };
    while (!stack.empty()) {
        Frame& f = stack.back();
        const size_t level = f.level;
        if (f.stage == 0) {
            f.stage = 1;
            if (descend(level + 1, f.bound)) continue;
        }
        Frame& g = stack.back();  // the same frame: nothing was pushed
        if (g.stage == 1) {
            g.lo = result;
            g.stage = 2;
            if (descend(level + 1, g.bound - terms_[level].second)) continue;
        }
        Frame& h = stack.back();
        const Interval lo = h.lo, hi = result;
        const auto [lit, weight] = terms_[level];
        Interval made;
        made.low = std::max(lo.low, shifted(hi.low, weight));
        made.high = std::min(lo.high, shifted(hi.high, weight));
        if (lo.node == hi.node) {
            made.node = lo.node;
        } else {
            const int v = out.fresh_var();
            made.node = v;
            // Constant children: a true one needs no clause; a false lo
            // would make the node false, which the intervals rule out.
            if (lo.node != true_node) out.clause({-v, lo.node});
            if (hi.node == false_node)
                out.clause({-v, -lit});
            else if (hi.node != true_node)
                out.clause({-v, -lit, hi.node});
        }
        intervals_[level].emplace(made.low, made);
        result = made;
        stack.pop_back();
    }
    return result;
}

}  // namespace keystone::modeling
