// Weight strata: one per weight while the weights are few, merged down to
// 1 / stratum_ratio of the heaviest new weight when there are many, a
// single one without stratification; the strata follow the objective as
// cores lower its weights.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "objective.h"
#include "oll_options.h"
#include "sat_oracle.h"
#include "strata.h"

namespace keystone {
namespace {

std::vector<Weight> thresholds(const Objective& objective, const OllOptions& options,
                               const Instance* instance = nullptr) {
    Strata strata(objective, options, instance);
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

// Terms 1..n as one choice: a hard clause says at least one of them costs
// (-1 v ... v -n), and binary ones that at most one does (i v j).
Instance one_choice(int n) {
    Instance instance;
    instance.num_vars = instance.used_vars = n;
    Clause at_least_one;
    for (int i = 1; i <= n; ++i) {
        at_least_one.push_back(-i);
        for (int j = i + 1; j <= n; ++j) instance.hard.push_back({i, j});
    }
    instance.hard.push_back(at_least_one);
    return instance;
}

// Weights w, 2w, ..., kw (k at least 3) on terms that are choices get no
// strata unless even_weight_strata is on; any other set of weights keeps
// them, and so do such weights on terms that are not choices.
TEST(Strata, EvenWeightsOnChoicesOnlyLoseTheirStrata) {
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
        const Objective o = with_weights(c.weights);
        const Instance choice = one_choice(int(c.weights.size()));
        OllOptions options;
        EXPECT_EQ(thresholds(o, options, &choice), c.expected) << c.weights.size();
        // Without the instance's clauses, a stratum per weight.
        std::vector<Weight> stratified = thresholds(o, options);
        std::vector<Weight> distinct = c.weights;
        std::sort(distinct.rbegin(), distinct.rend());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        EXPECT_EQ(stratified, distinct);
        options.even_weight_strata = true;
        EXPECT_EQ(thresholds(o, options, &choice), stratified);
    }
}

// What makes the terms choices, on terms 1..4 of one choice and the
// instance changed in one way each.
TEST(Strata, TermsAreChoicesOnlyWithBothKindsOfClause) {
    const struct {
        const char* name;
        std::function<void(Instance&, Objective&)> change;
        bool choices;
    } cases[] = {
        {"as built", [](Instance&, Objective&) {}, true},
        {"one other literal in the choice",
         [](Instance& i, Objective&) { i.hard.back().push_back(5), i.used_vars = 5; }, true},
        {"two other literals",
         [](Instance& i, Objective&) {
             i.hard.back().push_back(5);
             i.hard.back().push_back(6);
             i.used_vars = 6;
         },
         false},
        {"a pair that may both cost", [](Instance& i, Objective&) { i.hard.erase(i.hard.begin()); }, false},
        {"no clause that one must cost", [](Instance& i, Objective&) { i.hard.pop_back(); }, false},
        {"a term outside every choice", [](Instance& i, Objective& o) { o.add_term(5, 1), i.used_vars = 5; }, false},
        {"a variable beyond the instance's", [](Instance& i, Objective&) { i.used_vars = 3; }, false},
    };
    for (const auto& c : cases) {
        Instance instance = one_choice(4);
        Objective objective = with_weights({1, 2, 3, 4});
        c.change(instance, objective);
        EXPECT_EQ(terms_are_choices(objective, instance), c.choices) << c.name;
    }
    // Once a core is relaxed, its counter's output is a term but no soft
    // unit literal.
    struct Clauses : ClauseSink {
        int next = 100;
        int new_var() override { return next++; }
        void add_clause(const Clause&) override {}
    } sink;
    Objective relaxed = with_weights({1, 2, 3, 4});
    relaxed.relax({3, 4}, sink);
    EXPECT_FALSE(terms_are_choices(relaxed, one_choice(4)));
}

// Terms in hard clauses of terms' negations alone, on terms 1..6 and
// choice clauses over them; overlapping ones are a formula's chance.
TEST(Strata, TermsInDisjointChoicesAreCounted) {
    const struct {
        const char* name;
        std::vector<Clause> hard;
        std::size_t expected;
    } cases[] = {
        {"two choices", {{-1, -2, -3}, {-4, -5}}, 5},
        {"a clause with a literal that is no term's negation", {{-1, -2, -3}, {-4, 5}}, 3},
        {"a unit clause is no choice", {{-1}}, 0},
        {"choices sharing a term", {{-1, -2, -3}, {-3, -4}}, 0},
        {"other clauses beside them", {{-1, -2}, {1, 3}, {3, 4, 5}}, 2},
        {"none", {}, 0},
    };
    for (const auto& c : cases) {
        Instance instance;
        instance.num_vars = instance.used_vars = 6;
        instance.hard = c.hard;
        EXPECT_EQ(terms_in_disjoint_choices(with_weights({5, 1, 2, 7, 3, 3}), instance), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace keystone
