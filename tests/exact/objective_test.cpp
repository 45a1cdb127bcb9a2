// The objective as cores and groups rewrite it, checked by brute force over
// every assignment of a few variables: each rewrite keeps, at every
// assignment the hard clauses allow, cost = lower bound + weight of the
// falsified terms (with the terms' definitions; see priced_value); a
// replay over other weights keeps it for those weights, and leaves out
// what needs a term that is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

#include "objective.h"
#include "sat_oracle.h"

namespace keystone {
namespace {

constexpr int n = 5;  // variables 1..n; the soft terms are the literals 1..n

// Hard clauses: at most one of 1, 2, 3 holds; at most one of 4, 5.
const std::vector<Clause> hard = {{-1, -2}, {-1, -3}, {-2, -3}, {-4, -5}};

bool allowed(unsigned x) {
    for (const Clause& c : hard) {
        bool holds = false;
        for (int lit : c) holds |= (((x >> (std::abs(lit) - 1)) & 1u) != 0) == (lit > 0);
        if (!holds) return false;
    }
    return true;
}

bool value(unsigned x, int var) { return var <= n && ((x >> (var - 1)) & 1u); }

// Every allowed assignment costs, under weights (term -> weight), what the
// objective prices it at.
void expect_prices(const Objective& objective, const std::map<int, Weight>& weights, const char* after) {
    for (unsigned x = 0; x < (1u << n); ++x) {
        if (!allowed(x)) continue;
        Weight cost = 0;
        for (const auto& [lit, w] : weights)
            if (!value(x, lit)) cost += w;
        EXPECT_EQ(objective.priced_value([x](int var) { return value(x, var); }), cost)
            << "after " << after << ", assignment " << x;
    }
}

// The term of a counter: its output "at least k falsified", negated.
int counter_term_added(const std::vector<int>& added) { return added.empty() ? 0 : added.back(); }

const std::map<int, Weight> weights = {{1, 5}, {2, 3}, {3, 3}, {4, 2}, {5, 7}};

Objective fresh(const std::map<int, Weight>& w) {
    Objective o;
    for (const auto& [lit, weight] : w) o.add_term(lit, weight);
    return o;
}

// The rewrites the next test makes one by one: the group {4, 5}, the core {1, 2}, and
// the core of its counter's output and 3.
Objective rewritten(ClauseSink& sink) {
    Objective o = fresh(weights);
    o.relax_at_most_one({4, 5}, sink);
    std::vector<int> added = o.relax({1, 2}, sink);
    o.relax({counter_term_added(added), 3}, sink);
    return o;
}

TEST(Objective, RewritesKeepTheCostOfEveryAssignment) {
    SatOracle sink(n, nullptr);
    Objective o = fresh(weights);
    expect_prices(o, weights, "no rewrite");
    o.relax_at_most_one({4, 5}, sink);
    EXPECT_EQ(o.lower_bound(), 2);
    expect_prices(o, weights, "the group {4, 5}");
    std::vector<int> added = o.relax({1, 2}, sink);
    EXPECT_EQ(o.lower_bound(), 5);
    EXPECT_EQ(o.weight(1), 2);
    EXPECT_FALSE(o.has(2));  // its weight is spent
    ASSERT_EQ(added.size(), 1u);
    expect_prices(o, weights, "the core {1, 2}");
    // At most one of 1, 2 and 3 holds: "fewer than two of 1, 2 falsified"
    // and 3 cannot both hold.
    const int fewer_than_two = counter_term_added(added);
    std::vector<int> next = o.relax({fewer_than_two, 3}, sink);
    EXPECT_EQ(o.lower_bound(), 8);
    EXPECT_EQ(o.cores(), 2);
    EXPECT_EQ(o.groups(), 1);
    expect_prices(o, weights, "the core {counter output, 3}");
    // The output took part in a core: its counter's next output is a term.
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(o.rewrites(), 3u);
    EXPECT_EQ(o.counted_rewrites(), 2u);
}

TEST(Objective, ReplayMakesTheRewritesAgainOverOtherWeights) {
    SatOracle sink(n, nullptr);
    const Objective first = rewritten(sink);

    const std::map<int, Weight> other = {{1, 1}, {2, 4}, {3, 6}, {4, 9}, {5, 9}};
    Objective again = fresh(other);
    std::vector<int> switch_off;
    again.replay_groups(first, switch_off);
    again.replay_cores(first, switch_off);
    EXPECT_TRUE(switch_off.empty());
    EXPECT_EQ(again.rewrites(), 3u);
    // Each rewrite proves the least weight of its terms as they are now:
    // the group 9, the core {1, 2} 1, the core over its output 1 (the
    // search would go on to more cores from there: the optimum is 14).
    EXPECT_EQ(again.lower_bound(), 9 + 1 + 1);
    expect_prices(again, other, "the replay");
}

TEST(Objective, ReplayLeavesOutWhatNeedsATermThatIsGone) {
    SatOracle sink(n, nullptr);
    const Objective first = rewritten(sink);

    // Without term 2 the core {1, 2} goes, its counter is switched off, and
    // the core over its output goes with it; the group stays.
    std::map<int, Weight> without_two = weights;
    without_two.erase(2);
    Objective again = fresh(without_two);
    std::vector<int> switch_off;
    again.replay_groups(first, switch_off);
    again.replay_cores(first, switch_off);
    EXPECT_EQ(again.rewrites(), 1u);
    EXPECT_EQ(again.lower_bound(), 2);
    EXPECT_FALSE(switch_off.empty());
    for (int lit : switch_off) EXPECT_GT(std::abs(lit), n) << "an instance variable is switched off";
    expect_prices(again, without_two, "the partial replay");

    // Without term 4 the group goes and its term is switched off (false).
    std::map<int, Weight> without_four = weights;
    without_four.erase(4);
    Objective third = fresh(without_four);
    switch_off.clear();
    third.replay_groups(first, switch_off);
    ASSERT_EQ(switch_off.size(), 1u);
    EXPECT_LT(switch_off[0], 0);
    EXPECT_EQ(third.groups(), 0);
}

}  // namespace
}  // namespace keystone
