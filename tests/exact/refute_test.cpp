// keystone::Solver::refute: after an infeasible solve under assumptions,
// a subset of the assumptions that the hard clauses refute, checked by
// brute force on random small instances; nothing when they are feasible.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "keystone/keystone.h"

namespace {

using Clauses = std::vector<std::vector<int>>;

// Tries all 2^n assignments, so n must stay small and below the width of unsigned, and literals
// must lie in 1..n or -n..-1. Empty assumptions exclude nothing; an empty clause makes every
// assignment fail.
bool feasible(int n, const Clauses& hard, const std::vector<int>& assumptions) {
    for (unsigned bits = 0; bits < (1u << n); ++bits) {
        // Bit v - 1 holds variable v: with bits = 1, literals 1 and -2 are true and 2 is false.
        auto value = [bits](int lit) { return (((bits >> (std::abs(lit) - 1)) & 1u) != 0) == (lit > 0); };
        if (!std::all_of(assumptions.begin(), assumptions.end(), value)) continue;
        if (std::all_of(hard.begin(), hard.end(),
                        [&](const std::vector<int>& c) { return std::any_of(c.begin(), c.end(), value); }))
            return true;
    }
    return false;
}

TEST(Refute, CoresAreRefutedSubsetsOfTheAssumptions) {
    std::mt19937 rng(11);
    int refuted = 0;
    for (int round = 0; round < 200; ++round) {
        // n is 2 to 7, so the brute force tries at most 128 assignments.
        const int n = 2 + int(rng() % 6);
        auto lit = [&] { return (rng() % 2 ? 1 : -1) * int(1 + rng() % unsigned(n)); };
        Clauses hard;
        keystone::Solver solver;
        for (int i = 0, m = int(rng() % 8); i < m; ++i) {
            std::vector<int> c;
            for (int j = 0, size = 1 + int(rng() % 3); j < size; ++j) c.push_back(lit());
            hard.push_back(c);
            solver.add_hard(c);
        }
        solver.add_soft({1}, 1);
        std::vector<int> assumptions;
        // Draws may repeat or clash: 1 and -1 together are infeasible even without hard clauses.
        for (int j = 0, size = int(rng() % unsigned(n + 1)); j < size; ++j) assumptions.push_back(lit());
        const keystone::SolveResult r = solver.solve(assumptions);
        const auto core = solver.refute(assumptions);
        if (feasible(n, hard, assumptions)) {
            EXPECT_NE(r.status, keystone::SolveStatus::unsatisfiable);
            EXPECT_FALSE(core.has_value());
            continue;
        }
        ++refuted;
        ASSERT_EQ(r.status, keystone::SolveStatus::unsatisfiable);
        ASSERT_TRUE(core.has_value());
        for (int a : *core) EXPECT_NE(std::find(assumptions.begin(), assumptions.end(), a), assumptions.end());
        // An empty core passes only if the hard clauses alone are contradictory; the loop below
        // then has nothing to drop.
        EXPECT_FALSE(feasible(n, hard, *core)) << "round " << round;
        // Small cores are shrunk until no literal can go.
        for (size_t i = 0; i < core->size(); ++i) {
            // Leaving out one literal must restore feasibility, which also rules out a core that
            // lists a literal twice.
            std::vector<int> rest = *core;
            rest.erase(rest.begin() + std::ptrdiff_t(i));
            EXPECT_TRUE(feasible(n, hard, rest)) << "round " << round;
        }
        // The solver goes on as before.
        EXPECT_EQ(solver.solve().status == keystone::SolveStatus::unsatisfiable, !feasible(n, hard, {}));
    }
    // Keeps the test from passing on feasible rounds alone, which skip the core checks.
    EXPECT_GT(refuted, 20);
}

TEST(Refute, InfeasibleHardClausesGiveTheEmptyCore) {
    keystone::Solver solver;
    solver.add_hard({1});
    solver.add_hard({-1});
    ASSERT_EQ(solver.solve({2, 3}).status, keystone::SolveStatus::unsatisfiable);
    // An empty core, unlike nullopt, still reports a refutation: neither assumption is to blame.
    EXPECT_EQ(solver.refute({2, 3}), std::vector<int>{});
    keystone::Solver empty;
    empty.add_hard({});
    // Here refute is called with no solve before it.
    EXPECT_EQ(empty.refute({}), std::vector<int>{});
    // 0 is not a literal, and it is rejected even though the hard clauses already fail.
    EXPECT_THROW(empty.refute({0}), keystone::Error);
}

}  // namespace
