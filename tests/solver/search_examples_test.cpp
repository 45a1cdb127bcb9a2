// Exact values and stack orders of init, flip and the hard-clause weighting
// on small hand-made states.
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

ints goodvars() { return ints(goodvar_stack, goodvar_stack + goodvar_stack_fill_pointer); }
ints hard_unsat() { return ints(hardunsat_stack, hardunsat_stack + hardunsat_stack_fill_pointer); }
ints soft_unsat() { return ints(softunsat_stack, softunsat_stack + softunsat_stack_fill_pointer); }
ints heavy() { return ints(large_weight_clauses, large_weight_clauses + large_weight_clauses_count); }

class SearchExampleTest : public testing::Test {
protected:
    // Reads the instance and starts a try with the given assignment.
    void start(const char* text, const ints& values) {
        ASSERT_TRUE(load_instance(text));
        ASSERT_NO_FATAL_FAILURE(init_with_assignment(values));
        ASSERT_EQ(check_search_state(), "");
    }
};

// Hard (x1 v x2), soft (-x1) of weight 4.
const char* const hard_soft_pair = "p wcnf 2 2 10\n10 1 2 0\n4 -1 0\n";

TEST_F(SearchExampleTest, InitExample) {
    ASSERT_NO_FATAL_FAILURE(start(hard_soft_pair, {0, 0}));
    EXPECT_EQ(hard_unsat_nb, 1);
    EXPECT_EQ(hard_unsat(), (ints{0}));
    EXPECT_EQ(soft_unsat_weight, 0);
    EXPECT_EQ(soft_unsat(), ints{});
    EXPECT_EQ(clause_weight[0], 1);
    EXPECT_EQ(clause_weight[1], 4);
    EXPECT_EQ(hscore[1], 1);
    EXPECT_EQ(sscore[1], -4);
    EXPECT_EQ(hscore[2], 1);
    EXPECT_EQ(sscore[2], 0);
    EXPECT_EQ(goodvars(), (ints{1, 2}));
    EXPECT_EQ(already_in_goodvar_stack[1], 1);
    EXPECT_EQ(already_in_goodvar_stack[2], 1);
    EXPECT_EQ(sat_count[1], 1);
    EXPECT_EQ(true_vars_xor[1], 1);
}

TEST_F(SearchExampleTest, InitTakesOneDrawPerVariable) {
    ASSERT_TRUE(load_instance("p wcnf 5 1 10\n10 1 2 0\n"));
    EXPECT_EQ(rand_calls(11, [] { init(); }), 5);
    seed_random(11);
    ints expected;
    for (int v = 1; v <= 5; ++v) expected.push_back(next_random() % 2);
    seed_random(11);
    init();
    EXPECT_EQ(ints(cur_soln + 1, cur_soln + 6), expected);
    EXPECT_EQ(var_lit_count[5], 0);
    EXPECT_EQ(hscore[5], 0);
    EXPECT_EQ(sscore[5], 0);
    EXPECT_EQ(already_in_goodvar_stack[5], 0);
    free_memory();
    ASSERT_TRUE(load_instance("p cnf 0 0\n"));
    EXPECT_EQ(rand_calls(11, [] { init(); }), 0);
    EXPECT_EQ(goodvar_stack_fill_pointer, 0);
}

TEST_F(SearchExampleTest, InitXorsTrueVariablesAndStacksInClauseOrder) {
    ASSERT_NO_FATAL_FAILURE(start("p wcnf 3 5 10\n10 1 -2 3 0\n3 -1 0\n10 -3 0\n10 0\n6 0\n", {1, 0, 1}));
    EXPECT_EQ(sat_count[0], 3);
    EXPECT_EQ(true_vars_xor[0], 1 ^ 2 ^ 3);
    EXPECT_EQ(hard_unsat(), (ints{2, 3}));
    EXPECT_EQ(soft_unsat(), (ints{1, 4}));
    EXPECT_EQ(hard_unsat_nb, 2);
    EXPECT_EQ(soft_unsat_weight, 9);
}

TEST_F(SearchExampleTest, GoodTestAtItsEdges) {
    // Soft clauses only: a variable is good exactly when its sscore is positive.
    // x1: sscore 0 (one falsified of 5, one satisfied-alone of 5); x2: sscore 5.
    ASSERT_NO_FATAL_FAILURE(start("p wcnf 3 3 100\n5 1 0\n5 -1 0\n5 2 0\n", {0, 0, 0}));
    EXPECT_EQ(hscore[1], 0);
    EXPECT_EQ(sscore[1], 0);
    EXPECT_EQ(sscore[2], 5);
    EXPECT_EQ(goodvars(), (ints{2}));
    free_memory();
    // x1: hscore 1, sscore -100 (good); x2: hscore -1, sscore 100 (not good).
    ASSERT_NO_FATAL_FAILURE(start("p wcnf 2 4 1000\n1000 1 0\n100 -1 0\n1000 2 0\n100 -2 0\n", {0, 1}));
    EXPECT_EQ(hscore[1], 1);
    EXPECT_EQ(sscore[1], -100);
    EXPECT_EQ(hscore[2], -1);
    EXPECT_EQ(sscore[2], 100);
    EXPECT_EQ(goodvars(), (ints{1}));
}

TEST_F(SearchExampleTest, FlipExample) {
    ASSERT_NO_FATAL_FAILURE(start(hard_soft_pair, {0, 0}));
    flip(1);
    EXPECT_EQ(cur_soln[1], 1);
    EXPECT_EQ(sat_count[0], 1);
    EXPECT_EQ(true_vars_xor[0], 1);
    EXPECT_EQ(hard_unsat(), ints{});
    EXPECT_EQ(hard_unsat_nb, 0);
    EXPECT_EQ(sat_count[1], 0);
    EXPECT_EQ(soft_unsat(), (ints{1}));
    EXPECT_EQ(index_in_softunsat_stack[1], 0);
    EXPECT_EQ(soft_unsat_weight, 4);
    EXPECT_EQ(hscore[1], -1);
    EXPECT_EQ(sscore[1], 4);
    EXPECT_EQ(hscore[2], 0);
    EXPECT_EQ(sscore[2], 0);
    EXPECT_EQ(hard_cscc[1], 0);
    EXPECT_EQ(hard_cscc[2], 1);
    EXPECT_EQ(goodvars(), ints{});
    EXPECT_EQ(already_in_goodvar_stack[1], 0);
    EXPECT_EQ(already_in_goodvar_stack[2], 0);
    EXPECT_EQ(conf_change[1], 0);
    EXPECT_EQ(conf_change[2], 1);
    EXPECT_EQ(check_search_state(), "");
}

TEST_F(SearchExampleTest, LosingToOneTrueLiteralLeavesItsVariableInTheXor) {
    // Hard (x2 v x1 v x3) with x1 = x2 = 1: the xor of the true variables is
    // x1 ^ x2 until x1's flip leaves x2 alone. The clause is made heavy
    // (weight 3) by hand.
    ASSERT_NO_FATAL_FAILURE(start("p wcnf 3 1 10\n10 2 1 3 0\n", {1, 1, 0}));
    ASSERT_EQ(true_vars_xor[0], 1 ^ 2);
    clause_weight[0] = 3;
    large_weight_clauses[0] = 0;
    large_weight_clauses_count = 1;
    hard_cscc[2] = hard_cscc[3] = 0;
    ASSERT_EQ(check_search_state(), "");
    flip(1);
    EXPECT_EQ(sat_count[0], 1);
    EXPECT_EQ(true_vars_xor[0], 2);
    EXPECT_EQ(hscore[2], -3);
    EXPECT_EQ(hscore[1], 0);
    EXPECT_EQ(hard_cscc[1], 0);
    EXPECT_EQ(hard_cscc[2], 0) << "the clause stayed satisfied";
    EXPECT_EQ(hard_cscc[3], 0) << "the clause stayed satisfied";
    EXPECT_EQ(check_search_state(), "");
}

TEST_F(SearchExampleTest, GainingASecondTrueLiteralRestoresTheFirst) {
    ASSERT_NO_FATAL_FAILURE(start("p wcnf 2 1 10\n10 1 2 0\n", {1, 0}));
    clause_weight[0] = 5;
    hscore[1] = -5;
    large_weight_clauses[0] = 0;
    large_weight_clauses_count = 1;
    ASSERT_EQ(check_search_state(), "");
    flip(2);
    EXPECT_EQ(sat_count[0], 2);
    EXPECT_EQ(true_vars_xor[0], 1 ^ 2);
    EXPECT_EQ(hscore[1], 0);
    EXPECT_EQ(hscore[2], 0);
    EXPECT_EQ(check_search_state(), "");
}

TEST_F(SearchExampleTest, ThirdTrueLiteralOnlyCounts) {
    ASSERT_NO_FATAL_FAILURE(start("p wcnf 3 1 10\n10 1 2 3 0\n", {1, 1, 0}));
    flip(3);
    EXPECT_EQ(sat_count[0], 3);
    EXPECT_EQ(true_vars_xor[0], 1 ^ 2 ^ 3);
    EXPECT_EQ(hscore[1], 0);
    EXPECT_EQ(hscore[2], 0);
    EXPECT_EQ(hscore[3], 0);
    flip(2);
    EXPECT_EQ(sat_count[0], 2);
    EXPECT_EQ(check_search_state(), "");
}

TEST_F(SearchExampleTest, ScoresNegatedAtFullWidth) {
    ASSERT_NO_FATAL_FAILURE(start("p wcnf 1 1 99999999999999\n5000000000 1 0\n", {0}));
    ASSERT_EQ(sscore[1], 5000000000LL);
    flip(1);
    EXPECT_EQ(sscore[1], -5000000000LL);
    EXPECT_EQ(soft_unsat_weight, 0);
    flip(1);
    EXPECT_EQ(sscore[1], 5000000000LL);
    EXPECT_EQ(soft_unsat_weight, 5000000000LL);
}

TEST_F(SearchExampleTest, UnsatStackRemovalMovesTheLastMember) {
    const char* three_units = "p wcnf 3 3 10\n2 1 0\n3 2 0\n4 3 0\n";
    ASSERT_NO_FATAL_FAILURE(start(three_units, {0, 0, 0}));
    ASSERT_EQ(soft_unsat(), (ints{0, 1, 2}));
    flip(1);
    EXPECT_EQ(soft_unsat(), (ints{2, 1}));
    EXPECT_EQ(index_in_softunsat_stack[2], 0);
    EXPECT_EQ(index_in_softunsat_stack[1], 1);
    EXPECT_EQ(soft_unsat_weight, 7);
    free_memory();

    ASSERT_NO_FATAL_FAILURE(start(three_units, {0, 0, 0}));
    flip(3);
    EXPECT_EQ(soft_unsat(), (ints{0, 1}));
    EXPECT_EQ(soft_unsat_weight, 5);
    flip(3);
    EXPECT_EQ(soft_unsat(), (ints{0, 1, 2}));
    EXPECT_EQ(index_in_softunsat_stack[2], 2);
}

TEST_F(SearchExampleTest, FlipOrderFollowsOccurrencesScanAndNeighbours) {
    // Hard (x1 v x2), (x1 v x4), (x3), (x5), all falsified at x = 0.
    ASSERT_NO_FATAL_FAILURE(start("p wcnf 5 4 10\n10 1 2 0\n10 1 4 0\n10 3 0\n10 5 0\n", {0, 0, 0, 0, 0}));
    ASSERT_EQ(hard_unsat(), (ints{0, 1, 2, 3}));
    ASSERT_EQ(goodvars(), (ints{1, 2, 3, 4, 5}));
    flip(1);
    // Clause 0 leaves (the last member, 3, takes slot 0), then clause 1.
    EXPECT_EQ(hard_unsat(), (ints{3, 2}));
    EXPECT_EQ(index_in_hardunsat_stack[3], 0);
    EXPECT_EQ(index_in_hardunsat_stack[2], 1);
    // Downward scan: 4 goes (5 moves in), 2 goes (5 moves in), 1 goes (3
    // moves in). Neighbours 2 and 4 are not good and stay out.
    EXPECT_EQ(goodvars(), (ints{3, 5}));
    EXPECT_EQ(hscore[1], -2);
    EXPECT_EQ(check_search_state(), "");
    flip(1);
    // The clauses come back in occurrence order, the neighbours in
    // neighbour order; the flipped variable is not added.
    EXPECT_EQ(hard_unsat(), (ints{3, 2, 0, 1}));
    EXPECT_EQ(goodvars(), (ints{3, 5, 2, 4}));
    EXPECT_EQ(already_in_goodvar_stack[1], 0);
    EXPECT_EQ(hscore[1], 2);
    EXPECT_EQ(check_search_state(), "");
}

TEST_F(SearchExampleTest, VariableFlippedIntoGoodnessJoinsAtANeighboursFlip) {
    // Soft (x1) of 5, (-x1) of 1, (x2 v x3 v x1) of 1, (x2 v -x3) of 3, all
    // variables 1: nothing is good.
    ASSERT_NO_FATAL_FAILURE(start("p wcnf 3 4 10\n5 1 0\n1 -1 0\n1 2 3 1 0\n3 2 -3 0\n", {1, 1, 1}));
    ASSERT_EQ(goodvars(), ints{});
    flip(1);
    // x1 is good now (sscore 4), but a flip never adds its own variable.
    EXPECT_EQ(sscore[1], 4);
    EXPECT_EQ(goodvars(), ints{});
    EXPECT_EQ(conf_change[1], 0);
    EXPECT_EQ(check_search_state(), "");
    flip(2);
    // The flip of its neighbour x2 leaves x1's scores alone, and still x1
    // joins: after x3, which the flip made good (sscore 2), in x2's
    // neighbour order (3, 1).
    EXPECT_EQ(sscore[1], 4);
    EXPECT_EQ(hscore[3], 0);
    EXPECT_EQ(sscore[3], 2);
    EXPECT_EQ(goodvars(), (ints{3, 1}));
    EXPECT_EQ(sscore[2], 3);
    EXPECT_EQ(already_in_goodvar_stack[2], 0);
    EXPECT_EQ(check_search_state(), "");
}

TEST_F(SearchExampleTest, VariableWithoutOccurrences) {
    ASSERT_NO_FATAL_FAILURE(start("p wcnf 3 1 10\n10 1 2 0\n", {0, 0, 1}));
    ASSERT_EQ(goodvars(), (ints{1, 2}));
    flip(3);
    EXPECT_EQ(cur_soln[3], 0);
    EXPECT_EQ(hscore[3], 0);
    EXPECT_EQ(sscore[3], 0);
    EXPECT_EQ(hard_cscc[3], 0);
    EXPECT_EQ(conf_change[3], 0);
    EXPECT_EQ(goodvars(), (ints{1, 2}));
    EXPECT_EQ(check_search_state(), "");
}

TEST_F(SearchExampleTest, EmptyClauseStaysFalsified) {
    ASSERT_NO_FATAL_FAILURE(start("p wcnf 2 3 10\n10 0\n7 0\n10 1 2 0\n", {0, 0}));
    EXPECT_EQ(hard_unsat(), (ints{0, 2}));
    EXPECT_EQ(soft_unsat(), (ints{1}));
    flip(1);
    flip(2);
    flip(1);
    EXPECT_EQ(hard_unsat(), (ints{0}));
    EXPECT_EQ(soft_unsat(), (ints{1}));
    EXPECT_EQ(hard_unsat_nb, 1);
    EXPECT_EQ(soft_unsat_weight, 7);
    inc_hclause_weights();
    EXPECT_EQ(clause_weight[0], 2);
    EXPECT_EQ(heavy(), (ints{0}));
    EXPECT_EQ(check_search_state(), "");
}

// ------------------------------------------------------------- weighting

struct weighting_case {
    int probtype, num_vars, threshold;
    float smooth, pacprob;
};

class WeightingParameterTest : public testing::TestWithParam<weighting_case> {};

TEST_P(WeightingParameterTest, ChosenByKindAndSize) {
    const weighting_case& k = GetParam();
    probtype = k.probtype;
    num_vars = k.num_vars;
    set_weighting_parameters();
    EXPECT_EQ(large_clause_count_threshold, k.threshold);
    EXPECT_EQ(smooth_probability, k.smooth);
    EXPECT_EQ(pacprob, k.pacprob);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WeightingParameterTest,
    testing::Values(weighting_case{3, 0, 5, 0.01f, 0.01f}, weighting_case{3, 500, 5, 0.01f, 0.01f},
                    weighting_case{3, 501, 5, 0.01f, 0.005f}, weighting_case{3, 1000, 5, 0.01f, 0.005f},
                    weighting_case{3, 1001, 10, 0.0001f, 0.01f}, weighting_case{3, 5000, 10, 0.0001f, 0.01f},
                    weighting_case{3, 5001, 10, 0.001f, 0.01f}, weighting_case{3, 30000, 10, 0.001f, 0.01f},
                    weighting_case{3, 30001, 10, 0.00001f, 0.01f}, weighting_case{4, 400, 10, 0.0001f, 0.01f},
                    weighting_case{1, 400, 10, 0.0001f, 0.01f}, weighting_case{2, 100000, 10, 0.0001f, 0.01f}));

// Hard unit clauses (x1), (x2), (x3) satisfied by x = 1 1 1, with weights
// raised by hand; the list of heavy clauses holds them in the given order.
void make_heavy(const ints& clauses, const std::vector<long long>& weights) {
    large_weight_clauses_count = 0;
    for (size_t i = 0; i < clauses.size(); ++i) {
        const int c = clauses[i];
        clause_weight[c] = weights[i];
        large_weight_clauses[large_weight_clauses_count++] = c;
    }
}

TEST_F(SearchExampleTest, SmoothingRemovalInSlotZeroRevisitsTheSlot) {
    ASSERT_NO_FATAL_FAILURE(start("p wcnf 3 3 10\n10 1 0\n10 2 0\n10 3 0\n", {1, 1, 1}));
    make_heavy({0, 1, 2}, {2, 3, 3});
    hscore[1] = -2;
    hscore[2] = -3;
    hscore[3] = -3;
    ASSERT_EQ(check_search_state(), "");
    smooth_hclause_weights();
    EXPECT_EQ(heavy(), (ints{2, 1}));
    EXPECT_EQ(clause_weight[0], 1);
    EXPECT_EQ(clause_weight[1], 2);
    EXPECT_EQ(clause_weight[2], 2);
    EXPECT_EQ(hscore[1], -1);
    EXPECT_EQ(hscore[2], -2);
    EXPECT_EQ(hscore[3], -2);
    EXPECT_EQ(check_search_state(), "");
    smooth_hclause_weights();
    EXPECT_EQ(heavy(), ints{});
    EXPECT_EQ(check_search_state(), "");
}

TEST_F(SearchExampleTest, SmoothingLastEntryRemovalEndsThePass) {
    ASSERT_NO_FATAL_FAILURE(start("p wcnf 3 3 10\n10 1 0\n10 2 0\n10 3 0\n", {1, 1, 1}));
    make_heavy({0, 1, 2}, {3, 3, 2});
    hscore[1] = -3;
    hscore[2] = -3;
    hscore[3] = -2;
    ASSERT_EQ(check_search_state(), "");
    smooth_hclause_weights();
    EXPECT_EQ(heavy(), (ints{0, 1}));
    EXPECT_EQ(clause_weight[2], 1);
    EXPECT_EQ(check_search_state(), "");
}

TEST_F(SearchExampleTest, SmoothingSkipsFalsifiedHeavyClause) {
    ASSERT_NO_FATAL_FAILURE(start("p wcnf 2 3 10\n10 1 0\n10 2 0\n10 -1 -2 0\n", {0, 1}));
    // Clause 0 (x1) falsified with weight 3, clause 1 (x2) satisfied by x2
    // alone with weight 2, clause 2 satisfied by -x1 alone.
    make_heavy({0, 1}, {3, 2});
    hscore[1] = 3 - 1;
    hscore[2] = -2;
    ASSERT_EQ(check_search_state(), "");
    smooth_hclause_weights();
    EXPECT_EQ(clause_weight[0], 3);
    EXPECT_EQ(clause_weight[1], 1);
    EXPECT_EQ(heavy(), (ints{0}));
    EXPECT_EQ(hscore[1], 2);
    EXPECT_EQ(hscore[2], -1);
    EXPECT_EQ(check_search_state(), "");
    inc_hclause_weights();
    EXPECT_EQ(clause_weight[0], 4);
    EXPECT_EQ(heavy(), (ints{0}));
    EXPECT_EQ(hscore[1], 3);
    EXPECT_EQ(check_search_state(), "");
}

TEST_F(SearchExampleTest, IncreaseRaisesEachFalsifiedHardClauseOnce) {
    ASSERT_NO_FATAL_FAILURE(start("p wcnf 3 4 10\n10 1 2 0\n5 1 0\n10 1 3 0\n10 -2 3 0\n", {0, 0, 0}));
    ASSERT_EQ(hard_unsat(), (ints{0, 2}));
    inc_hclause_weights();
    EXPECT_EQ(clause_weight[0], 2);
    EXPECT_EQ(clause_weight[2], 2);
    EXPECT_EQ(clause_weight[3], 1);
    EXPECT_EQ(clause_weight[1], 5);
    EXPECT_EQ(heavy(), (ints{0, 2}));
    EXPECT_EQ(hscore[1], 4);
    inc_hclause_weights();
    EXPECT_EQ(heavy(), (ints{0, 2})) << "appended once, at weight 2";
    EXPECT_EQ(check_search_state(), "");
    flip(2);  // satisfies clause 0 alone; clause 2 stays falsified
    smooth_hclause_weights();
    EXPECT_EQ(clause_weight[0], 2);
    EXPECT_EQ(heavy(), (ints{0, 2}));
    smooth_hclause_weights();
    EXPECT_EQ(clause_weight[0], 1);
    EXPECT_EQ(heavy(), (ints{2}));
    EXPECT_EQ(check_search_state(), "");
}

TEST_F(SearchExampleTest, IncreaseWithoutFalsifiedHardClauseChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(start("p wcnf 2 2 10\n10 1 0\n3 2 0\n", {1, 0}));
    const ints goods = goodvars();
    const long long h1 = hscore[1], h2 = hscore[2];
    inc_hclause_weights();
    EXPECT_EQ(clause_weight[0], 1);
    EXPECT_EQ(heavy(), ints{});
    EXPECT_EQ(hscore[1], h1);
    EXPECT_EQ(hscore[2], h2);
    EXPECT_EQ(goodvars(), goods);
    smooth_hclause_weights();
    EXPECT_EQ(check_search_state(), "");
}

// Hard (x1) of weight 2 satisfied by x1 alone, hard (-x1 v x2) of weight 4
// falsified: hscore[1] = -2 + 4 = 2, hscore[2] = 4. x1 is good but not on
// goodvar_stack (as after its own flip).
void heavy_push_state() {
    ASSERT_TRUE(load_instance("p wcnf 2 2 10\n10 1 0\n10 -1 2 0\n"));
    ASSERT_NO_FATAL_FAILURE(init_with_assignment({1, 0}));
    make_heavy({0, 1}, {2, 4});
    hscore[1] = 2;
    hscore[2] = 4;
    goodvar_stack_fill_pointer = 0;
    already_in_goodvar_stack[1] = 0;
    goodvar_stack[goodvar_stack_fill_pointer++] = 2;
    already_in_goodvar_stack[2] = 1;
    ASSERT_EQ(check_search_state(), "");
}

TEST_F(SearchExampleTest, SmoothingPushesAnyNewlyPositiveVariable) {
    ASSERT_NO_FATAL_FAILURE(heavy_push_state());
    smooth_hclause_weights();
    EXPECT_EQ(hscore[1], 3);
    EXPECT_EQ(clause_weight[1], 4) << "falsified: skipped";
    EXPECT_EQ(goodvars(), (ints{2, 1}));
    EXPECT_EQ(already_in_goodvar_stack[1], 1);
    EXPECT_EQ(check_search_state(), "");
}

TEST_F(SearchExampleTest, IncreasePushesOnlyAtOne) {
    ASSERT_NO_FATAL_FAILURE(heavy_push_state());
    inc_hclause_weights();
    EXPECT_EQ(hscore[1], 3);
    EXPECT_EQ(hscore[2], 5);
    EXPECT_EQ(goodvars(), (ints{2}));
    EXPECT_EQ(already_in_goodvar_stack[1], 0);
    EXPECT_EQ(check_search_state(), "");
}

TEST_F(SearchExampleTest, IncreasePushAtZeroNeedsPositiveSscore) {
    // Hard (x3) and (x4), each satisfied by its variable alone, made heavy
    // (weight 2); hard (-x3 v x2) and (-x4 v x2) falsified; soft (-x4) of
    // weight 6 falsified. So hscore[3] = hscore[4] = -2 + 1 = -1, sscore[3] = 0,
    // sscore[4] = 6, hscore[2] = 2; the candidate stack is emptied by hand.
    ASSERT_NO_FATAL_FAILURE(start("p wcnf 4 5 10\n10 3 0\n10 -3 2 0\n10 4 0\n10 -4 2 0\n6 -4 0\n", {1, 0, 1, 1}));
    goodvar_stack_fill_pointer = 0;
    for (int v = 1; v <= 4; ++v) already_in_goodvar_stack[v] = 0;
    make_heavy({0, 2}, {2, 2});
    hscore[3] = -1;
    hscore[4] = -1;
    rebuild_selection_sets();
    ASSERT_EQ(check_search_state(), "");
    inc_hclause_weights();
    EXPECT_EQ(hscore[3], 0);
    EXPECT_EQ(hscore[4], 0);
    EXPECT_EQ(hscore[2], 4);
    EXPECT_EQ(already_in_goodvar_stack[3], 0) << "hscore 0 and sscore 0";
    EXPECT_EQ(already_in_goodvar_stack[4], 1) << "hscore 0 and sscore 6";
    EXPECT_EQ(already_in_goodvar_stack[2], 0) << "hscore went 2 -> 3 -> 4, never 1";
    EXPECT_EQ(check_search_state(), "");
}

TEST_F(SearchExampleTest, UpdateAtThresholdIncreasesWithOneDraw) {
    ASSERT_NO_FATAL_FAILURE(
        start("p wcnf 6 6 10\n10 1 0\n10 2 0\n10 3 0\n10 4 0\n10 5 0\n10 6 0\n", {1, 1, 1, 1, 1, 0}));
    make_heavy({0, 1, 2, 3, 4}, {2, 2, 2, 2, 2});
    for (int v = 1; v <= 5; ++v) hscore[v] = -2;
    ASSERT_EQ(check_search_state(), "");
    large_clause_count_threshold = 5;
    smooth_probability = 1.0f;  // above every draw
    EXPECT_EQ(rand_calls(3, [] { update_hclause_weights(); }), 1);
    EXPECT_EQ(clause_weight[5], 2) << "count == threshold: an increase";
    EXPECT_EQ(large_weight_clauses_count, 6);
    EXPECT_EQ(check_search_state(), "");
    EXPECT_EQ(rand_calls(3, [] { update_hclause_weights(); }), 1);
    EXPECT_EQ(clause_weight[5], 2) << "count above threshold: a smoothing";
    EXPECT_EQ(clause_weight[0], 1);
    EXPECT_EQ(heavy(), (ints{5}));
    EXPECT_EQ(check_search_state(), "");
}

TEST_F(SearchExampleTest, UpdateSmoothsOnlyWhenTheDrawIsBelow) {
    ASSERT_NO_FATAL_FAILURE(start("p wcnf 3 3 10\n10 1 0\n10 2 0\n10 3 0\n", {1, 1, 0}));
    make_heavy({0, 1}, {2, 2});
    hscore[1] = hscore[2] = -2;
    ASSERT_EQ(check_search_state(), "");
    large_clause_count_threshold = 1;
    smooth_probability = 0.5f;
    const unsigned high = find_seed([] { return !(0.5f > probability_draw()); });
    const unsigned low = find_seed([] { return 0.5f > probability_draw(); });
    ASSERT_NE(high, 0u);
    ASSERT_NE(low, 0u);
    seed_random(high);
    update_hclause_weights();
    EXPECT_EQ(clause_weight[2], 2);
    EXPECT_EQ(clause_weight[0], 2);
    seed_random(low);
    update_hclause_weights();
    EXPECT_EQ(clause_weight[2], 2);
    EXPECT_EQ(clause_weight[0], 1);
    EXPECT_EQ(check_search_state(), "");
}

}  // namespace

namespace {

TEST_F(SearchExampleTest, HardCsccSetOnlyWhenHardClauseChangesState) {
    // Hard (x1 v x2), soft (x1 v x3) of 2, hard (x1 v x4) satisfied by x4.
    ASSERT_NO_FATAL_FAILURE(start("p wcnf 4 3 10\n10 1 2 0\n2 1 3 0\n10 1 4 0\n", {0, 0, 0, 1}));
    for (int v = 1; v <= 4; ++v) hard_cscc[v] = 0;
    flip(1);  // clause 0 turns satisfied; clause 1 is soft; clause 2 gains a second
    EXPECT_EQ(hard_cscc[1], 0);
    EXPECT_EQ(hard_cscc[2], 1);
    EXPECT_EQ(hard_cscc[3], 0);
    EXPECT_EQ(hard_cscc[4], 0);
    for (int v = 1; v <= 4; ++v) hard_cscc[v] = 0;
    flip(1);  // clause 0 turns falsified again
    EXPECT_EQ(hard_cscc[2], 1);
    EXPECT_EQ(hard_cscc[3], 0);
    EXPECT_EQ(hard_cscc[4], 0);
    EXPECT_EQ(conf_change[1], 0);
    for (int v = 2; v <= 4; ++v) EXPECT_EQ(conf_change[v], 1);
    EXPECT_EQ(check_search_state(), "");
}

}  // namespace
