// The library's Solver: incremental sequences of changes and solves, each
// solve checked against brute force; limits, errors and solvers in threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "keystone/keystone.h"

namespace {

using keystone::Solver;
using keystone::SolveResult;
using keystone::SolveStatus;

// The instance as the test applies it, for brute force.
struct Model {
    // The brute force walks through 2^num_vars assignments held in the bits of an unsigned, so
    // this must stay well below 32; the tests here use 6 to 12.
    int num_vars = 0;
    // Clauses are only ever appended, here and in soft, so a soft clause added twice is paid twice
    // when falsified, and the solver is expected to agree.
    std::vector<std::vector<int>> hard;
    std::vector<std::pair<std::vector<int>, std::int64_t>> soft;
    // The key is the signed literal, so v and -v can each carry a weight of their own at the same
    // time.
    std::map<int, std::int64_t> soft_literals;  // lit -> weight (paid when lit is true)

    // Variable v lives in bit v - 1. With bits 101 in binary, x2 is false, so the literal -2
    // compares false with false and holds. An empty clause has no literal to hold and is
    // falsified.
    static bool holds(const std::vector<int>& clause, unsigned bits) {
        for (int lit : clause) {
            bool value = (bits >> (std::abs(lit) - 1)) & 1u;
            if (value == (lit > 0)) return true;
        }
        return false;
    }
    // The cost of an assignment, or -1 when it breaks a hard clause or an assumption.
    std::int64_t cost(unsigned bits, const std::vector<int>& assumptions) const {
        // Feasibility is settled before anything is summed. The -1 cannot be mistaken for a cost
        // because the weights recorded in the model are positive, so a feasible assignment costs 0
        // or more.
        for (const auto& c : hard)
            if (!holds(c, bits)) return -1;
        for (int a : assumptions)
            if (!holds({a}, bits)) return -1;
        std::int64_t total = 0;
        for (const auto& [c, w] : soft)
            if (!holds(c, bits)) total += w;
        // The test is not negated as it is for soft clauses: weight w on lit costs the same as a
        // soft clause holding only -lit with weight w.
        for (const auto& [lit, w] : soft_literals)
            if (holds({lit}, bits)) total += w;
        return total;
    }
    std::int64_t optimum(const std::vector<int>& assumptions) const {
        // Here -1 means that no feasible assignment has been seen yet; if it survives the loop,
        // check() expects the solver to answer unsatisfiable.
        std::int64_t best = -1;
        for (unsigned bits = 0; bits < (1u << num_vars); ++bits) {
            std::int64_t c = cost(bits, assumptions);
            if (c >= 0 && (best < 0 || c < best)) best = c;
        }
        return best;
    }
};

// Entry i of the model is variable i + 1 as a signed literal, so {1, -2, 3} becomes 101 in binary.
// This is the form Model::cost() takes.
unsigned bits_of(const SolveResult& r) {
    unsigned bits = 0;
    for (size_t i = 0; i < r.model.size(); ++i)
        if (r.model[i] > 0) bits |= 1u << i;
    return bits;
}

// Gives 1 to max_len literals, never an empty clause. A variable may come twice, with the same
// sign or with both, so repeated literals and tautologies reach the solver too. The raw generator
// output is used, and as the standard fixes it for mt19937, a seed names the same sequence on
// different standard libraries.
std::vector<int> random_clause(std::mt19937& rng, int num_vars, int max_len) {
    std::vector<int> c;
    int len = int(rng() % unsigned(max_len)) + 1;
    for (int i = 0; i < len; ++i) {
        int v = int(rng() % unsigned(num_vars)) + 1;
        c.push_back(rng() % 2 ? v : -v);
    }
    return c;
}

// Declares lit soft with weight w (0: taken out) in the solver and the model.
void set_soft_literal(Solver& s, Model& m, int lit, std::int64_t w) {
    s.set_soft_literal(lit, w);
    if (w == 0)
        m.soft_literals.erase(lit);
    else
        m.soft_literals[lit] = w;
}

// The ASSERT lines leave only this function, so a caller that loops has to look at
// HasFatalFailure() itself.
void check(const Model& m, const std::vector<int>& assumptions, const SolveResult& r, const std::string& where) {
    std::int64_t expected = m.optimum(assumptions);
    if (expected < 0) {
        EXPECT_EQ(r.status, SolveStatus::unsatisfiable) << where;
        return;
    }
    ASSERT_EQ(r.status, SolveStatus::optimum) << where;
    ASSERT_TRUE(r.cost.has_value()) << where;
    EXPECT_EQ(*r.cost, expected) << where;
    EXPECT_EQ(r.lower_bound, expected) << where;
    ASSERT_EQ(int(r.model.size()), m.num_vars) << where;
    // The right cost with a wrong model would pass the checks above, so the model is costed again
    // independently, assumptions included.
    EXPECT_EQ(m.cost(bits_of(r), assumptions), expected) << where << ": the model costs otherwise";
}

// Random sequences of the changes an incremental application makes (hard
// clauses, soft clauses, soft literals set, raised, lowered and taken out,
// assumptions), with a solve after each few changes.
TEST(Library, IncrementalSequencesMatchBruteForce) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 rng(seed);
        Model m;
        m.num_vars = 6 + int(seed % 7);
        Solver s;
        s.set_local_search(seed % 2 == 0);
        for (int step = 0; step < 12; ++step) {
            int changes = int(rng() % 4) + 1;
            for (int k = 0; k < changes; ++k) {
                switch (rng() % 4) {
                case 0: {
                    auto c = random_clause(rng, m.num_vars, 3);
                    if (rng() % 4 == 0 && c.size() > 2) c.resize(2);
                    s.add_hard(c);
                    m.hard.push_back(c);
                    break;
                }
                case 1: {
                    auto c = random_clause(rng, m.num_vars, 3);
                    std::int64_t w = std::int64_t(rng() % 5) + 1;
                    s.add_soft(c, w);
                    m.soft.emplace_back(c, w);
                    break;
                }
                default: {
                    int v = int(rng() % unsigned(m.num_vars)) + 1;
                    int lit = rng() % 2 ? v : -v;
                    set_soft_literal(s, m, lit, std::int64_t(rng() % 6));  // 0 takes it out
                    break;
                }
                }
            }
            std::vector<int> assumptions;
            if (rng() % 3 == 0) assumptions = random_clause(rng, m.num_vars, 2);
            // Every variable named, so the model covers them all.
            for (int v = 1; v <= m.num_vars; ++v) s.add_hard({v, -v});
            SolveResult r = s.solve(assumptions);
            check(m, assumptions, r, "seed " + std::to_string(seed) + " step " + std::to_string(step));
            if (HasFatalFailure()) return;
        }
    }
}

// Solves under assumptions that settle much of the instance, after a solve
// without them has rewritten the objective by its cores: a few assumptions
// (the settled soft clauses inside those cores take an objective made for
// the solve), and many (the solve runs on a SAT solver of its own). Every
// answer against brute force, and the object still right afterwards.
TEST(Library, SolvesUnderManyAssumptionsMatchBruteForce) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
        std::mt19937 rng(seed);
        Model m;
        m.num_vars = 12;
        Solver s;
        s.set_local_search(seed % 2 == 0);
        for (int v = 1; v <= m.num_vars; ++v) s.add_hard({v, -v});
        for (int i = 0; i < 6; ++i) {
            auto c = random_clause(rng, m.num_vars, 3);
            if (c.size() < 3) continue;
            s.add_hard(c);
            m.hard.push_back(c);
        }
        for (int i = 0; i < 40; ++i) {
            auto c = random_clause(rng, m.num_vars, 3);
            std::int64_t w = std::int64_t(rng() % 3) + 1;
            s.add_soft(c, w);
            m.soft.emplace_back(c, w);
        }
        for (int v = 1; v <= m.num_vars; v += 3) set_soft_literal(s, m, v, 2);
        check(m, {}, s.solve(), "seed " + std::to_string(seed) + " first");
        for (int step = 0; step < 8; ++step) {
            // A partial assignment of a few variables: of two or three for
            // the even steps (the warm solver's, its objective perhaps made
            // for them); for the odd ones of up to six, said over and over,
            // 32 literals or more (a SAT solver of their own).
            std::vector<int> assumptions;
            const int fixed = 2 + int(rng() % (step % 2 == 0 ? 2 : 5));
            for (int k = 0; k < fixed; ++k) {
                int v = int(rng() % unsigned(m.num_vars)) + 1;
                if (std::find(assumptions.begin(), assumptions.end(), -v) != assumptions.end()) continue;
                assumptions.push_back(rng() % 2 ? v : -v);
            }
            if (step % 2 == 1)
                while (assumptions.size() < 40) assumptions.push_back(assumptions[rng() % assumptions.size()]);
            if (step == 4) {
                // A clause between the solves: the copies of the formula grow too.
                auto c = random_clause(rng, m.num_vars, 3);
                s.add_hard(c);
                m.hard.push_back(c);
            }
            SolveResult r = s.solve(assumptions);
            check(m, assumptions, r, "seed " + std::to_string(seed) + " step " + std::to_string(step));
            if (HasFatalFailure()) return;
        }
        check(m, {}, s.solve(), "seed " + std::to_string(seed) + " last");
        if (HasFatalFailure()) return;
    }
}

// Removable hard clauses behind activation literals, solved under a few
// choices of them that come back again and again, with clauses and weights
// changed between: a core found under one choice is kept for the solves
// that assume what its refutation used, and only for those.
TEST(Library, ActivationLiteralSequencesMatchBruteForce) {
    for (unsigned seed = 1; seed <= 200; ++seed) {
        std::mt19937 rng(seed);
        Model m;
        m.num_vars = 6 + int(seed % 6);
        const int acts = 1 + int(seed % 3);  // the last variables switch clauses on
        const int plain = m.num_vars - acts;
        auto activation = [&] { return plain + 1 + int(rng() % unsigned(acts)); };
        auto guarded_clause = [&] {
            auto c = random_clause(rng, plain, 3);
            if (rng() % 10 < 7) c.push_back(-activation());
            return c;
        };
        Solver s;
        for (int v = 1; v <= plain; ++v) {
            set_soft_literal(s, m, v, std::int64_t(rng() % 9) + 1);
        }
        for (int i = 0, n = int(rng() % unsigned(3 * plain)) + 1; i < n; ++i) {
            auto c = guarded_clause();
            s.add_hard(c);
            m.hard.push_back(c);
        }
        for (int v = 1; v <= m.num_vars; ++v) s.add_hard({v, -v});
        std::vector<std::vector<int>> choices(3);
        for (auto& choice : choices)
            for (int a = plain + 1; a <= m.num_vars; ++a) choice.push_back(rng() % 10 < 7 ? a : -a);
        for (int step = 0; step < 15; ++step) {
            if (rng() % 5 == 0) {
                auto c = guarded_clause();
                s.add_hard(c);
                m.hard.push_back(c);
            }
            if (rng() % 7 == 0) {
                int v = int(rng() % unsigned(plain)) + 1;
                set_soft_literal(s, m, v, std::int64_t(rng() % 10));  // 0 takes it out
            }
            std::vector<int> assumptions = choices[rng() % choices.size()];
            if (rng() % 3 == 0) assumptions.push_back(random_clause(rng, plain, 1)[0]);
            SolveResult r = s.solve(assumptions);
            check(m, assumptions, r, "seed " + std::to_string(seed) + " step " + std::to_string(step));
            if (HasFatalFailure()) return;
        }
    }
}

// A sweep of weighted sums of two objectives (every weight declared again
// before each solve, half of them lower), as bi-objective applications
// make: each solve starts from the cores of the last one made again over
// the new weights, from new groups of a literal and its negation, or from
// the soft terms alone once most old counters no longer fit.
TEST(Library, WeightSweepsMatchBruteForce) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        Model m;
        m.num_vars = 8 + int(seed % 5);
        Solver s;
        s.set_local_search(false);
        // Clauses of three literals, twice as many as variables: nearly
        // always satisfiable, with cores that overlap.
        for (int i = 0; i < 2 * m.num_vars; ++i) {
            std::vector<int> c;
            for (int k = 0; k < 3; ++k) {
                int v = int(rng() % unsigned(m.num_vars)) + 1;
                c.push_back(rng() % 2 ? v : -v);
            }
            s.add_hard(c);
            m.hard.push_back(c);
        }
        for (int v = 1; v <= m.num_vars; ++v) s.add_hard({v, -v});
        std::vector<std::int64_t> a(size_t(m.num_vars) + 1), b(size_t(m.num_vars) + 1);
        for (int v = 1; v <= m.num_vars; ++v) {
            a[size_t(v)] = std::int64_t(rng() % 9) + 1;
            b[size_t(v)] = std::int64_t(rng() % 9) + 1;
        }
        const int steps = 10;
        for (int step = 0; step <= steps; ++step) {
            for (int v = 1; v <= m.num_vars; ++v) {
                const std::int64_t wa = step * a[size_t(v)], wb = (steps - step) * b[size_t(v)];
                set_soft_literal(s, m, v, wa);
                set_soft_literal(s, m, -v, wb);
            }
            std::vector<int> assumptions;
            if (step % 4 == 3) assumptions = random_clause(rng, m.num_vars, 2);
            SolveResult r = s.solve(assumptions);
            check(m, assumptions, r, "seed " + std::to_string(seed) + " step " + std::to_string(step));
            if (HasFatalFailure()) return;
        }
    }
}

// Only variables 1 and 5 are named, yet the model has 5 entries: it reaches up to the highest
// variable, and index 4 holds variable 5.
TEST(Library, VariableNamedOnlyByAnAssumptionTakesItsValue) {
    Solver s;
    s.add_soft({1}, 2);
    SolveResult r = s.solve({-5});
    ASSERT_EQ(r.status, SolveStatus::optimum);
    EXPECT_EQ(*r.cost, 0);
    ASSERT_EQ(r.model.size(), 5u);
    EXPECT_EQ(r.model[4], -5);
    EXPECT_TRUE(r.value(-5));
    EXPECT_TRUE(r.value(1));
}

TEST(Library, EmptyClausesAndInfeasibility) {
    Solver s;
    s.add_soft({}, 3);
    s.add_soft({1}, 1);
    SolveResult r = s.solve();
    ASSERT_EQ(r.status, SolveStatus::optimum);
    EXPECT_EQ(*r.cost, 3);
    r = s.solve({-1});
    // The assumption falsifies the clause of weight 1 on top of the empty clause, which nothing
    // can satisfy: 3 + 1 = 4.
    EXPECT_EQ(*r.cost, 4);
    s.add_hard({1});
    s.add_hard({-1});
    r = s.solve();
    EXPECT_EQ(r.status, SolveStatus::unsatisfiable);
    EXPECT_FALSE(r.has_solution());
    // A solver that is already infeasible must still take further clauses and answer the same.
    s.add_hard({});
    EXPECT_EQ(s.solve().status, SolveStatus::unsatisfiable);
}

TEST(Library, BadInputIsRefused) {
    Solver s;
    EXPECT_THROW(s.add_hard({1, 0}), keystone::Error);
    EXPECT_THROW(s.add_soft({1}, 0), keystone::Error);
    EXPECT_THROW(s.add_soft({1}, -4), keystone::Error);
    EXPECT_THROW(s.set_soft_literal(2, -1), keystone::Error);
    EXPECT_THROW(s.solve({0}), keystone::Error);
    EXPECT_THROW(Solver::from_file("/nonexistent/file.wcnf"), keystone::Error);
    // Leaves room for exactly 5 more. The two refused additions of 10 must not count towards the
    // sum, or the weight 5 set afterwards would no longer fit.
    const std::int64_t big = std::numeric_limits<std::int64_t>::max() - 5;
    s.add_soft({1}, big);
    EXPECT_THROW(s.add_soft({2}, 10), keystone::Error);
    EXPECT_THROW(s.set_soft_literal(3, 10), keystone::Error);
    s.set_soft_literal(3, 5);  // exactly the limit
    SolveResult r = s.solve();
    EXPECT_EQ(r.status, SolveStatus::optimum);
    // Nothing is paid with x1 true and x3 false, since a soft literal costs only when it is true.
    EXPECT_EQ(*r.cost, 0);
}

// Options by name: read back, refused without change, listed with their
// defaults, and in force in the next solve (which still finds the optimum:
// pigeons 3, holes 2, each pigeon placed a soft clause of weight 1).
TEST(Library, OptionsByName) {
    Solver s;
    for (const keystone::OptionDescription& d : keystone::option_descriptions())
        EXPECT_EQ(s.option(d.name), d.default_value) << d.name;
    s.set_option("trim_rounds", 0);
    s.set_option("local-search", 0);
    s.set_option("first_slice_conflicts", 1);
    s.set_option("at_most_one", 0);
    EXPECT_EQ(s.option("trim_rounds"), 0);
    EXPECT_EQ(s.option("local_search"), 0);
    EXPECT_THROW(s.set_option("trim_rounds", -1), keystone::Error);
    EXPECT_THROW(s.set_option("trim_rounds", 1.5), keystone::Error);
    EXPECT_THROW(s.set_option("stratify", 2), keystone::Error);
    EXPECT_THROW(s.set_option("no_such_option", 1), keystone::Error);
    EXPECT_THROW(s.option("no_such_option"), keystone::Error);
    EXPECT_EQ(s.option("trim_rounds"), 0);
    EXPECT_EQ(s.option("stratify"), 1);
    auto var = [](int p, int h) { return 1 + 2 * p + h; };
    for (int p = 0; p < 3; ++p) s.add_soft({var(p, 0), var(p, 1)}, 1);
    for (int h = 0; h < 2; ++h)
        for (int p = 0; p < 3; ++p)
            for (int q = p + 1; q < 3; ++q) s.add_hard({-var(p, h), -var(q, h)});
    SolveResult r = s.solve();
    EXPECT_EQ(r.status, SolveStatus::optimum);
    EXPECT_EQ(r.cost, 1);
}

// A model holds a value for every variable up to the largest, so a variable
// number whose model would not fit in memory is refused where it is named;
// a refused call leaves no variable behind, and the solver goes on.
TEST(Library, RefusedCallsLeaveNoVariableBehind) {
    Solver s;
    s.add_hard({1, 2});
    const int largest = std::numeric_limits<int>::max();
    EXPECT_THROW(s.add_hard({3, largest}), keystone::Error);
    EXPECT_THROW(s.add_soft({4, -largest}, 1), keystone::Error);
    EXPECT_THROW(s.set_soft_literal(largest, 1), keystone::Error);
    EXPECT_THROW(s.solve({-largest}), keystone::Error);
    EXPECT_THROW(s.add_hard({5, 0}), keystone::Error);
    s.add_soft({6}, std::numeric_limits<std::int64_t>::max() - 1);
    EXPECT_THROW(s.set_soft_literal(7, 2), keystone::Error);  // the weights' sum
    EXPECT_EQ(s.num_vars(), 6);
    SolveResult r = s.solve({-1});
    EXPECT_EQ(r.status, SolveStatus::optimum);
    EXPECT_EQ(r.model, (std::vector<int>{-1, 2, -3, -4, -5, 6}));
    EXPECT_THROW(Solver::from_file(std::string("x.wcnf\0y", 8)), keystone::Error);
}

// Pigeons into fewer holes, as hard clauses, with one soft clause: a long
// refutation for the stop tests.
void pigeonhole(Solver& s, int holes) {
    // Variables are numbered row by row from 1: with 11 holes, pigeon 2 in hole 3 is 2 * 11 + 3 +
    // 1 = 26, and the 12 pigeons use 1 to 132. Each pigeon needs a hole and no two may share one,
    // so the clauses have no solution.
    const int pigeons = holes + 1;
    auto var = [holes](int p, int h) { return p * holes + h + 1; };
    for (int p = 0; p < pigeons; ++p) {
        std::vector<int> c;
        for (int h = 0; h < holes; ++h) c.push_back(var(p, h));
        s.add_hard(c);
    }
    for (int h = 0; h < holes; ++h)
        for (int p = 0; p < pigeons; ++p)
            for (int q = p + 1; q < pigeons; ++q) s.add_hard({-var(p, h), -var(q, h)});
    s.add_soft({1}, 1);
}

TEST(Library, StopsOnEveryKindOfLimit) {
    {
        Solver s;
        pigeonhole(s, 11);
        keystone::SolveLimits limits;
        limits.time_limit = 0.2;
        auto start = std::chrono::steady_clock::now();
        SolveResult r = s.solve({}, limits);
        EXPECT_EQ(r.status, SolveStatus::unknown);
        // The bound is a hundred times the limit: it catches an ignored limit without failing on a
        // slow machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
    {
        Solver s;
        pigeonhole(s, 11);
        std::atomic<bool> stop{false};
        keystone::SolveLimits limits;
        limits.stop = &stop;
        std::thread stopper([&stop] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            stop = true;
        });
        SolveResult r = s.solve({}, limits);
        stopper.join();
        EXPECT_EQ(r.status, SolveStatus::unknown);
        // The solver stays usable: a stop ends a call, not the object.
        s.add_hard({-1});
        // The flag is still set from the first stop; left so, it could end the next call and the
        // time limit would not be what is tested.
        stop = false;
        limits.time_limit = 0.2;
        EXPECT_EQ(s.solve({}, limits).status, SolveStatus::unknown);
    }
    {
        Solver s;
        pigeonhole(s, 11);
        int polls = 0;
        keystone::SolveLimits limits;
        // Asks for a stop from the 1001st poll on, so the count checked below shows that the solve
        // kept polling until then.
        limits.terminate = [&polls] { return ++polls > 1000; };
        EXPECT_EQ(s.solve({}, limits).status, SolveStatus::unknown);
        EXPECT_GT(polls, 1000);
    }
}

// Neighbouring variables exclude each other and variable v is worth v. The best choice is 2, 4 and
// 6, worth 12 of 21, so the optimum costs 9.
TEST(Library, CallbackSeesEveryBetterSolution) {
    Solver s;
    for (int v = 1; v <= 6; ++v) s.add_soft({v}, v);
    for (int v = 1; v < 6; ++v) s.add_hard({-v, -(v + 1)});
    std::vector<std::int64_t> costs;
    SolveResult r = s.solve({}, {}, [&](std::int64_t cost, const std::vector<int>& model) {
        costs.push_back(cost);
        EXPECT_EQ(model.size(), 6u);
    });
    ASSERT_EQ(r.status, SolveStatus::optimum);
    ASSERT_FALSE(costs.empty());
    EXPECT_EQ(costs.back(), *r.cost);
    // Costs must fall strictly, so a solution that merely equals the last one may not be reported.
    for (size_t i = 1; i < costs.size(); ++i) EXPECT_LT(costs[i], costs[i - 1]);
}

// Solvers are independent: two threads, each with its own instances and
// local search asked for by both (only one holds the engine at a time).
TEST(Library, SolversInTwoThreads) {
    // Each thread has its own generator, solvers and error counter, and the counters are read only
    // after both joins, so the test itself shares nothing that needs a lock.
    auto work = [](unsigned seed, int* wrong) {
        std::mt19937 rng(seed);
        for (int round = 0; round < 30; ++round) {
            Model m;
            m.num_vars = 10;
            Solver s;
            for (int i = 0; i < 25; ++i) {
                auto c = random_clause(rng, m.num_vars, 3);
                s.add_hard(c);
                m.hard.push_back(c);
            }
            for (int i = 0; i < 20; ++i) {
                auto c = random_clause(rng, m.num_vars, 2);
                std::int64_t w = std::int64_t(rng() % 9) + 1;
                s.add_soft(c, w);
                m.soft.emplace_back(c, w);
            }
            for (int v = 1; v <= m.num_vars; ++v) s.add_hard({v, -v});
            SolveResult r = s.solve();
            std::int64_t expected = m.optimum({});
            // The cost is dereferenced only once the status is known to be optimum; the order of
            // the conditions guards that.
            bool right = expected < 0 ? r.status == SolveStatus::unsatisfiable
                                      : r.status == SolveStatus::optimum && *r.cost == expected &&
                                            m.cost(bits_of(r), {}) == expected;
            if (!right) ++*wrong;
        }
    };
    int wrong_a = 0, wrong_b = 0;
    std::thread a(work, 11u, &wrong_a);
    std::thread b(work, 12u, &wrong_b);
    a.join();
    b.join();
    EXPECT_EQ(wrong_a, 0);
    EXPECT_EQ(wrong_b, 0);
}

}  // namespace
