// Refinement loops on the library: solve, check the optimal model with a
// checker that knows constraints the solver was not told, block a failing
// candidate with a hard clause and solve again. The number of rounds
// depends on which of the optimal models each solve returns.
#include <gtest/gtest.h>

#include <vector>

#include "keystone/keystone.h"

namespace {

// The abstraction: choices x_1..x_k of which at least one must hold unless
// the soft literal y pays, and a few variables that only take part through
// a clause that any choice satisfies. The checker also knows that at most
// one choice may hold: a candidate with two or more is blocked on its
// values of every choice. Each blocked candidate is one of the 2^k - k - 1
// that fail, so a loop whose models set what the clauses leave open true
// first goes through many of them; one that sets it false is done at once.
struct ExclusionLoop {
    static constexpr int choices = 12;
    static constexpr int y = choices + 1;
    static constexpr int extra = 8;  // variables y + 1 .. y + extra

    struct Outcome {
        int rounds = 0;
        bool passed = false;
        std::vector<std::vector<int>> models;
    };

    // wanted (0: any): the one choice the checker accepts.
    static Outcome run(int max_rounds, int wanted = 0) {
        keystone::Solver s;
        std::vector<int> some{y};
        for (int x = 1; x <= choices; ++x) some.push_back(x);
        s.add_hard(some);
        s.set_soft_literal(y, 1);
        for (int v = y + 1; v <= y + extra; ++v) s.add_hard({v, 1, 2});
        Outcome out;
        while (out.rounds < max_rounds) {
            keystone::SolveResult r = s.solve();
            ++out.rounds;
            EXPECT_EQ(r.status, keystone::SolveStatus::optimum);
            if (r.status != keystone::SolveStatus::optimum) return out;
            EXPECT_EQ(*r.cost, 0);
            out.models.push_back(r.model);
            int held = 0;
            std::vector<int> blocking;
            for (int x = 1; x <= choices; ++x) {
                held += r.value(x);
                blocking.push_back(r.value(x) ? -x : x);
            }
            if (held <= 1 && (wanted == 0 || r.value(wanted))) {
                out.passed = true;
                return out;
            }
            s.add_hard(blocking);
        }
        return out;
    }
};

TEST(RefinementLoop, OptimaLeaveOpenChoicesFalse) {
    ExclusionLoop::Outcome out = ExclusionLoop::run(200);
    EXPECT_TRUE(out.passed);
    EXPECT_LE(out.rounds, 2);
}

TEST(RefinementLoop, SameLoopSameModels) {
    // A checker that accepts one choice alone takes the loop through many
    // optima, each round's the same in every run.
    ExclusionLoop::Outcome first = ExclusionLoop::run(30, 7);
    ExclusionLoop::Outcome second = ExclusionLoop::run(30, 7);
    EXPECT_GT(first.rounds, 1);
    EXPECT_EQ(first.rounds, second.rounds);
    EXPECT_EQ(first.models, second.models);
}

}  // namespace
