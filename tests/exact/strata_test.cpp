// Weight strata: one per weight while the weights are few, merged down to
// 1 / stratum_ratio of the heaviest new weight when there are many, a
// single one without stratification; the strata follow the objective as
// cores lower its weights.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace keystone
