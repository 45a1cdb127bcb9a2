// The greedy repair of models: what it hands back is feasible, costs what
// it says, never costs more, and leaves no falsified soft clause that one
// allowed flip of one of its variables would repair at a gain.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "improve.h"
#include "instance.h"

namespace {

using keystone::Assignment;
using keystone::Instance;
using keystone::Weight;

Instance read_text(const std::string& text) {
    keystone::ReadOutcome r = keystone::read_instance_text(text);
    EXPECT_TRUE(r.instance) << r.error;
    return r.instance ? *r.instance : Instance{};
}

bool holds(const keystone::Clause& c, const Assignment& a) {
    for (int lit : c)
        if ((a[size_t(std::abs(lit))] != 0) == (lit > 0)) return true;
    return false;
}

// A random instance of `vars` variables: hard clauses of 2-3 literals
// (some with repeated literals or a literal and its negation, which the
// reader merges or drops) and weighted soft clauses of 1-3 literals.
std::string random_instance(std::mt19937& g, int vars) {
    std::uniform_int_distribution<int> var(1, vars), len(1, 3), weight(1, 9), coin(0, 1);
    const int hard = vars, soft = 2 * vars;
    std::string text = "p wcnf " + std::to_string(vars) + " " + std::to_string(hard + soft) + " 100\n";
    for (int c = 0; c < hard + soft; ++c) {
        const bool is_hard = c < hard;
        text += is_hard ? "100" : std::to_string(weight(g));
        const int n = is_hard ? 1 + len(g) % 2 + 1 : len(g);
        for (int k = 0; k < n; ++k) text += " " + std::string(coin(g) ? "-" : "") + std::to_string(var(g));
        if (coin(g) && coin(g)) text += " " + std::to_string(var(g)) + " " + std::to_string(-var(g));
        text += " 0\n";
    }
    return text;
}

// No falsified soft clause of `a` can be satisfied by flipping one of its
// variables at a gain without breaking a hard clause.
void expect_no_gainful_flip(const Instance& inst, const Assignment& a, Weight cost, int round) {
    for (const keystone::SoftClause& s : inst.soft) {
        if (holds(s.lits, a)) continue;
        for (int lit : s.lits) {
            Assignment b = a;
            b[size_t(std::abs(lit))] = char(lit > 0);
            std::optional<Weight> flipped = inst.cost_of(b);
            EXPECT_FALSE(flipped && *flipped < cost) << "round " << round << ": flipping " << lit;
        }
    }
}

TEST(Improver, HandsBackAFeasibleAssignmentCostedExactlyAndNoWorse) {
    std::mt19937 g(7);
    int improved = 0;
    for (int round = 0; round < 300; ++round) {
        const int vars = 4 + round % 9;
        const Instance inst = read_text(random_instance(g, vars));
        keystone::Improver improver(inst);
        // Random assignments until one is feasible.
        for (int attempt = 0; attempt < 200; ++attempt) {
            Assignment a(size_t(vars) + 1, 0);
            for (int v = 1; v <= vars; ++v) a[size_t(v)] = char(g() & 1);
            std::optional<Weight> before = inst.cost_of(a);
            if (!before) continue;
            Weight cost = *before;
            improver.improve(a, cost);
            std::optional<Weight> after = inst.cost_of(a);
            ASSERT_TRUE(after) << "a hard clause broken in round " << round;
            ASSERT_EQ(*after, cost) << "round " << round;
            ASSERT_LE(cost, *before);
            improved += cost < *before;
            // The repair makes a few passes; once a further call changes
            // nothing, no falsified soft clause is left that flipping one
            // of its variables would satisfy at a gain without breaking a
            // hard one.
            Assignment again = a;
            Weight again_cost = cost;
            improver.improve(again, again_cost);
            if (again == a) expect_no_gainful_flip(inst, a, cost, round);
            break;
        }
    }
    EXPECT_GT(improved, 50);  // the instances give the repair work to do
}

// A flip that would satisfy the heavy soft clause is refused when it
// leaves a hard clause without a true literal, and taken when another
// literal still holds that clause.
TEST(Improver, RefusesOnlyFlipsThatBreakAHardClause) {
    struct Case {
        const char* name;
        const char* text;
        Weight expected;
    };
    const Case cases[] = {
        {"only_true_literal", "p wcnf 2 2 100\n100 -1 2 0\n9 1 0\n", 9},
        {"another_true_literal", "p wcnf 3 2 100\n100 -1 2 3 0\n9 1 0\n", 0},
    };
    for (const Case& c : cases) {
        const Instance inst = read_text(c.text);
        keystone::Improver improver(inst);
        Assignment a(inst.num_vars + 1, 0);  // x1 false: the soft clause costs 9
        if (inst.num_vars == 3) a[3] = 1;    // x3 holds the hard clause too
        Weight cost = *inst.cost_of(a);
        ASSERT_EQ(cost, 9) << c.name;
        improver.improve(a, cost);
        EXPECT_EQ(cost, c.expected) << c.name;
        EXPECT_EQ(inst.cost_of(a), std::optional<Weight>(cost)) << c.name;
    }
}

}  // namespace
