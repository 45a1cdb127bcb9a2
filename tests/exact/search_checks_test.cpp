// The checked build's checks of the search, on a small formula: they hold
// for what a sound search does and each says what failed for a fault of
// its kind (a bound the rewrites do not keep, a cost claimed wrong, a
// solution off the assumptions, a core that is none).
#include <gtest/gtest.h>

#include "objective.h"
#include "sat_oracle.h"
#include "search_checks.h"

namespace keystone {
namespace {

// x1 v x2 hard; soft x1 (weight 3), x2 (weight 2), x3 (weight 1):
// -x1 v -x2 makes {x1, x2} a core.
struct Small {
    Instance inst;
    SatOracle oracle{3, nullptr};
    Objective objective;
    Small() {
        inst.num_vars = inst.used_vars = 3;
        inst.hard = {{1, 2}, {-1, -2}};
        inst.soft = {SoftClause{3, {1}}, SoftClause{2, {2}}, SoftClause{1, {3}}};
        oracle.keep_clauses(1000);
        for (const Clause& c : inst.hard) oracle.add_clause(c);
        objective.add_term(1, 3);
        objective.add_term(2, 2);
        objective.add_term(3, 1);
    }
};

TEST(SearchChecks, HoldForASoundRewriteAndModel) {
    Small s;
    SearchChecks checks(s.oracle, s.inst, s.objective, {});
    EXPECT_EQ(checks.core({1, 2}, {}), "");
    s.objective.relax({1, 2}, s.oracle);
    ASSERT_EQ(s.oracle.solve({3}), SatResult::sat);
    EXPECT_EQ(checks.model(s.objective), "");
    Assignment values = s.oracle.model(3);
    EXPECT_EQ(checks.solution(values, *s.inst.cost_of(values), s.objective), "");
}

TEST(SearchChecks, SayWhatFailed) {
    Small s;
    SearchChecks checks(s.oracle, s.inst, s.objective, {3});
    EXPECT_NE(checks.core({1, 3}, {}).find("does not refute the core 1 3"), std::string::npos);
    Objective raised = s.objective;
    raised.raise_lower_bound(1);  // a bound no core proved
    ASSERT_EQ(s.oracle.solve({1, 3}), SatResult::sat);
    EXPECT_NE(checks.model(raised).find("changed the cost of a model"), std::string::npos);
    Assignment values = s.oracle.model(3);  // x1, x3 true: costs 2
    EXPECT_NE(checks.solution(values, 1, s.objective).find("costs 2"), std::string::npos);
    Objective high(5);
    EXPECT_NE(checks.solution(values, 2, high).find("below the lower bound"), std::string::npos);
    values[3] = 0;  // off the assumption 3 (and now costs 3)
    EXPECT_NE(checks.solution(values, 3, s.objective).find("assumption 3"), std::string::npos);
    values[2] = 1;  // both x1 and x2
    EXPECT_NE(checks.solution(values, 3, s.objective).find("hard clause"), std::string::npos);
}

TEST(SearchChecks, CoresOfFormulasTooLargeToKeepAreNotChecked) {
    Small s;
    SatOracle big(3, nullptr);
    big.keep_clauses(1);
    big.add_clause({1, 2});
    EXPECT_EQ(big.kept_clauses(), nullptr);
    SearchChecks checks(big, s.inst, s.objective, {});
    EXPECT_EQ(checks.core({1, 3}, {}), "");
}

}  // namespace
}  // namespace keystone
