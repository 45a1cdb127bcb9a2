// The totalizer's promise, checked by brute force over every input
// assignment: with the inputs fixed, "output k is false" is satisfiable
// exactly when fewer than k inputs are true. Checked after building with a
// small bound and again after each extension.
#include <gtest/gtest.h>

#include "sat_oracle.h"
#include "totalizer.h"

namespace keystone {
namespace {

void expect_counts(SatOracle& oracle, const std::vector<int>& inputs, const Totalizer& t) {
    const int n = int(inputs.size());
    for (unsigned mask = 0; mask < (1u << n); ++mask) {
        std::vector<int> fixed;
        int count = 0;
        for (int i = 0; i < n; ++i) {
            bool on = (mask >> i) & 1u;
            count += on;
            fixed.push_back(on ? inputs[size_t(i)] : -inputs[size_t(i)]);
        }
        for (int k = 1; k <= t.bound(); ++k) {
            std::vector<int> assumptions = fixed;
            assumptions.push_back(-t.output(k));
            SatResult r = oracle.solve(assumptions);
            EXPECT_EQ(r, count < k ? SatResult::sat : SatResult::unsat)
                << "inputs " << n << ", mask " << mask << ", output " << k;
        }
    }
}

TEST(Totalizer, OutputsCountTrueInputsForEveryBoundAndExtension) {
    for (int n = 1; n <= 6; ++n) {
        for (int first_bound = 1; first_bound <= n + 1; ++first_bound) {
            SatOracle oracle(n, nullptr);
            std::vector<int> inputs;
            for (int v = 1; v <= n; ++v) inputs.push_back(v);
            Totalizer t(oracle, inputs, first_bound);
            EXPECT_EQ(t.size(), n);
            EXPECT_EQ(t.bound(), std::min(first_bound, n));
            expect_counts(oracle, inputs, t);
            // Extending by one at a time must add exactly the missing outputs.
            for (int b = first_bound + 1; b <= n; ++b) {
                t.extend(b);
                EXPECT_EQ(t.bound(), b);
                expect_counts(oracle, inputs, t);
            }
        }
    }
}

TEST(Totalizer, CountsNegatedAndSharedInputs) {
    // Inputs given as negative literals and two counters over overlapping
    // inputs in one solver, as the core-guided search builds them.
    SatOracle oracle(4, nullptr);
    std::vector<int> a = {-1, 2, -3};
    std::vector<int> b = {3, -4, 1, 2};
    Totalizer ta(oracle, a, 1);
    Totalizer tb(oracle, b, 2);
    ta.extend(3);
    tb.extend(4);
    for (unsigned mask = 0; mask < 16; ++mask) {
        std::vector<int> fixed;
        auto val = [&](int lit) {
            bool on = (mask >> (std::abs(lit) - 1)) & 1u;
            return lit > 0 ? on : !on;
        };
        for (int v = 1; v <= 4; ++v) fixed.push_back(((mask >> (v - 1)) & 1u) ? v : -v);
        int ca = 0, cb = 0;
        for (int l : a) ca += val(l);
        for (int l : b) cb += val(l);
        for (int k = 1; k <= 3; ++k) {
            std::vector<int> as = fixed;
            as.push_back(-ta.output(k));
            EXPECT_EQ(oracle.solve(as), ca < k ? SatResult::sat : SatResult::unsat);
        }
        for (int k = 1; k <= 4; ++k) {
            std::vector<int> as = fixed;
            as.push_back(-tb.output(k));
            EXPECT_EQ(oracle.solve(as), cb < k ? SatResult::sat : SatResult::unsat);
        }
    }
}

TEST(Totalizer, ExtendingPastTheInputCountStopsAtIt) {
    SatOracle oracle(3, nullptr);
    Totalizer t(oracle, {1, 2, 3}, 2);
    t.extend(10);
    EXPECT_EQ(t.bound(), 3);
    expect_counts(oracle, {1, 2, 3}, t);
}

}  // namespace
}  // namespace keystone
