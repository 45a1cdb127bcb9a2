// Weight strata: one per weight while the weights are few, merged down to
// 1 / stratum_ratio of the heaviest new weight when there are many, a
// single one without stratification; the strata follow the objective as
// cores lower its weights.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "objective.h"
#include "oll_options.h"
#include "strata.h"

namespace keystone {
namespace {

std::vector<Weight> thresholds(const Objective& objective, const OllOptions& options) {
    Strata strata(objective, options);
    std::vector<Weight> seen{strata.threshold()};
    while (strata.next()) seen.push_back(strata.threshold());
    return seen;
}

Objective with_weights(const std::vector<Weight>& weights) {
    Objective o;
    int lit = 1;
    for (Weight w : weights) o.add_term(lit++, w);
    return o;
}

TEST(Strata, ThresholdsByOptions) {
    const Objective o = with_weights({1, 2, 3, 5, 8, 8});
    const struct {
        const char* name;
        bool stratify;
        int exact_up_to;
        double ratio;
        std::vector<Weight> expected;
    } cases[] = {
        {"one per weight", true, 16, 2.0, {8, 5, 3, 2, 1}},
        {"just enough weights for one each", true, 5, 2.0, {8, 5, 3, 2, 1}},
        // Merged: the heaviest alone, then each stratum down to half of
        // its heaviest new weight.
        {"merged by half", true, 4, 2.0, {8, 3, 1}},
        {"merged by a third", true, 4, 3.0, {8, 2, 1}},
        {"no stratification", false, 16, 2.0, {1}},
    };
    for (const auto& c : cases) {
        OllOptions options;
        options.stratify = c.stratify;
        options.exact_strata_up_to = c.exact_up_to;
        options.stratum_ratio = c.ratio;
        EXPECT_EQ(thresholds(o, options), c.expected) << c.name;
    }
}

TEST(Strata, FollowTheObjectiveAsItsWeightsChange) {
    Objective o = with_weights({4, 10});
    OllOptions options;
    Strata strata(o, options);
    EXPECT_EQ(strata.threshold(), 10);
    // A core takes 4 from the heavy term (and brings in none lighter here).
    o.remove_term(2);
    o.add_term(2, 6);
    ASSERT_TRUE(strata.next());
    EXPECT_EQ(strata.threshold(), 6);
    ASSERT_TRUE(strata.next());
    EXPECT_EQ(strata.threshold(), 4);
    EXPECT_FALSE(strata.next());
    EXPECT_FALSE(Strata(Objective(), options).next());
}

// Weights w, 2w, ..., kw (k at least 3) get no strata with
// no_strata_for_even_weights; any other set of weights keeps them.
TEST(Strata, EvenWeightsOnlyLoseTheirStrata) {
    const struct {
        std::vector<Weight> weights;
        std::vector<Weight> expected;
    } cases[] = {
        {{1, 2, 3, 3, 4}, {1}},       {{5, 10, 15}, {1}},
        {{15, 5, 10, 10}, {1}},       {{1, 2}, {2, 1}},  // two weights: too few to tell
        {{1, 2, 4}, {4, 2, 1}},                          // not evenly spaced
        {{2, 3, 4}, {4, 3, 2}},                          // evenly spaced, but not multiples of the lightest
        {{1, 2, 3, 5}, {5, 3, 2, 1}}, {{7, 7, 7}, {7}},
    };
    for (const auto& c : cases) {
        OllOptions options;
        options.no_strata_for_even_weights = true;
        EXPECT_EQ(thresholds(with_weights(c.weights), options), c.expected) << c.weights.size();
        options.no_strata_for_even_weights = false;
        std::vector<Weight> stratified = thresholds(with_weights(c.weights), options);
        EXPECT_EQ(stratified.back(), *std::min_element(c.weights.begin(), c.weights.end()));
    }
}

}  // namespace
}  // namespace keystone
