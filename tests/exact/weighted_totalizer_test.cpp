// The weighted totalizer's promise, checked by brute force over every input
// assignment: with the inputs fixed, "at most m" (the literal at_most(m)
// false) is satisfiable exactly when the true inputs weigh at most m; and
// the cost bound built on it over an objective keeps exactly the costs
// below the bound it is asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "linear_search.h"
#include "sat_oracle.h"
#include "weighted_totalizer.h"

namespace keystone {
namespace {

struct Case {
    const char* name;
    std::vector<Weight> weights;
    Weight cap;
};

TEST(WeightedTotalizer, AtMostHoldsExactlyForLightEnoughInputs) {
    const std::vector<Case> cases = {
        {"one input", {3}, 5},
        {"one input above the cap", {9}, 4},
        {"equal weights", {2, 2, 2, 2}, 7},
        {"distinct weights", {1, 2, 4, 8}, 16},
        {"weights capped", {5, 6, 7, 1, 1}, 8},
        {"cap of one", {1, 3, 2}, 1},
        {"mixed, odd count", {3, 1, 4, 1, 5, 9, 2}, 12},
    };
    for (const Case& c : cases) {
        const int n = int(c.weights.size());
        SatOracle oracle(n, nullptr);
        std::vector<WeightedTotalizer::Input> inputs;
        // Negative literals on some inputs, as the cost bound gives them.
        for (int i = 0; i < n; ++i) inputs.push_back({i % 2 ? -(i + 1) : i + 1, c.weights[size_t(i)]});
        WeightedTotalizer t(oracle, inputs, c.cap);
        EXPECT_EQ(WeightedTotalizer::clauses_needed(inputs, c.cap, size_t(-1)), t.clauses()) << c.name;
        for (unsigned mask = 0; mask < (1u << n); ++mask) {
            std::vector<int> fixed;
            Weight sum = 0;
            for (int i = 0; i < n; ++i) {
                bool on = (mask >> i) & 1u;
                if (on) sum += c.weights[size_t(i)];
                fixed.push_back(on ? inputs[size_t(i)].lit : -inputs[size_t(i)].lit);
            }
            for (Weight most = 0; most < c.cap; ++most) {
                int lit = t.at_most(most);
                std::vector<int> assumptions = fixed;
                if (lit != 0) assumptions.push_back(-lit);
                EXPECT_EQ(oracle.solve(assumptions), sum <= most ? SatResult::sat : SatResult::unsat)
                    << c.name << ", mask " << mask << ", at most " << most;
            }
        }
    }
}

TEST(WeightedTotalizer, EstimateStopsAtItsLimitAndRefusesBadInput) {
    std::vector<WeightedTotalizer::Input> inputs;
    for (int i = 1; i <= 200; ++i) inputs.push_back({i, Weight(i)});
    EXPECT_GT(WeightedTotalizer::clauses_needed(inputs, 5000, 1000), 1000u);
    SatOracle oracle(2, nullptr);
    EXPECT_THROW(WeightedTotalizer(oracle, {}, 3), std::invalid_argument);
    EXPECT_THROW(WeightedTotalizer(oracle, {{1, 0}}, 3), std::invalid_argument);
    EXPECT_THROW(WeightedTotalizer(oracle, {{1, 1}}, 0), std::invalid_argument);
    WeightedTotalizer t(oracle, {{1, 1}, {2, 1}}, 2);
    EXPECT_THROW(t.at_most(2), std::invalid_argument);
    // Every sum above 1 is the cap itself: at most 1 forbids it.
    EXPECT_NE(t.at_most(1), 0);
}

TEST(WeightedTotalizer, SumsNearTheTopOfTheWeightRangeDoNotOverflow) {
    const Weight heavy = Weight(1) << 62;
    const Weight cap = heavy + 1;
    SatOracle oracle(3, nullptr);
    WeightedTotalizer t(oracle, {{1, heavy}, {2, heavy}, {3, 1}}, cap);
    const int lit = t.at_most(heavy);
    ASSERT_NE(lit, 0);
    EXPECT_EQ(oracle.solve({1, -2, -3, -lit}), SatResult::sat);
    EXPECT_EQ(oracle.solve({1, -2, 3, -lit}), SatResult::unsat);
    EXPECT_EQ(oracle.solve({1, 2, -3, -lit}), SatResult::unsat);
    EXPECT_EQ(oracle.solve({-1, -2, 3, -t.at_most(0)}), SatResult::unsat);
}

// An objective rewritten by cores, as the search leaves it, with counters
// whose higher outputs are no terms yet: for every assignment of the soft
// literals that the clauses allow, "cost below ub" under the bound holds
// exactly when the soft literals falsified weigh less than ub.
TEST(CostBound, KeepsExactlyTheCostsBelowTheBound) {
    std::mt19937_64 rng(36);
    int with_cores = 0;
    for (int round = 0; round < 40; ++round) {
        const int n = 3 + int(rng() % 5);
        SatOracle oracle(n, nullptr);
        Objective obj;
        std::vector<Weight> w;
        for (int v = 1; v <= n; ++v) {
            w.push_back(1 + Weight(rng() % 6));
            obj.add_term(v, w.back());
        }
        // A few random clauses over the soft literals, and the cores the
        // SAT solver finds under them, relaxed as the search does it.
        for (int c = 0; c < 3; ++c) {
            Clause clause;
            for (int v = 1; v <= n; ++v)
                if (rng() % 3 == 0) clause.push_back(rng() % 4 ? -v : v);
            if (!clause.empty()) oracle.add_clause(clause);
        }
        for (int c = 0; c < 4; ++c) {
            std::vector<int> assumed;
            for (const auto& entry : obj.terms()) assumed.push_back(entry.first);
            std::sort(assumed.begin(), assumed.end());
            if (assumed.empty() || oracle.solve(assumed) != SatResult::unsat) break;
            std::vector<int> core;
            for (int lit : assumed)
                if (oracle.failed(lit)) core.push_back(lit);
            if (core.empty()) break;  // the clauses alone are refuted
            obj.relax(core, oracle);
        }
        with_cores += obj.cores() > 0;
        Weight total = 0;
        for (Weight x : w) total += x;
        const Weight ub = obj.lower_bound() + 1 + Weight(rng() % Weight(total - obj.lower_bound() + 1));
        CostBound bound;
        ASSERT_TRUE(bound.worth_building(obj.lower_bound(), ub));
        ASSERT_TRUE(bound.build(oracle, obj, ub, {}, 1000000));
        for (Weight below = ub; below > obj.lower_bound(); --below) {
            const int lit = bound.below(below);
            for (unsigned mask = 0; mask < (1u << n); ++mask) {
                std::vector<int> fixed;
                Weight cost = 0;
                for (int v = 1; v <= n; ++v) {
                    bool holds = (mask >> (v - 1)) & 1u;
                    if (!holds) cost += w[size_t(v - 1)];
                    fixed.push_back(holds ? v : -v);
                }
                const SatResult plain = oracle.solve(fixed);
                if (plain == SatResult::unsat) continue;  // no solution: the cores' clauses refute it
                std::vector<int> assumptions = fixed;
                if (lit != 0) assumptions.push_back(lit);
                EXPECT_EQ(oracle.solve(assumptions), cost < below ? SatResult::sat : SatResult::unsat)
                    << "round " << round << ", mask " << mask << ", below " << below;
            }
        }
    }
    EXPECT_GE(with_cores, 10);  // the rewrites, not the soft literals alone, are what is checked
}

}  // namespace
}  // namespace keystone
