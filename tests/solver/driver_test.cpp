// The driver's helpers: run parameters from the instance size, the step
// loop's record of the best feasible assignment, the result line, the
// literal line, the check of the record and the CPU clock.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "random_source.h"
#include "state.h"
#include "state_checker.h"
#include "test_support.h"

using namespace quern;

namespace {

// One row of the table: the two counts fed to set_run_parameters() and the globals expected to
// come out of it.
struct run_parameter_case {
    int vars, clauses;
    unsigned max_flips;
    int threshold;
    float rdprob;
};

// googletest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// struct; without it a failing row would be shown as raw bytes.
void PrintTo(const run_parameter_case& k, std::ostream* os) {
    *os << k.vars << " variables, " << k.clauses << " clauses";
}

class RunParameterTest : public testing::TestWithParam<run_parameter_case> {};

// The counts are written straight into the globals with no instance loaded, so this covers only
// what follows from the two numbers.
TEST_P(RunParameterTest, DerivedFromCounts) {
    const run_parameter_case& k = GetParam();
    num_vars = k.vars;
    num_clauses = k.clauses;
    set_run_parameters();
    EXPECT_EQ(max_flips, k.max_flips);
    EXPECT_EQ(hd_count_threshold, k.threshold);
    EXPECT_EQ(rdprob, k.rdprob);
    // Expected to be the same for every row, whatever the counts. The f suffix matters: a float
    // 0.1 does not compare equal to the double 0.1.
    EXPECT_EQ(prob, 0.1f);
}

// The rows sit on the edges. Flips are 500 per variable up to 500000: 999 gives 499500, while 1000
// and 5000000 both give 500000. rdprob becomes 0.6 at 1.5 clauses per variable: with 200
// variables, 300 clauses reach it and 299 do not. No variables also gives 0.6. The threshold is 6
// at exactly 595 variables and 0 at the neighbours 594 and 596.
INSTANTIATE_TEST_SUITE_P(
    Table, RunParameterTest,
    testing::Values(run_parameter_case{999, 0, 499500u, 0, 0.0f}, run_parameter_case{1000, 1500, 500000u, 0, 0.6f},
                    run_parameter_case{2000, 10, 500000u, 0, 0.0f},
                    run_parameter_case{5000000, 7500000, 500000u, 0, 0.6f}, run_parameter_case{1, 1, 500u, 0, 0.0f},
                    run_parameter_case{0, 0, 0u, 0, 0.6f}, run_parameter_case{0, 5, 0u, 0, 0.6f},
                    run_parameter_case{595, 893, 297500u, 6, 0.6f}, run_parameter_case{594, 10, 297000u, 0, 0.0f},
                    run_parameter_case{596, 10, 298000u, 0, 0.0f}, run_parameter_case{200, 300, 100000u, 0, 0.6f},
                    run_parameter_case{200, 299, 100000u, 0, 0.0f}, run_parameter_case{3, 2147483647, 1500u, 0, 0.6f}));

class DriverTest : public testing::Test {
protected:
    // Loading comes first because the parameters are derived from the counts it sets. values[0]
    // belongs to variable 1. A failed ASSERT leaves only this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void start(const char* text, const std::vector<int>& values) {
        ASSERT_TRUE(load_instance(text));
        set_run_parameters();
        set_weighting_parameters();
        ASSERT_NO_FATAL_FAILURE(init_with_assignment(values));
    }
};

TEST_F(DriverTest, OptimalStartIsRecordedInStepOneWithoutFlip) {
    ASSERT_NO_FATAL_FAILURE(start("p wcnf 2 2 10\n3 1 0\n10 -2 0\n", {1, 0}));
    // 1 0 satisfies both clauses, so cost 0 is recorded in step 1 and the search ends there, with
    // both time stamps still 0.
    local_search(1000);
    EXPECT_EQ(step, 1u);
    EXPECT_EQ(best_soln_feasible, 1);
    EXPECT_EQ(opt_unsat_weight, 0);
    EXPECT_EQ(best_soln[1], 1);
    EXPECT_EQ(best_soln[2], 0);
    EXPECT_EQ(time_stamp[1], 0);
    EXPECT_EQ(time_stamp[2], 0);
    EXPECT_EQ(cur_soln[1], 1);
}

TEST_F(DriverTest, BoundOfOneOrZeroMakesNoStep) {
    for (unsigned bound : {0u, 1u}) {
        ASSERT_NO_FATAL_FAILURE(start("p wcnf 2 2 10\n3 1 0\n10 -2 0\n", {1, 0}));
        // A leftover value, to show that the search resets the counter to 1 even when it makes no
        // step.
        step = 77;
        local_search(bound);
        EXPECT_EQ(step, 1u);
        EXPECT_EQ(best_soln_feasible, 0) << "bound " << bound;
        // With nothing recorded the value is still the initial one, the soft weights' sum plus
        // one: 3 + 1.
        EXPECT_EQ(opt_unsat_weight, 4);
        free_memory();
    }
}

TEST_F(DriverTest, EqualCostNeverReplacesTheRecord) {
    // Soft (x1) 3 and soft (x2) 3: at x = 0 1 the cost is 3 and feasible.
    const char* text = "p wcnf 2 2 10\n3 1 0\n3 2 0\n";
    ASSERT_NO_FATAL_FAILURE(start(text, {0, 1}));
    best_soln_feasible = 1;
    opt_unsat_weight = 3;
    best_soln[1] = 1;
    best_soln[2] = 0;
    local_search(2);  // exactly one step: the record test, then one flip
    EXPECT_EQ(step, 2u);
    EXPECT_EQ(best_soln[1], 1);
    EXPECT_EQ(best_soln[2], 0);
    EXPECT_EQ(opt_unsat_weight, 3);
    // The start 0 1 sums to 1, so flipping either variable gives 0 or 2.
    EXPECT_NE(cur_soln[1] + cur_soln[2], 1) << "one variable was flipped";

    // The flip moved away from 0 1, so the same start is set up again.
    ASSERT_NO_FATAL_FAILURE(init_with_assignment({0, 1}));
    opt_unsat_weight = 4;  // a dearer record is replaced
    local_search(2);
    EXPECT_EQ(best_soln[1], 0);
    EXPECT_EQ(best_soln[2], 1);
    EXPECT_EQ(opt_unsat_weight, 3);
}

TEST_F(DriverTest, FirstFeasibleIsRecordedWhateverItsCost) {
    // Soft (x1) of 5 falsified, hard (-x1) satisfied: cost 5, not below a
    // (hand-set) record value of 5, but nothing is recorded yet, so it is taken.
    ASSERT_NO_FATAL_FAILURE(start("p wcnf 1 2 10\n5 1 0\n10 -1 0\n", {0}));
    ASSERT_EQ(opt_unsat_weight, 6);
    opt_unsat_weight = 5;  // equal to the cost, but nothing recorded yet
    local_search(2);
    EXPECT_EQ(best_soln_feasible, 1);
    EXPECT_EQ(opt_unsat_weight, 5);
}

TEST_F(DriverTest, RunsToTheBoundWithExactStepCount) {
    // Hard x1 and hard -x1: never feasible; the try makes bound - 1 flips.
    ASSERT_NO_FATAL_FAILURE(start("p wcnf 2 3 10\n10 1 0\n10 -1 0\n1 2 0\n", {0, 0}));
    // Steps count from 1 and stop at the bound: flips happen in steps 1 to 49, and the counter is
    // left at 50.
    local_search(50);
    EXPECT_EQ(step, 50u);
    EXPECT_EQ(best_soln_feasible, 0);
    for (int v = 1; v <= 2; ++v) EXPECT_LT(time_stamp[v], 50);
    EXPECT_EQ(check_search_state(), "");
}

TEST_F(DriverTest, RecordCarriesOverToTheNextTry) {
    // The hard clause forbids x1 and x2 together, so one soft clause of 2 must be lost. The start
    // 1 0 0 is already feasible at cost 2, which guarantees a record.
    ASSERT_NO_FATAL_FAILURE(start("p wcnf 3 3 10\n2 1 0\n2 2 0\n10 -1 -2 0\n", {1, 0, 0}));
    local_search(10);
    ASSERT_EQ(best_soln_feasible, 1);
    const long long cost = opt_unsat_weight;
    // Copied out before init() so that the comparison does not read the same array twice. Entries
    // start at index 1.
    const std::vector<int> soln(best_soln + 1, best_soln + 4);
    seed_random(99);
    init();
    EXPECT_EQ(best_soln_feasible, 1);
    EXPECT_EQ(opt_unsat_weight, cost);
    EXPECT_EQ(std::vector<int>(best_soln + 1, best_soln + 4), soln);
}

TEST_F(DriverTest, ResultLineBeforeAndAfterARecord) {
    ASSERT_TRUE(load_instance("p wcnf 5 2 40\n40 1 2 0\n12 3 0\n"));
    // Before a record the cost field is the top weight plus one, 40 + 1, followed by a zero for
    // each variable.
    EXPECT_EQ(captured_output([] { print_result_line(1); }), "1 0 41 00000\n");
    best_soln_feasible = 1;
    opt_unsat_weight = 12;
    best_soln[2] = best_soln[3] = best_soln[5] = 1;
    EXPECT_EQ(captured_output([] { print_result_line(3); }), "3 0 12 01101\n");
}

// The largest signed 64-bit top plus one needs an unsigned range, while -5 + 1 must still print as
// -4, so one plain 64-bit type cannot serve both.
TEST_F(DriverTest, ResultLineCostFieldIsTopPlusOneAtFullWidth) {
    ASSERT_TRUE(load_instance("p wcnf 2 1 9223372036854775807\n3 1 0\n"));
    EXPECT_EQ(captured_output([] { print_result_line(2); }), "2 0 9223372036854775808 00\n");
    free_memory();
    ASSERT_TRUE(load_instance("p wcnf 2 1\n3 1 0\n"));  // no top weight: -1 + 1
    EXPECT_EQ(captured_output([] { print_result_line(1); }), "1 0 0 00\n");
    free_memory();
    ASSERT_TRUE(load_instance("p wcnf 1 1 -5\n3 1 0\n"));
    EXPECT_EQ(captured_output([] { print_result_line(1); }), "1 0 -4 0\n");
}

TEST_F(DriverTest, ResultLineWithoutVariables) {
    ASSERT_TRUE(load_instance("p cnf 0 0\n"));
    // The space before the assignment is printed even when no digits follow.
    EXPECT_EQ(captured_output([] { print_result_line(1); }), "1 0 0 \n");
}

TEST_F(DriverTest, ResultLineOfManyVariables) {
    ASSERT_TRUE(load_instance("p cnf 10000 1\n1 0\n"));
    best_soln_feasible = 1;
    opt_unsat_weight = 0;
    best_soln[10000] = 1;
    best_soln[4096] = 7;  // any nonzero entry prints as 1
    std::string expected = "1 0 0 " + std::string(10000, '0') + "\n";
    // The prefix "1 0 0 " takes 6 characters, so variable v stands at index 6 + v - 1.
    expected[6 + 9999] = '1';
    expected[6 + 4095] = '1';
    EXPECT_EQ(captured_output([] { print_result_line(1); }), expected);
}

TEST_F(DriverTest, BestSolutionLine) {
    ASSERT_TRUE(load_instance("p cnf 3 1\n1 -2 3 0\n"));
    EXPECT_EQ(captured_output([] { print_best_solution(); }), "");
    best_soln_feasible = 1;
    best_soln[1] = 1;
    best_soln[3] = 1;
    // A variable at 0 is printed as its negative literal, and no closing 0 follows.
    EXPECT_EQ(captured_output([] { print_best_solution(); }), "v 1 -2 3\n");
}

TEST_F(DriverTest, VerifyAcceptsAGoodRecord) {
    ASSERT_TRUE(load_instance("p wcnf 3 3 10\n10 1 2 0\n4 -1 0\n5 3 0\n"));
    best_soln[1] = 1;
    // At 1 0 0 both soft clauses are falsified: 4 + 5 = 9.
    opt_unsat_weight = 9;
    // Starts at a value that is neither verdict, so a call that never ran would show.
    int result = -1;
    EXPECT_EQ(captured_output([&] { result = verify_sol(); }), "");
    EXPECT_EQ(result, 1);
}

TEST_F(DriverTest, VerifyReportsOnlyTheFirstFalsifiedHardClause) {
    // Clauses are numbered from 0. At 1 0 1 hard clauses 2 and 3 are both falsified, but only 2 is
    // printed: its literals, then the values of their variables.
    ASSERT_TRUE(load_instance("p wcnf 3 4 10\n10 1 0\n4 3 0\n10 -1 2 -3 0\n10 2 0\n"));
    best_soln[1] = 1;
    best_soln[3] = 1;
    // The true cost, as x3 satisfies the only soft clause, so the hard clause alone causes the
    // rejection.
    opt_unsat_weight = 0;
    int result = -1;
    EXPECT_EQ(captured_output([&] { result = verify_sol(); }),
              "c Error: hard clause 2 is not satisfied\nc -1 2 -3 \nc 1 0 1 \n");
    EXPECT_EQ(result, 0);
}

TEST_F(DriverTest, VerifyReportsAWrongCostWithoutLineEnd) {
    ASSERT_TRUE(load_instance("p wcnf 2 3 10\n10 1 2 0\n4 -1 0\n3 -2 0\n"));
    best_soln[1] = 1;
    best_soln[2] = 1;
    // 1 1 falsifies both soft clauses, 4 + 3 = 7, so 5 is wrong.
    opt_unsat_weight = 5;
    int result = -1;
    EXPECT_EQ(captured_output([&] { result = verify_sol(); }), "c Error: find opt=5, but verified opt=7");
    EXPECT_EQ(result, 0);
}

TEST_F(DriverTest, VerifyOnAnInstanceWithoutClauses) {
    ASSERT_TRUE(load_instance("p cnf 2 0\n"));
    int result = -1;
    // After loading, the value is the empty soft sum plus one, which differs from the verified 0
    // until it is set by hand.
    EXPECT_EQ(captured_output([&] { result = verify_sol(); }), "c Error: find opt=1, but verified opt=0");
    EXPECT_EQ(result, 0);
    opt_unsat_weight = 0;
    EXPECT_EQ(captured_output([&] { result = verify_sol(); }), "");
    EXPECT_EQ(result, 1);
}

TEST_F(DriverTest, RuntimeIsNonNegative) {
    ASSERT_TRUE(load_instance("p cnf 1 1\n1 0\n"));
    const double t = get_runtime();
    EXPECT_GE(t, 0.0);
    // Not strictly greater, since two close readings of a coarse clock may be equal.
    EXPECT_GE(get_runtime(), t);
}

}  // namespace
