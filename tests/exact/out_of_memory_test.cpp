// Running out of memory for real: keystone's program under an address-space
// limit (the answer it gives then), and the SAT oracle and the library's
// solver in a forked child whose limit is lowered until a solve runs out
// (destroying them afterwards, and solving again once the limit is lifted).
//
// None of this can run under AddressSanitizer: it reserves terabytes of
// address space at start, so that no address-space limit leaves it room.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>

#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "instance.h"
#include "keystone/keystone.h"
#include "sat_oracle.h"
#include "support.h"
#include "support/address_space.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define SKIP_UNDER_ASAN() GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer"
#else
#define SKIP_UNDER_ASAN() (void)0
#endif

using test_support::run_result;

// A random 3-CNF whose clauses are all soft (weight 1): far from any clause
// set that one assignment satisfies, so that the core-guided search works
// long and hard, learning clause after clause, while local search finds
// good solutions at once.
std::vector<std::vector<int>> random_3cnf(int vars, int clauses, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::vector<int>> out;
    for (int c = 0; c < clauses; ++c) {
        std::vector<int> clause;
        while (clause.size() < 3) {
            int v = int(random() % unsigned(vars)) + 1;
            bool repeated = false;
            for (int lit : clause) repeated = repeated || std::abs(lit) == v;
            if (!repeated) clause.push_back(random() % 2 ? v : -v);
        }
        out.push_back(clause);
    }
    return out;
}

std::string as_wcnf(int vars, const std::vector<std::vector<int>>& soft) {
    std::string text = "p wcnf " + std::to_string(vars) + " " + std::to_string(soft.size()) + " 1000\n";
    for (const auto& clause : soft) {
        text += "1";
        for (int lit : clause) text += " " + std::to_string(lit);
        text += " 0\n";
    }
    return text;
}

// keystone on path with its address space limited to cap_mb megabytes.
run_result run_capped(const std::string& path, long cap_mb) {
    test_support::run_options options;
    options.args = {"-t", "20", path};
    if (path.empty()) options.args = {"--help"};
    options.time_limit = std::chrono::seconds(120);
    // Set on the child before it execs keystone.
    options.before_exec = [cap_mb](pid_t child) {
        const rlim_t bytes = rlim_t(cap_mb) << 20;
        rlimit limit{bytes, bytes};
        if (prlimit(child, RLIMIT_AS, &limit, nullptr) != 0) ADD_FAILURE() << "no limit set";
    };
    return test_support::run_program(keystone_test::keystone_path(), options);
}

// wcnf-check's verdict on keystone's output: the cost it checked, or its
// complaint.
std::string checked_cost(const std::string& instance, const run_result& r, const test_support::temp_dir& dir) {
    const std::string out = dir.write("answer.txt", r.out);
    run_result check = test_support::run_program(WCNF_CHECK, {instance, out});
    if (!check.exited(0)) return "refused: " + check.out.substr(0, 300) + check.err.substr(0, 300);
    std::string last;
    for (size_t at = 0; at < check.out.size();) {
        size_t end = check.out.find('\n', at);
        if (end == std::string::npos) end = check.out.size();
        std::string line = check.out.substr(at, end - at);
        if (!line.empty() && line[0] != 'c') last = line;
        at = end + 1;
    }
    return last;
}

bool has_line(const std::string& out, const std::string& line) {
    return ("\n" + out).find("\n" + line) != std::string::npos;
}

// What keystone ends with under each limit: the answer it had when memory
// ran out (s SATISFIABLE and a v line that wcnf-check accepts at the cost of
// the last o line), or, with none yet, the error line; never a signal, and
// never an s line without its v line. The limits go from one that leaves no
// room for the first solution to ones where the search runs out long after.
TEST(OutOfMemoryProgram, AnswersWithTheBestSolutionOrTheErrorLine) {
    SKIP_UNDER_ASAN();
    test_support::temp_dir dir;
    const std::string path = dir.write("random.wcnf", as_wcnf(250, random_3cnf(250, 1500, 7)));
    int with_solution = 0, without_solution = 0;
    for (long cap_mb : {3, 4, 6, 8, 12, 16}) {
        SCOPED_TRACE("limit " + std::to_string(cap_mb) + " MB");
        // Below what the loader needs to map the program (a larger build,
        // the checked one, needs more), it dies before main: no limit of
        // keystone's own.
        if (run_capped("", cap_mb).signal != 0) continue;
        run_result r = run_capped(path, cap_mb);
        ASSERT_EQ(r.signal, 0) << test_support::describe(r) << "\n" << r.err.substr(0, 500);
        keystone_test::Answer a = keystone_test::parse_answer(r.out);
        const bool ran_out = r.out.find("not enough memory") != std::string::npos;
        if (r.exited(255)) {
            EXPECT_TRUE(has_line(r.out, "c error: not enough memory")) << r.out.substr(0, 1000);
            EXPECT_EQ(a.s_count, 0) << r.out.substr(0, 1000);
            EXPECT_TRUE(a.o_lines.empty()) << "a solution was found, and lost";
            if (has_line(r.out, "c instance:")) ++without_solution;
            continue;
        }
        ASSERT_TRUE(r.exited(10)) << test_support::describe(r) << "\n" << r.out.substr(0, 1000);
        EXPECT_EQ(a.s_line, "SATISFIABLE");
        ASSERT_TRUE(a.has_v);
        ASSERT_FALSE(a.o_lines.empty());
        EXPECT_EQ(checked_cost(path, r, dir), std::to_string(a.o_lines.back()));
        if (ran_out) {
            EXPECT_TRUE(has_line(r.out, "c not enough memory to go on: the answer is the best solution found"))
                << r.out.substr(0, 1000);
            ++with_solution;
        }
    }
    EXPECT_GT(without_solution, 0) << "no limit ran out before the first solution (and after reading)";
    EXPECT_GT(with_solution, 0) << "no limit ran out after a solution was found";
}

// A header of 100 million variables with one clause: the answer needs the
// v line's 100 million characters. Under limits about what that takes,
// keystone either answers in full or gives the error line, never an s line
// that no v line follows.
TEST(OutOfMemoryProgram, HugeAnswerIsWholeOrNotAtAll) {
    SKIP_UNDER_ASAN();
    test_support::temp_dir dir;
    const long vars = 100000000;
    const std::string path = dir.write("huge.wcnf", "p wcnf 100000000 2 10\n10 1 -2 0\n3 -1 0\n");
    int whole = 0, refused = 0;
    for (long cap_mb = 100; cap_mb <= 400; cap_mb += 25) {
        SCOPED_TRACE("limit " + std::to_string(cap_mb) + " MB");
        // Below what the loader needs to map the program (a larger build,
        // the checked one, needs more), it dies before main: no limit of
        // keystone's own.
        if (run_capped("", cap_mb).signal != 0) continue;
        run_result r = run_capped(path, cap_mb);
        ASSERT_EQ(r.signal, 0) << test_support::describe(r) << "\n" << r.err.substr(0, 500);
        keystone_test::Answer a = keystone_test::parse_answer(r.out);
        if (r.exited(255)) {
            EXPECT_TRUE(has_line(r.out, "c error: not enough memory")) << r.out.substr(0, 1000);
            EXPECT_EQ(a.s_count, 0);
            ++refused;
            continue;
        }
        ASSERT_TRUE(r.exited(30)) << test_support::describe(r) << "\n" << r.out.substr(0, 1000);
        EXPECT_EQ(a.s_line, "OPTIMUM FOUND");
        ASSERT_EQ(a.v_bits.size(), size_t(vars));
        EXPECT_EQ(a.v_bits.substr(0, 3), "000");
        ++whole;
    }
    EXPECT_GT(refused, 0) << "every limit left room for the answer";
    EXPECT_GT(whole, 0) << "no limit left room for the answer";
}

using test_support::in_child;
using test_support::lift_address_space_limit;
using test_support::limit_address_space;

// Bytes the heap holds for the program.
size_t heap_in_use() { return mallinfo2().uordblks; }

// The exit codes of the children below.
enum ChildEnd { done = 0, no_limit = 2, never_ran_out = 3, broken_after = 4, leaked = 5 };
const char* const child_ends = "exit 2: no limit set, 3: memory never ran out, 4: wrong after, 5: leaked";

// A SAT oracle on a formula whose refutation takes far more learnt clauses
// than the limit leaves room for: the solve throws, the oracle is out of
// use (its calls throw rather than abort), and once reset it solves again;
// its destructor, after the throw, ends the process neither. Tried with
// more and more room until memory runs out inside the search.
TEST(OutOfMemoryOracle, RunsOutThenResetsAndIsDestroyed) {
    SKIP_UNDER_ASAN();
    const std::string end = in_child([] {
        const auto clauses = random_3cnf(300, 1290, 11);  // at the threshold: hard to refute or solve
        for (long extra_mb : {4, 8, 16, 32}) {
            keystone::SatOracle oracle(300, nullptr);
            for (const auto& c : clauses) oracle.add_clause(c);
            if (!limit_address_space(extra_mb)) return int(no_limit);
            bool threw = false;
            try {
                oracle.solve({});
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            if (!lift_address_space_limit()) return int(no_limit);
            if (!threw) continue;
            if (oracle.usable()) return int(broken_after);
            try {
                oracle.add_clause({1, 2});
                return int(broken_after);
            } catch (const std::bad_alloc&) {
            }
            oracle.reset();
            oracle.add_clause({1});
            oracle.add_clause({-1, 2});
            if (!oracle.usable() || oracle.solve({-2}) != keystone::SatResult::unsat) return int(broken_after);
            if (oracle.solve({}) != keystone::SatResult::sat || !oracle.model_value(2)) return int(broken_after);
            if (!limit_address_space(extra_mb)) return int(no_limit);
            try {
                for (const auto& c : clauses) oracle.add_clause(c);
                oracle.solve({});
            } catch (const std::bad_alloc&) {
            }
            return int(done);  // the destructor runs after either end
        }
        return int(never_ran_out);
    });
    EXPECT_EQ(end, "exit 0") << child_ends;
}

// The library's solver: a solve that runs out of memory throws
// std::bad_alloc; the same solver, once the limit is lifted, solves again
// (from a new SAT solver) to a solution whose cost is right, and a solver
// destroyed after running out gives its memory back.
// Runs out in a solve under assumptions (none, or a few: then the search's
// rewrites may hold in that solve only, behind a guard it retires when it
// ends, on a SAT solver that can take no clause any more), solves again,
// and is destroyed.
class OutOfMemoryLibrary : public ::testing::TestWithParam<std::vector<int>> {};

TEST_P(OutOfMemoryLibrary, SolverRunsOutThenSolvesAgainAndIsDestroyed) {
    SKIP_UNDER_ASAN();
    const std::vector<int> assumed = GetParam();
    const std::string end = in_child([&assumed] {
        const auto soft = random_3cnf(250, 1500, 7);
        auto fill = [&soft](keystone::Solver& s) {
            for (const auto& c : soft) s.add_soft(c, 1);
        };
        auto cost_of = [&soft](const keystone::SolveResult& r) {
            long long cost = 0;
            for (const auto& c : soft) cost += (r.value(c[0]) || r.value(c[1]) || r.value(c[2])) ? 0 : 1;
            return cost;
        };
        keystone::SolveLimits limits;
        limits.time_limit = 10;
        {
            // Once-only allocations (the streams, the local search engine's
            // tables) before the heap is measured.
            keystone::Solver warm;
            fill(warm);
            limits.time_limit = 0.2;
            warm.solve({}, limits);
            limits.time_limit = 10;
        }
        // Solves under a limit of extra_mb more megabytes; false when no
        // limit can be set.
        auto solve_capped = [&limits, &assumed](keystone::Solver& solver, long extra_mb, bool& threw) {
            if (!limit_address_space(extra_mb)) return false;
            try {
                solver.solve(assumed, limits);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            return true;
        };
        for (long extra_mb : {4, 8, 12, 16, 24}) {
            const size_t heap_before = heap_in_use();
            bool threw = false;
            {
                keystone::Solver solver;
                fill(solver);
                if (!solve_capped(solver, extra_mb, threw)) return int(no_limit);
                if (!lift_address_space_limit()) return int(no_limit);
                if (threw) {
                    keystone::SolveLimits short_limits;
                    short_limits.time_limit = 1;
                    keystone::SolveResult again = solver.solve(assumed, short_limits);
                    if (!again.has_solution() || *again.cost != cost_of(again) || again.lower_bound > *again.cost)
                        return int(broken_after);
                }
            }
            if (!threw) continue;
            // The solver that ran out and solved again is gone; so is what it
            // held, but for the allocator's own scraps.
            if (heap_in_use() > heap_before + (256u << 10)) return int(leaked);
            // Destroyed right after running out, too.
            {
                keystone::Solver solver;
                fill(solver);
                bool threw_again = false;
                if (!solve_capped(solver, extra_mb, threw_again)) return int(no_limit);
            }
            if (!lift_address_space_limit()) return int(no_limit);
            if (heap_in_use() > heap_before + (256u << 10)) return int(leaked);
            return int(done);
        }
        return int(never_ran_out);
    });
    EXPECT_EQ(end, "exit 0") << child_ends;
}

INSTANTIATE_TEST_SUITE_P(Assumptions, OutOfMemoryLibrary,
                         ::testing::Values(std::vector<int>{}, std::vector<int>{1, -2, 3, -4}));

}  // namespace
