// pick_var: which variable each way of choosing returns, and exactly how
// many rand() values each path consumes. Draws are steered by searching for
// seeds whose first values, read with the same draw functions, lead into the
// wanted path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "random_draw.h"
#include "random_source.h"
#include "state.h"
#include "state_checker.h"
#include "test_support.h"

using namespace quern;

namespace {

using ints = std::vector<int>;

// Hard (x1 v x2 v x3 v x4 v x5), falsified at x = 0, so every hscore is 1
// and goodvar_stack is [1..5]; soft (-x1) of weight 1 is satisfied by x1
// alone, so sscore[1] = -1 and the other sscores are 0.
const char* const five_wide = "p wcnf 5 2 10\n10 1 2 3 4 5 0\n1 -1 0\n";

class SelectionTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(load_instance(five_wide));
        ASSERT_NO_FATAL_FAILURE(init_with_assignment({0, 0, 0, 0, 0}));
        ASSERT_EQ(ints(goodvar_stack, goodvar_stack + goodvar_stack_fill_pointer), (ints{1, 2, 3, 4, 5}));
        pacprob = 0.01f;
        prob = 0.1f;
        rdprob = 0.6f;
        hd_count_threshold = 0;
        large_clause_count_threshold = 5;
        smooth_probability = 0.01f;
        step = 1;
    }

    // Only these variables keep hard_cscc 1: the greedy candidates.
    static void candidates(const ints& vars) {
        for (int v = 1; v <= num_vars; ++v) hard_cscc[v] = 0;
        for (int v : vars) hard_cscc[v] = 1;
        rebuild_selection_sets();
    }

    // Seed for which the predicate holds, checked to exist.
    static unsigned seed_where(const std::function<bool()>& wanted) {
        unsigned seed = find_seed(wanted, 1u << 20);
        EXPECT_NE(seed, 0u);
        return seed;
    }

    // pick_var after srand(seed): the variable and the rand() calls made.
    static std::pair<int, int> pick(unsigned seed) {
        int v = 0;
        int calls = rand_calls(seed, [&] { v = pick_var(); });
        return {v, calls};
    }
};

// The stuck path's lists, taken both ways: ccmpvars as the walk collects
// it (returned), and the tied best, which the walk and the sets must agree
// on (left in best_array).
ints stuck_lists() {
    collect_stuck_ties_from_sets();
    const ints from_sets(best_array, best_array + best_count);
    collect_stuck_ties_by_walk();
    EXPECT_EQ(ints(best_array, best_array + best_count), from_sets);
    return ints(ccmpvars, ccmpvars + ccmpvars_count);
}

bool walk() { return pacprob > probability_draw(); }
bool focus() { return !walk() && prob > probability_draw(); }
bool greedy() { return !walk() && !(prob > probability_draw()); }

TEST_F(SelectionTest, RandomWalkTakesThreeCalls) {
    int expected = 0;
    const unsigned seed = seed_where([&] {
        if (!walk()) return false;
        const int c = hardunsat_stack[random_index(hardunsat_stack_fill_pointer)];
        expected = lit_var(clause_lit[c][random_index(clause_lit_count[c])]);
        return true;
    });
    auto [v, calls] = pick(seed);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(v, expected);
    EXPECT_EQ(check_search_state(), "");
}

TEST_F(SelectionTest, ClauseFocusedTakesFourCallsAndIgnoresWorseSscore) {
    // Tied best sscore 0: [2, 3, 4, 5]; x1 (sscore -1) is skipped.
    int expected = 0;
    const unsigned seed = seed_where([&] {
        if (!focus()) return false;
        random_index(hardunsat_stack_fill_pointer);
        expected = 2 + random_index(4);
        return true;
    });
    auto [v, calls] = pick(seed);
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(v, expected);
}

TEST_F(SelectionTest, GreedyWithOneCandidateTakesTwoCalls) {
    candidates({3});
    const unsigned seed = seed_where(greedy);
    auto [v, calls] = pick(seed);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(v, 3);
}

TEST_F(SelectionTest, GreedyUpToThresholdTakesTwoCallsAndFullComparison) {
    hd_count_threshold = 6;
    candidates({2, 3, 4});
    time_stamp[2] = 5;
    time_stamp[3] = 3;
    time_stamp[4] = 3;  // equal to 3's: the earlier in the list stays
    for (unsigned seed : {seed_where(greedy), seed_where([] { return greedy() && rdprob > probability_draw(); })}) {
        auto [v, calls] = pick(seed);
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(v, 3);
    }
}

TEST_F(SelectionTest, FullComparisonPrefersOlderOnEqualScores) {
    hd_count_threshold = 6;
    candidates({2, 3, 4, 5});
    time_stamp[2] = 9;
    time_stamp[3] = 4;
    time_stamp[4] = 2;
    time_stamp[5] = 2;
    auto [v, calls] = pick(seed_where(greedy));
    EXPECT_EQ(v, 4);
    EXPECT_EQ(calls, 2);
}

TEST_F(SelectionTest, AboveThresholdFullComparisonTakesThreeCalls) {
    candidates({2, 3, 4});
    time_stamp[2] = 5;
    time_stamp[3] = 3;
    time_stamp[4] = 1;
    const unsigned seed = seed_where([] { return greedy() && !(rdprob > probability_draw()); });
    auto [v, calls] = pick(seed);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(v, 4);
}

TEST_F(SelectionTest, DrawTakenEvenWithZeroRdprob) {
    rdprob = 0.0f;
    candidates({2, 3});
    time_stamp[2] = 1;
    time_stamp[3] = 1;
    auto [v, calls] = pick(seed_where(greedy));
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(v, 2);
}

TEST_F(SelectionTest, TwoCandidateComparisonOfExactlyTwoTakesThreeCalls) {
    candidates({2, 4});
    time_stamp[2] = 5;
    time_stamp[4] = 3;
    const unsigned seed = seed_where([] { return greedy() && rdprob > probability_draw(); });
    auto [v, calls] = pick(seed);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(v, 4);
    time_stamp[4] = 5;  // exact tie: a (best_array[0]) wins
    std::tie(v, calls) = pick(seed);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(v, 2);
}

TEST_F(SelectionTest, TwoCandidateComparisonOfThreeRedrawsEqualIndex) {
    candidates({2, 3, 4});
    time_stamp[2] = 7;
    time_stamp[3] = 3;
    time_stamp[4] = 5;
    const ints list{2, 3, 4};
    auto better = [](int u, int w) { return time_stamp[u] < time_stamp[w]; };
    for (int redraws : {0, 1, 2}) {
        int expected = 0;
        const unsigned seed = seed_where([&] {
            if (!greedy() || !(rdprob > probability_draw())) return false;
            const int a = list[random_index(3)];
            int b = list[random_index(3)];
            int extra = 0;
            while (b == a) {
                b = list[random_index(3)];
                ++extra;
            }
            if (extra != redraws) return false;
            expected = better(b, a) ? b : a;
            return true;
        });
        auto [v, calls] = pick(seed);
        EXPECT_EQ(calls, 5 + redraws) << redraws << " redraws";
        EXPECT_EQ(v, expected) << redraws << " redraws";
    }
}

TEST_F(SelectionTest, StuckWithConfigurationChangedVariablesTakesFourCalls) {
    candidates({});
    // The increase lifts the clause to weight 2 (every hscore 2) before the
    // fallback compares; best tied: [2, 3, 4, 5] (x1 has sscore -1).
    int expected = 0;
    const unsigned seed = seed_where([&] {
        if (!greedy()) return false;
        probability_draw();  // the weighting update
        expected = 2 + random_index(4);
        return true;
    });
    step = 7;
    auto [v, calls] = pick(seed);
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(v, expected);
    EXPECT_EQ(clause_weight[0], 2);
    EXPECT_EQ(hscore[2], 2);
    EXPECT_EQ(ccmpvars_count, 5);
    EXPECT_EQ(check_search_state(), "");
    step = 8;
    EXPECT_EQ(stuck_lists(), (ints{1, 2, 3, 4, 5}));
    for (int u = 1; u <= 5; ++u) EXPECT_EQ(already_in_ccmpvars[u], 8);
    EXPECT_EQ(ints(best_array, best_array + best_count), (ints{2, 3, 4, 5}));
}

TEST_F(SelectionTest, StuckWithoutConfigurationChangesTakesFiveCalls) {
    candidates({});
    for (int u = 1; u <= 5; ++u) conf_change[u] = 0;
    rebuild_selection_sets();
    int expected = 0;
    const unsigned seed = seed_where([&] {
        if (!greedy()) return false;
        probability_draw();
        random_index(1);
        expected = 1 + random_index(5);
        return true;
    });
    auto [v, calls] = pick(seed);
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(v, expected);
    EXPECT_EQ(ccmpvars_count, 0);
}

TEST_F(SelectionTest, StuckPathDoesNotRetryGreedyAfterUpdate) {
    free_memory();
    // Hard (x1 v x2) falsified, hard (-x1) satisfied by x1 alone: hscore[1]
    // is 0 and hscore[2] is 1. With hard_cscc[2] = 0 there is no candidate;
    // the increase takes hscore[1] to 1 and pushes x1, a candidate, but the
    // call goes on with the fallback, where x2 (hscore 2) beats x1.
    ASSERT_TRUE(load_instance("p wcnf 2 2 10\n10 1 2 0\n10 -1 0\n"));
    ASSERT_NO_FATAL_FAILURE(init_with_assignment({0, 0}));
    ASSERT_EQ(ints(goodvar_stack, goodvar_stack + goodvar_stack_fill_pointer), (ints{2}));
    hard_cscc[2] = 0;
    rebuild_selection_sets();
    step = 1;
    auto [v, calls] = pick(seed_where(greedy));
    EXPECT_EQ(ints(goodvar_stack, goodvar_stack + goodvar_stack_fill_pointer), (ints{2, 1}));
    EXPECT_EQ(hscore[1], 1);
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(check_search_state(), "");
}

TEST_F(SelectionTest, VariableInSeveralFalsifiedClausesEntersOnce) {
    free_memory();
    // Hard (x1 v x2), (x2 v x3), soft (x2 v x4): all falsified at x = 0.
    ASSERT_TRUE(load_instance("p wcnf 4 3 10\n10 1 2 0\n10 2 3 0\n3 4 2 0\n"));
    ASSERT_NO_FATAL_FAILURE(init_with_assignment({0, 0, 0, 0}));
    for (int v = 1; v <= 4; ++v) hard_cscc[v] = 0;
    conf_change[3] = 0;
    rebuild_selection_sets();
    step = 1;
    rand_calls(seed_where(greedy), [] { pick_var(); });
    EXPECT_EQ(ccmpvars_count, 3);
    step = 2;
    EXPECT_EQ(stuck_lists(), (ints{1, 2, 4}));
}

TEST_F(SelectionTest, FullWidthSscoreInClauseFocusedChoice) {
    free_memory();
    // Hard (x2 v x1) falsified, hard (-x1) satisfied by x1 alone, so x1 has
    // the lower hscore; soft (x1) of 2^32 + 5 and (x2) of 6 falsified.
    ASSERT_TRUE(
        load_instance("p wcnf 2 4 99999999999999\n99999999999999 2 1 0\n"
                      "99999999999999 -1 0\n4294967301 1 0\n6 2 0\n"));
    ASSERT_NO_FATAL_FAILURE(init_with_assignment({0, 0}));
    ASSERT_EQ(sscore[1], 4294967301LL);
    ASSERT_EQ(sscore[2], 6);
    ASSERT_LT(hscore[1], hscore[2]);
    auto [v, calls] = pick(seed_where(focus));
    EXPECT_EQ(v, 1);
    EXPECT_EQ(calls, 4);
}

TEST_F(SelectionTest, MemberWithZeroHscoreIsNoCandidate) {
    free_memory();
    // Soft (x1) of 3 and (x1 v x2) of 2, falsified: x1 is good by its sscore
    // alone and sits on goodvar_stack, but the greedy choice wants hscore > 0.
    ASSERT_TRUE(load_instance("p wcnf 2 2 10\n3 1 0\n2 1 2 0\n"));
    ASSERT_NO_FATAL_FAILURE(init_with_assignment({0, 0}));
    ASSERT_EQ(ints(goodvar_stack, goodvar_stack + goodvar_stack_fill_pointer), (ints{1, 2}));
    step = 1;
    auto [v, calls] = pick(seed_where(greedy));
    EXPECT_EQ(calls, 4) << "stuck path: weighting draw and tie index";
    EXPECT_EQ(v, 1);
    step = 2;
    EXPECT_EQ(stuck_lists(), (ints{1, 2}));
    EXPECT_EQ(check_search_state(), "");
}

// A falsified clause without literals drawn by the random walk or the
// clause-focused choice: some variable, with the path's number of calls.
TEST(EmptyClauseChoiceTest, AnyVariableWithThePathsCalls) {
    ASSERT_TRUE(load_instance("p wcnf 3 2 10\n10 0\n5 1 2 3 0\n"));
    ASSERT_NO_FATAL_FAILURE(init_with_assignment({0, 0, 0}));
    ASSERT_EQ(hardunsat_stack_fill_pointer, 1);
    pacprob = 0.3f;
    prob = 0.5f;
    rdprob = 0.6f;
    hd_count_threshold = 0;
    step = 1;
    int walks = 0, focused = 0;
    for (unsigned seed = 1; seed < 200; ++seed) {
        seed_random(seed);
        const bool is_walk = walk();
        seed_random(seed);
        const bool is_focus = focus();
        if (!is_walk && !is_focus) continue;
        int v = 0;
        const int calls = rand_calls(seed, [&] { v = pick_var(); });
        EXPECT_GE(v, 1) << "seed " << seed;
        EXPECT_LE(v, 3) << "seed " << seed;
        EXPECT_EQ(calls, is_walk ? 3 : 4) << "seed " << seed;
        (is_walk ? walks : focused)++;
    }
    EXPECT_GT(walks, 0);
    EXPECT_GT(focused, 0);
}

}  // namespace
