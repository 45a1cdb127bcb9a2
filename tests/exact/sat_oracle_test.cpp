// The SAT oracle's counts of conflicts and of stop checks: they are what
// the search measures its work by, so they must grow with the solver's
// work, respect the conflict limit of a call, add up over calls, and come
// out the same on every run.
#include <gtest/gtest.h>

#include <utility>

#include "instance.h"
#include "sat_oracle.h"
#include "support.h"

namespace {

// Loads the hard clauses of a fixture (the pigeonhole formula: refuting it
// takes a few hundred conflicts).
void load(keystone::SatOracle& oracle, const keystone::Instance& inst) {
    for (const keystone::SoftClause& s : inst.soft) oracle.add_clause(s.lits);
}

keystone::Instance pigeonhole() {
    keystone::ReadOutcome read = keystone::read_instance_file(keystone_test::fixture_path("ph5.cnf"));
    EXPECT_TRUE(read.instance) << read.error;
    return read.instance ? *read.instance : keystone::Instance{};
}

TEST(SatOracleConflicts, NoneWithoutSearch) {
    keystone::SatOracle oracle(2, nullptr);
    oracle.add_clause({1, 2});
    EXPECT_EQ(oracle.solve({}), keystone::SatResult::sat);
    EXPECT_EQ(oracle.solve({-1}), keystone::SatResult::sat);
    EXPECT_EQ(oracle.conflicts(), 0u);
}

TEST(SatOracleConflicts, CountsARefutationAndStopsAtTheLimit) {
    keystone::Instance inst = pigeonhole();
    keystone::SatOracle limited(inst.num_vars, nullptr);
    load(limited, inst);
    EXPECT_EQ(limited.solve({}, 10), keystone::SatResult::unknown);
    EXPECT_GE(limited.conflicts(), 5u);
    EXPECT_LE(limited.conflicts(), 11u);
    // The next call goes on from there and adds its own.
    std::uint64_t after_first = limited.conflicts();
    EXPECT_EQ(limited.solve({}), keystone::SatResult::unsat);
    EXPECT_GT(limited.conflicts(), after_first + 10);

    // An unlimited refutation from scratch: the same solver work each time,
    // in both measures.
    auto refute = [&inst] {
        keystone::SatOracle oracle(inst.num_vars, nullptr);
        load(oracle, inst);
        EXPECT_EQ(oracle.solve({}), keystone::SatResult::unsat);
        return std::make_pair(oracle.conflicts(), oracle.ticks());
    };
    auto once = refute();
    EXPECT_GT(once.first, 20u);
    EXPECT_GT(once.second, 0u);
    EXPECT_EQ(refute(), once);
}

}  // namespace

namespace {

// A decision limit counts the decisions beyond the assumptions: a
// refutation by propagation from the assumptions is found within a limit of
// one, a model needs a decision for every variable left free, and the limit
// holds for one call only.
TEST(SatOracleDecisions, ALimitCutsTheSearchBeyondTheAssumptions) {
    keystone::SatOracle oracle(13, nullptr);
    // Five pairs of which one must hold, none implying the other: with 1
    // assumed, the nine other variables of the pairs each need a decision.
    for (int v = 1; v <= 10; v += 2) oracle.add_clause({v, v + 1});
    // 11 -> 12 -> -13.
    oracle.add_clause({-11, 12});
    oracle.add_clause({-12, -13});
    ASSERT_EQ(oracle.solve({11, 13}, -1, 1), keystone::SatResult::unsat);
    EXPECT_TRUE(oracle.failed(11));
    EXPECT_TRUE(oracle.failed(13));
    EXPECT_EQ(oracle.solve({1, 11}, -1, 5), keystone::SatResult::unknown);
    EXPECT_EQ(oracle.solve({1, 11}), keystone::SatResult::sat);
    EXPECT_EQ(oracle.solve({1, 11}, -1, 5), keystone::SatResult::unknown);
    EXPECT_EQ(oracle.solve({1, 11}, -1, 20), keystone::SatResult::sat);
}

}  // namespace
