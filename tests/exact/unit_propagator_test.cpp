// Unit propagation against brute force on random small formulas: every
// literal it assigns is implied by the clauses and the assumptions, a
// conflict only when they have no model, and (for clauses added before the
// assumptions) nothing that unit propagation would find is missed. Then
// the same with clauses added while assumptions hold, and resets between.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "unit_propagator.h"

namespace keystone {
namespace {

using Clauses = std::vector<std::vector<int>>;

bool satisfies(const Clauses& clauses, unsigned mask) {
    for (const auto& c : clauses) {
        bool sat = false;
        for (int lit : c) sat = sat || (((mask >> (std::abs(lit) - 1)) & 1u) != 0) == (lit > 0);
        if (!sat) return false;
    }
    return true;
}

// The models of the clauses over variables 1..n.
std::vector<unsigned> models(const Clauses& clauses, int n) {
    std::vector<unsigned> out;
    for (unsigned mask = 0; mask < (1u << n); ++mask)
        if (satisfies(clauses, mask)) out.push_back(mask);
    return out;
}

bool true_in(unsigned mask, int lit) { return (((mask >> (std::abs(lit) - 1)) & 1u) != 0) == (lit > 0); }

// Soundness: what p shows follows from the clauses (assumptions among them).
void expect_implied(const UnitPropagator& p, const Clauses& with_assumptions, int n) {
    const std::vector<unsigned> ms = models(with_assumptions, n);
    if (!p.consistent()) {
        EXPECT_TRUE(ms.empty()) << "a conflict, but the formula has a model";
        return;
    }
    for (int v = 1; v <= n; ++v) {
        const int value = p.value(v);
        if (value == 0) continue;
        for (unsigned m : ms) EXPECT_TRUE(true_in(m, value > 0 ? v : -v)) << "variable " << v << " is not implied";
    }
}

// Closure: no clause is left with every literal false, or all false but
// one free literal.
void expect_closed(const UnitPropagator& p, const Clauses& clauses) {
    if (!p.consistent()) return;
    for (const auto& c : clauses) {
        int free = 0;
        bool sat = false;
        for (int lit : c) {
            sat = sat || p.value(lit) > 0;
            free += p.value(lit) == 0;
        }
        EXPECT_TRUE(sat || free >= 2) << "a clause left unit or false";
    }
}

std::vector<int> random_clause(std::mt19937& rng, int n) {
    std::vector<int> c;
    const int size = 1 + int(rng() % 4);
    for (int k = 0; k < size; ++k) {
        const int v = 1 + int(rng() % unsigned(n));
        c.push_back(rng() % 2 ? v : -v);
    }
    return c;
}

TEST(UnitPropagator, AssignsOnlyImpliedLiteralsAndMissesNone) {
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        const int n = 2 + int(rng() % 7);
        Clauses clauses;
        const int m = 1 + int(rng() % (3 * unsigned(n)));
        UnitPropagator p;
        for (int i = 0; i < m; ++i) {
            std::vector<int> c = random_clause(rng, n);
            // Unit clauses are rarer, so that the root does not settle everything.
            if (c.size() == 1 && rng() % 3 != 0) continue;
            clauses.push_back(c);
            p.add_clause(c);
        }
        expect_implied(p, clauses, n);
        expect_closed(p, clauses);
        // Two sets of assumptions in turn, with a reset between.
        for (int turn = 0; turn < 2; ++turn) {
            Clauses with = clauses;
            const int k = 1 + int(rng() % 3);
            for (int i = 0; i < k; ++i) {
                const int v = 1 + int(rng() % unsigned(n));
                const int lit = rng() % 2 ? v : -v;
                p.assume(lit);
                with.push_back({lit});
            }
            expect_implied(p, with, n);
            expect_closed(p, with);
            p.reset();
            EXPECT_FALSE(p.assuming());
        }
        // After the resets, only the root remains.
        expect_implied(p, clauses, n);
        expect_closed(p, clauses);
    }
}

TEST(UnitPropagator, ClausesAddedWhileAssumingImplyAtOnceAndStayAfterReset) {
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; ++round) {
        const int n = 2 + int(rng() % 7);
        Clauses clauses;
        UnitPropagator p;
        for (int i = 0; i < n; ++i) {
            std::vector<int> c = random_clause(rng, n);
            if (c.size() == 1) continue;
            clauses.push_back(c);
            p.add_clause(c);
        }
        Clauses with = clauses;
        const int v = 1 + int(rng() % unsigned(n));
        const int lit = rng() % 2 ? v : -v;
        p.assume(lit);
        with.push_back({lit});
        for (int i = 0; i < n; ++i) {
            std::vector<int> c = random_clause(rng, n);
            clauses.push_back(c);
            with.push_back(c);
            p.add_clause(c);
            expect_implied(p, with, n);
        }
        // A clause all of whose literals but one are false is unit at once.
        if (p.consistent()) {
            for (int u = 1; u <= n; ++u) {
                if (p.value(u) != 0) continue;
                std::vector<int> c{u};
                for (int w = 1; w <= n; ++w)
                    if (p.value(w) != 0) c.push_back(p.value(w) > 0 ? -w : w);
                p.add_clause(c);
                clauses.push_back(c);
                EXPECT_EQ(p.value(u), 1);
                break;
            }
        }
        p.reset();
        // The root: unit clauses added while assuming now hold there too.
        expect_implied(p, clauses, n);
        for (const auto& c : clauses) {
            if (c.size() == 1 && p.consistent()) {
                EXPECT_EQ(p.value(c[0]), 1);
            }
        }
    }
}

TEST(UnitPropagator, TautologiesRepeatsAndTheEmptyClause) {
    UnitPropagator p;
    p.add_clause({1, -1, 2});  // always satisfied: not kept
    EXPECT_EQ(p.clauses(), 0u);
    p.add_clause({2, 2, -3});
    p.assume(3);
    EXPECT_EQ(p.value(2), 1);
    EXPECT_EQ(p.value(-2), -1);
    EXPECT_EQ(p.value(40), 0);  // no clause names it
    p.reset();
    EXPECT_EQ(p.value(2), 0);
    p.add_clause({});
    EXPECT_FALSE(p.consistent());
    p.reset();
    EXPECT_FALSE(p.consistent());
}

}  // namespace
}  // namespace keystone
