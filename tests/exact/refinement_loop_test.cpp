// Refinement loops on the library: solve, check the optimal model with a
// checker that knows constraints the solver was not told, block a failing
// candidate with a hard clause and solve again. The number of rounds
// depends on which of the optimal models each solve returns.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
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

// Strict extension enforcement under the preferred semantics, as its
// applications solve it: change as few attacks of a framework as possible
// (each attack variable keeps its value or pays 1) so that the target is
// exactly a preferred extension. The abstraction asks for the target to
// be a complete extension (the labelling encoding: in/out/undec per
// argument); the checker looks for an admissible proper superset S of the
// target by brute force and adds the clause that S is not admissible. The
// loop must end with a candidate the checker accepts, at a cost no round
// goes below, in the same rounds on every run.
class EnforcementLoop {
public:
    static constexpr int n = 9;

    struct Outcome {
        int rounds = 0;
        bool passed = false;
        std::vector<std::int64_t> costs;
    };

    explicit EnforcementLoop(unsigned seed) {
        std::mt19937 rng(seed);
        for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b) attacked_[a][b] = a != b && rng() % 4 == 0;
        target_ = 0b11;  // arguments 0 and 1
    }

    Outcome run(int max_rounds) {
        keystone::Solver s;
        encode(s);
        Outcome out;
        while (out.rounds < max_rounds) {
            keystone::SolveResult res = s.solve();
            ++out.rounds;
            EXPECT_EQ(res.status, keystone::SolveStatus::optimum);
            if (res.status != keystone::SolveStatus::optimum) return out;
            out.costs.push_back(*res.cost);
            int superset = admissible_superset(res);
            if (superset < 0) {
                out.passed = true;
                return out;
            }
            refute(s, superset);
        }
        return out;
    }

private:
    static int r(int a, int b) { return a * n + b + 1; }
    static int in(int a) { return n * n + 3 * a + 1; }
    static int out(int a) { return in(a) + 1; }
    static int undec(int a) { return in(a) + 2; }
    static int p(int b, int a) { return n * n + 3 * n + b * n + a + 1; }      // r(b, a) and in(b)
    static int q(int b, int a) { return 2 * n * n + 3 * n + b * n + a + 1; }  // r(b, a) and not out(b)

    void encode(keystone::Solver& s) {
        next_var_ = 3 * n * n + 3 * n;
        for (int a = 0; a < n; ++a) {
            s.add_hard({in(a), out(a), undec(a)});
            s.add_hard({-in(a), -out(a)});
            s.add_hard({-in(a), -undec(a)});
            s.add_hard({-out(a), -undec(a)});
            s.add_hard({(target_ >> a & 1) ? in(a) : -in(a)});
            s.add_hard({-r(a, a)});
            std::vector<int> some_in{-out(a)}, no_open{in(a)};
            for (int b = 0; b < n; ++b) {
                if (b == a) continue;
                s.add_hard({-p(b, a), r(b, a)});
                s.add_hard({-p(b, a), in(b)});
                s.add_hard({p(b, a), -r(b, a), -in(b)});
                s.add_hard({-q(b, a), r(b, a)});
                s.add_hard({-q(b, a), -out(b)});
                s.add_hard({q(b, a), -r(b, a), out(b)});
                s.add_hard({out(a), -p(b, a)});
                s.add_hard({-in(a), -q(b, a)});
                some_in.push_back(p(b, a));
                no_open.push_back(q(b, a));
                s.set_soft_literal(attacked_[b][a] ? -r(b, a) : r(b, a), 1);
            }
            s.add_hard(some_in);
            s.add_hard(no_open);
        }
    }

    // An admissible set of the candidate's framework that strictly
    // contains the target (a bit set), or -1.
    int admissible_superset(const keystone::SolveResult& res) const {
        auto att = [&](int a, int b) { return a != b && res.value(r(a, b)); };
        for (int set = 0; set < (1 << n); ++set) {
            if ((set & target_) != target_ || set == target_) continue;
            bool admissible = true;
            for (int a = 0; a < n && admissible; ++a) {
                if (!(set >> a & 1)) continue;
                for (int b = 0; b < n && admissible; ++b) {
                    if (!att(b, a)) continue;
                    if (set >> b & 1) admissible = false;
                    bool answered = false;
                    for (int c = 0; c < n; ++c) answered = answered || ((set >> c & 1) && att(c, b));
                    if (!answered) admissible = false;
                }
            }
            if (admissible) return set;
        }
        return -1;
    }

    // Every solution from now on makes set inadmissible: an attack inside
    // it, or an attack u on it that it leaves unanswered.
    void refute(keystone::Solver& s, int set) {
        std::vector<int> fails;
        for (int a = 0; a < n; ++a) {
            if (!(set >> a & 1)) continue;
            for (int b = 0; b < n; ++b) {
                if (a == b) continue;
                if (set >> b & 1) {
                    fails.push_back(r(b, a));
                    continue;
                }
                int u = ++next_var_;
                fails.push_back(u);
                s.add_hard({-u, r(b, a)});
                for (int c = 0; c < n; ++c)
                    if ((set >> c & 1) && c != b) s.add_hard({-u, -r(c, b)});
            }
        }
        s.add_hard(fails);
    }

    bool attacked_[n][n] = {};
    int target_ = 0;
    int next_var_ = 0;
};

TEST(RefinementLoop, EnforcementEndsWithAPreferredTarget) {
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        EnforcementLoop::Outcome first = EnforcementLoop(seed).run(40);
        ASSERT_TRUE(first.passed);
        // The blocked candidates were optimal too: no later round is cheaper.
        for (size_t i = 1; i < first.costs.size(); ++i) EXPECT_GE(first.costs[i], first.costs[i - 1]);
        EXPECT_LE(first.rounds, 6);
        EnforcementLoop::Outcome second = EnforcementLoop(seed).run(40);
        EXPECT_EQ(first.rounds, second.rounds);
        EXPECT_EQ(first.costs, second.costs);
    }
}

}  // namespace
