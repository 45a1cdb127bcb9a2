// The IPAMIR interface: its state machine and return codes as a table;
// incremental sequences on small random instances where every solve is
// checked against brute force and against a fresh solver given the same
// instance, and on larger ones against a fresh solver alone; the weight
// limits; two solvers used from two threads at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

// The interface's own header and the project's: their declarations must agree.
#include "ipamir.h"
#include "keystone/ipamir.h"

#include "ipamir_state.h"
#include "keystone/keystone.h"
#include "support/address_space.h"

namespace {

using keystone::ipamir::State;
using keystone::ipamir::state_of;

constexpr std::uint64_t max_weight = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// An IPAMIR solver released at the end of the scope.
class Ipamir {
public:
    Ipamir() : s_(ipamir_init()) {}
    ~Ipamir() { ipamir_release(s_); }
    Ipamir(const Ipamir&) = delete;
    Ipamir& operator=(const Ipamir&) = delete;
    void* get() const { return s_; }

private:
    void* s_;
};

void add_clause(void* s, const std::vector<int>& clause) {
    for (int lit : clause) ipamir_add_hard(s, lit);
    ipamir_add_hard(s, 0);
}

// Stops a solve after a number of polls of the terminate callback.
struct StopAfter {
    int polls_left;
};
int stop_after(void* data) {
    auto* stop = static_cast<StopAfter*>(data);
    return stop->polls_left-- <= 0 ? 1 : 0;
}

// The state a solve's return code puts the solver in.
State state_of_code(int code) {
    switch (code) {
    case 0: return State::input;
    case 10: return State::sat;
    case 20: return State::unsat;
    case 30: return State::optimal;
    default: return State::error;
    }
}

// ---------------------------------------------------------------------------
// The state machine.

// Three variables: (1 or 2) hard; 1 costs 2, 2 costs 3, -3 costs 1. The
// optimum is 2: 1 and 3 true, 2 false.
void add_base_instance(void* s) {
    add_clause(s, {1, 2});
    ipamir_add_soft_lit(s, 1, 2);
    ipamir_add_soft_lit(s, 2, 3);
    ipamir_add_soft_lit(s, -3, 1);
}

// A random instance whose first solution comes long before its optimum is
// proved: every variable true costs, and random hard 3-clauses hold.
void add_slow_instance(void* s) {
    std::mt19937 rng(7);
    const int n = 60;
    for (int i = 0; i < 250; ++i) {
        std::vector<int> clause;
        for (int k = 0; k < 3; ++k) {
            int v = static_cast<int>(rng() % n) + 1;
            clause.push_back(rng() % 3 == 0 ? -v : v);
        }
        add_clause(s, clause);
    }
    for (int v = 1; v <= n; ++v) ipamir_add_soft_lit(s, v, 1 + rng() % 20);
}

// Puts a fresh solver in the state; SAT is reached by stopping the search
// of the slow instance after more and more polls until a stop falls
// between its first solution and the proof of its optimum.
void* solver_in(State state) {
    void* s = ipamir_init();
    switch (state) {
    case State::input: add_base_instance(s); break;
    case State::optimal:
        add_base_instance(s);
        EXPECT_EQ(ipamir_solve(s), 30);
        break;
    case State::unsat:
        add_base_instance(s);
        ipamir_assume(s, -1);
        ipamir_assume(s, -2);
        EXPECT_EQ(ipamir_solve(s), 20);
        break;
    case State::error:
        add_base_instance(s);
        ipamir_assume(s, 0);
        break;
    case State::sat:
        add_slow_instance(s);
        for (int polls = 1; polls < (1 << 24); polls *= 2) {
            StopAfter stop{polls};
            ipamir_set_terminate(s, &stop, stop_after);
            const int code = ipamir_solve(s);
            ipamir_set_terminate(s, nullptr, nullptr);
            if (code == 10) break;
            EXPECT_EQ(code, 0) << "the slow instance was solved before any stop left a solution";
            if (code != 0) break;
        }
        break;
    }
    EXPECT_EQ(state_of(s), state);
    return s;
}

constexpr State all_states[] = {State::input, State::sat, State::optimal, State::unsat, State::error};

State state_from_letter(char c, State before) {
    switch (c) {
    case 'I': return State::input;
    case 'S': return State::sat;
    case 'O': return State::optimal;
    case 'U': return State::unsat;
    case 'E': return State::error;
    default: return before;  // '=': unchanged
    }
}

struct StateRow {
    const char* call;
    std::function<long long(void*)> run;
    // The state after the call, from INPUT, SAT, OPTIMAL, UNSAT and ERROR.
    const char* after;
    // The call's return value from each of those states (none: not checked).
    std::optional<long long> returns[5];
};

int never_stop(void*) { return 0; }

const std::vector<StateRow>& state_rows() {
    static const std::vector<StateRow> rows = {
        {"add_hard(3)", [](void* s) { return ipamir_add_hard(s, 3), 0LL; }, "IIIIE", {}},
        {"add_hard(0)", [](void* s) { return ipamir_add_hard(s, 0), 0LL; }, "IIIIE", {}},
        {"add_hard(INT32_MIN)", [](void* s) { return ipamir_add_hard(s, INT32_MIN), 0LL; }, "EEEEE", {}},
        {"add_soft_lit(3, 5)", [](void* s) { return ipamir_add_soft_lit(s, 3, 5), 0LL; }, "IIIIE", {}},
        {"add_soft_lit(1, 0)", [](void* s) { return ipamir_add_soft_lit(s, 1, 0), 0LL; }, "IIIIE", {}},
        {"add_soft_lit(0, 5)", [](void* s) { return ipamir_add_soft_lit(s, 0, 5), 0LL; }, "EEEEE", {}},
        {"add_soft_lit(3, 2^63)", [](void* s) { return ipamir_add_soft_lit(s, 3, max_weight + 1), 0LL; }, "EEEEE", {}},
        {"assume(-1)", [](void* s) { return ipamir_assume(s, -1), 0LL; }, "IIIIE", {}},
        {"assume(0)", [](void* s) { return ipamir_assume(s, 0), 0LL; }, "EEEEE", {}},
        {"assume(INT32_MIN)", [](void* s) { return ipamir_assume(s, INT32_MIN), 0LL; }, "EEEEE", {}},
        // Literals go up to INT32_MAX, whatever numbers the application picks.
        {"add_hard(INT32_MAX) add_hard(0)",
         [](void* s) { return ipamir_add_hard(s, INT32_MAX), ipamir_add_hard(s, 0), 0LL; },
         "IIIIE",
         {}},
        {"add_soft_lit(INT32_MAX, 1)", [](void* s) { return ipamir_add_soft_lit(s, INT32_MAX, 1), 0LL; }, "IIIIE", {}},
        {"assume(-INT32_MAX) solve",
         [](void* s) {
             ipamir_assume(s, -INT32_MAX);
             return static_cast<long long>(ipamir_solve(s));
         },
         "OOOOE",
         {30, 30, 30, 30, 40}},
        {"val_obj",
         [](void* s) { return static_cast<long long>(ipamir_val_obj(s)); },
         "ESOEE",
         {0, std::nullopt, 2, 0, 0}},
        {"val_lit(2)",
         [](void* s) { return static_cast<long long>(ipamir_val_lit(s, 2)); },
         "ESOEE",
         {0, std::nullopt, -2, 0, 0}},
        {"val_lit(-3)",
         [](void* s) { return static_cast<long long>(ipamir_val_lit(s, -3)); },
         "ESOEE",
         {0, std::nullopt, 3, 0, 0}},
        {"val_lit(0)", [](void* s) { return static_cast<long long>(ipamir_val_lit(s, 0)); }, "EEEEE", {0, 0, 0, 0, 0}},
        {"set_terminate(never)",
         [](void* s) { return ipamir_set_terminate(s, nullptr, never_stop), 0LL; },
         "=====",
         {}},
        {"set_terminate(null)", [](void* s) { return ipamir_set_terminate(s, nullptr, nullptr), 0LL; }, "=====", {}},
        {"solve", [](void* s) { return static_cast<long long>(ipamir_solve(s)); }, "OOOOE", {30, 30, 30, 30, 40}},
        {"assume(-1) assume(-2) solve",
         [](void* s) {
             ipamir_assume(s, -1);
             ipamir_assume(s, -2);
             return static_cast<long long>(ipamir_solve(s));
         },
         "UUUUE",
         {20, std::nullopt, 20, 20, 40}},
        {"add_hard(3) solve (clause not ended)",
         [](void* s) {
             ipamir_add_hard(s, 3);
             return static_cast<long long>(ipamir_solve(s));
         },
         "EEEEE",
         {40, 40, 40, 40, 40}},
    };
    return rows;
}

TEST(IpamirStates, EveryCallFromEveryState) {
    for (const StateRow& row : state_rows()) {
        for (int i = 0; i < 5; ++i) {
            const State before = all_states[i];
            void* s = solver_in(before);
            const long long value = row.run(s);
            State expected = state_from_letter(row.after[i], before);
            // The slow instance has a solution under those assumptions.
            if (before == State::sat && row.call == std::string("assume(-1) assume(-2) solve"))
                expected = state_of_code(static_cast<int>(value));
            EXPECT_EQ(keystone::ipamir::to_string(state_of(s)), std::string(keystone::ipamir::to_string(expected)))
                << row.call << " from " << keystone::ipamir::to_string(before);
            if (row.returns[i]) {
                EXPECT_EQ(value, *row.returns[i]) << row.call << " from " << keystone::ipamir::to_string(before);
            }
            ipamir_release(s);
        }
    }
}

TEST(IpamirStates, ErrorIsKeptUntilRelease) {
    Ipamir s;
    add_base_instance(s.get());
    ipamir_add_soft_lit(s.get(), 0, 1);
    add_clause(s.get(), {1});
    ipamir_add_soft_lit(s.get(), 4, 1);
    ipamir_assume(s.get(), 1);
    EXPECT_EQ(ipamir_solve(s.get()), 40);
    EXPECT_EQ(ipamir_solve(s.get()), 40);
    EXPECT_EQ(ipamir_val_obj(s.get()), 0u);
    EXPECT_EQ(ipamir_val_lit(s.get(), 1), 0);
    EXPECT_EQ(state_of(s.get()), State::error);
}

// A solve that runs out of memory (in a forked child whose address space
// is limited, with more and more room until memory runs out in the solve)
// returns 40 and leaves the solver in ERROR; the next solve is refused the
// same way, and releasing the solver does not end the child.
// Skipped under AddressSanitizer, which no address-space limit fits.
TEST(IpamirStates, RunningOutOfMemoryIsAnErrorUntilRelease) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
#else
    const std::string end = test_support::in_child([] {
        // A random 3-CNF, each clause soft through a literal of its own.
        std::mt19937 random(7);
        const int vars = 250, clauses = 1500;
        for (long extra_mb : {4, 8, 12, 16, 24}) {
            void* s = ipamir_init();
            if (s == nullptr) return 2;
            for (int c = 0; c < clauses; ++c) {
                for (int k = 0; k < 3; ++k) {
                    const int v = int(random() % unsigned(vars)) + 1;
                    ipamir_add_hard(s, random() % 2 ? v : -v);
                }
                ipamir_add_hard(s, vars + 1 + c);
                ipamir_add_hard(s, 0);
                ipamir_add_soft_lit(s, vars + 1 + c, 1);
            }
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            ipamir_set_terminate(s, const_cast<std::chrono::steady_clock::time_point*>(&deadline), [](void* d) {
                return int(std::chrono::steady_clock::now() > *static_cast<std::chrono::steady_clock::time_point*>(d));
            });
            if (!test_support::limit_address_space(extra_mb)) return 2;
            const int code = ipamir_solve(s);
            if (!test_support::lift_address_space_limit()) return 2;
            if (code != 40) {
                ipamir_release(s);
                continue;
            }
            const bool error_kept = state_of(s) == State::error && ipamir_solve(s) == 40;
            ipamir_release(s);
            return error_kept ? 0 : 4;
        }
        return 3;
    });
    EXPECT_EQ(end, "exit 0") << "exit 2: no solver or no limit, 3: memory never ran out, 4: no error state";
#endif
}

TEST(IpamirStates, NullSolverIsRefusedQuietly) {
    ipamir_release(nullptr);
    ipamir_add_hard(nullptr, 1);
    ipamir_add_soft_lit(nullptr, 1, 1);
    ipamir_assume(nullptr, 1);
    ipamir_set_terminate(nullptr, nullptr, never_stop);
    EXPECT_EQ(ipamir_solve(nullptr), 40);
    EXPECT_EQ(ipamir_val_obj(nullptr), 0u);
    EXPECT_EQ(ipamir_val_lit(nullptr, 1), 0);
}

TEST(IpamirStates, SignatureNamesKeystoneAndItsVersion) {
    EXPECT_EQ(std::string(ipamir_signature()), std::string("keystone ") + keystone::version());
}

// A solve stopped at once ends with code 0 (no solution yet), 10 (stopped
// with one) or 30 (finished first); the state follows the code, and a
// solution, when there is one, is feasible.
TEST(IpamirStates, TerminateStopsTheSearch) {
    Ipamir s;
    add_slow_instance(s.get());
    StopAfter stop{0};
    ipamir_set_terminate(s.get(), &stop, stop_after);
    const int code = ipamir_solve(s.get());
    EXPECT_TRUE(code == 0 || code == 10 || code == 30) << code;
    EXPECT_EQ(state_of(s.get()), state_of_code(code));
    EXPECT_LT(stop.polls_left, 0) << "the callback was never asked";
    // Removing the callback lets the next solve finish.
    ipamir_set_terminate(s.get(), nullptr, nullptr);
    EXPECT_EQ(ipamir_solve(s.get()), 30);
}

// KEYSTONE_OPTIONS sets search options by name for every solver made after
// it; an entry that cannot be taken is said on standard error and left out.
// Seen here through the phase of the first solve: decided false first, one
// of the four variables of (1 2 3 4) is true; the SAT solver's own phase
// makes them all true.
TEST(IpamirOptions, TakenFromTheEnvironment) {
    const struct {
        const char* value;  // nullptr: unset
        int true_vars;
        const char* said;  // a part of the line on standard error, or ""
    } cases[] = {
        {nullptr, 1, ""},
        {"decide_false_first=0", 4, ""},
        {" linear-search=on,decide-false-first=off ", 4, ""},
        {"bogus=1 decide_false_first=0", 4, "\"bogus=1\" left out"},
        {"decide_false_first=2", 1, "\"decide_false_first=2\" left out"},
        {"decide_false_first", 1, "left out: an entry is NAME=VALUE"},
    };
    for (const auto& c : cases) {
        if (c.value)
            setenv("KEYSTONE_OPTIONS", c.value, 1);
        else
            unsetenv("KEYSTONE_OPTIONS");
        testing::internal::CaptureStderr();
        Ipamir s;
        const std::string said = testing::internal::GetCapturedStderr();
        for (int lit : {1, 2, 3, 4, 0}) ipamir_add_hard(s.get(), lit);
        ASSERT_EQ(ipamir_solve(s.get()), 30) << (c.value ? c.value : "unset");
        int true_vars = 0;
        for (int v = 1; v <= 4; ++v) true_vars += ipamir_val_lit(s.get(), v) == v;
        EXPECT_EQ(true_vars, c.true_vars) << (c.value ? c.value : "unset");
        if (*c.said)
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
        else
            EXPECT_EQ(said, "");
    }
    unsetenv("KEYSTONE_OPTIONS");
}

// The values of a solution: lit when true, -lit when false, never 0; a
// variable the instance never named is false.
TEST(IpamirStates, ValLitAnswersEveryLiteral) {
    Ipamir s;
    add_base_instance(s.get());
    ASSERT_EQ(ipamir_solve(s.get()), 30);
    EXPECT_EQ(ipamir_val_lit(s.get(), 1), 1);
    EXPECT_EQ(ipamir_val_lit(s.get(), -1), 1);
    EXPECT_EQ(ipamir_val_lit(s.get(), 2), -2);
    EXPECT_EQ(ipamir_val_lit(s.get(), -2), -2);
    EXPECT_EQ(ipamir_val_lit(s.get(), 100), -100);
    EXPECT_EQ(ipamir_val_lit(s.get(), -100), -100);
    EXPECT_EQ(ipamir_val_lit(s.get(), INT32_MAX), -INT32_MAX);
    EXPECT_EQ(ipamir_val_lit(s.get(), -INT32_MAX), -INT32_MAX);
    EXPECT_EQ(ipamir_val_obj(s.get()), 2u);
    EXPECT_EQ(state_of(s.get()), State::optimal);
}

// Variables far apart, up to INT32_MAX: the solver's models hold only the
// variables named, so this takes no more memory than variables 1, 2, 3.
TEST(IpamirStates, SparseVariablesUpToTheLargest) {
    Ipamir s;
    ipamir_add_hard(s.get(), INT32_MAX);
    ipamir_add_hard(s.get(), 1000000000);
    ipamir_add_hard(s.get(), 0);
    ipamir_add_hard(s.get(), -INT32_MAX);
    ipamir_add_hard(s.get(), -7);
    ipamir_add_hard(s.get(), 0);
    ipamir_add_soft_lit(s.get(), 1000000000, 5);
    ipamir_add_soft_lit(s.get(), INT32_MAX, 3);
    ipamir_add_soft_lit(s.get(), -7, 1);
    ASSERT_EQ(ipamir_solve(s.get()), 30);
    EXPECT_EQ(ipamir_val_obj(s.get()), 4u);
    EXPECT_EQ(ipamir_val_lit(s.get(), INT32_MAX), INT32_MAX);
    EXPECT_EQ(ipamir_val_lit(s.get(), -1000000000), -1000000000);
    EXPECT_EQ(ipamir_val_lit(s.get(), 7), -7);
    EXPECT_EQ(ipamir_val_lit(s.get(), 8), -8);
    ipamir_assume(s.get(), 1000000000);
    ASSERT_EQ(ipamir_solve(s.get()), 30);
    EXPECT_EQ(ipamir_val_obj(s.get()), 5u);
}

// The last solution's values stay readable while the application adds to
// the instance (to block that solution, for instance), until the next solve.
TEST(IpamirStates, LastSolutionIsReadableUntilTheNextSolve) {
    Ipamir s;
    add_base_instance(s.get());
    ASSERT_EQ(ipamir_solve(s.get()), 30);
    ipamir_add_hard(s.get(), -ipamir_val_lit(s.get(), 1));
    ipamir_add_hard(s.get(), -ipamir_val_lit(s.get(), 2));
    ipamir_add_soft_lit(s.get(), 1, 7);
    ipamir_assume(s.get(), 3);
    EXPECT_EQ(ipamir_val_lit(s.get(), 3), 3);
    EXPECT_EQ(ipamir_val_obj(s.get()), 2u) << "the objective when the solution was found";
    ipamir_add_hard(s.get(), 0);
    EXPECT_EQ(state_of(s.get()), State::input);
    // (1 or 2), (-1 or 2), 3 assumed: 2 true, cost 3 (+ 7 if 1 is true).
    ASSERT_EQ(ipamir_solve(s.get()), 30);
    EXPECT_EQ(ipamir_val_obj(s.get()), 3u);
    // A solve without a solution drops the old one.
    ipamir_assume(s.get(), -2);
    ASSERT_EQ(ipamir_solve(s.get()), 20);
    ipamir_add_hard(s.get(), 3);
    EXPECT_EQ(ipamir_val_lit(s.get(), 3), 0);
    EXPECT_EQ(state_of(s.get()), State::error);
}

// ---------------------------------------------------------------------------
// Weights are unsigned 64-bit in the interface and signed in the solver:
// each weight and the sum of the declared weights must stay within 2^63 - 1.

struct WeightCase {
    const char* name;
    std::vector<std::pair<int, std::uint64_t>> declarations;  // in order
    std::vector<int> units;                                   // hard unit clauses
    int code;                                                 // of the solve
    std::uint64_t objective;                                  // when 30
};

TEST(IpamirWeights, LimitsOfTheSum) {
    const std::uint64_t half = std::uint64_t{1} << 62;
    const std::vector<WeightCase> cases = {
        {"one weight of 2^63 - 1", {{1, max_weight}}, {1}, 30, max_weight},
        {"one weight of 2^63", {{1, max_weight + 1}}, {}, 40, 0},
        {"the largest weight", {{1, UINT64_MAX}}, {}, 40, 0},
        {"two weights summing to 2^63", {{1, half}, {2, half}}, {}, 40, 0},
        {"two weights summing to 2^63 - 1", {{1, half}, {2, half - 1}}, {1, 2}, 30, max_weight},
        {"a literal and its negation count apart", {{1, half}, {-1, half}}, {}, 40, 0},
        {"declaring again replaces, it does not add",
         {{1, half}, {2, half - 1}, {1, half}, {1, half}},
         {1, 2},
         30,
         max_weight},
        {"weight 0 frees its share of the sum",
         {{1, half}, {2, half - 1}, {1, 0}, {3, half}},
         {1, 2, 3},
         30,
         max_weight},
        {"declaring again can cross the limit", {{1, half}, {2, half - 1}, {2, half}}, {}, 40, 0},
    };
    for (const WeightCase& c : cases) {
        Ipamir s;
        for (const auto& [lit, weight] : c.declarations) ipamir_add_soft_lit(s.get(), lit, weight);
        for (int unit : c.units) add_clause(s.get(), {unit});
        EXPECT_EQ(ipamir_solve(s.get()), c.code) << c.name;
        if (c.code == 30) {
            EXPECT_EQ(ipamir_val_obj(s.get()), c.objective) << c.name;
        }
    }
}

// A soft literal taken out and declared again between solves, at a weight
// that the one it replaces would, added to it, carry past 2^63 - 1: the
// solver must count only the declaration that stands (the sanitizer build
// catches any overflow on the way).
TEST(IpamirWeights, TakenOutAndDeclaredAgainAtHalfTheLimit) {
    const std::uint64_t half = std::uint64_t{1} << 62;
    Ipamir s;
    ipamir_add_soft_lit(s.get(), 1, half);
    ASSERT_EQ(ipamir_solve(s.get()), 30);
    EXPECT_EQ(ipamir_val_obj(s.get()), 0u);
    for (int round = 0; round < 3; ++round) {
        ipamir_add_soft_lit(s.get(), 1, 0);
        ipamir_add_soft_lit(s.get(), 1, half);
        ipamir_add_soft_lit(s.get(), 2, half - 1);
        ipamir_assume(s.get(), 1);
        ASSERT_EQ(ipamir_solve(s.get()), 30) << "round " << round;
        EXPECT_EQ(ipamir_val_obj(s.get()), half) << "round " << round;
        ASSERT_EQ(ipamir_solve(s.get()), 30) << "round " << round;
        EXPECT_EQ(ipamir_val_obj(s.get()), 0u) << "round " << round;
    }
}

// ---------------------------------------------------------------------------
// Incremental sequences against brute force and a fresh solver.

// What the application has told a solver so far.
struct Told {
    std::vector<std::vector<int>> hard;
    std::map<int, std::uint64_t> weights;  // soft literal -> weight > 0
    int num_vars = 0;
};

bool holds(const std::vector<bool>& value, int lit) { return lit > 0 ? value[lit] : !value[-lit]; }

// A hard clause, and a soft literal's weight (0: taken out), told to the
// solver and recorded.
void tell_hard(void* s, Told& told, const std::vector<int>& clause) {
    add_clause(s, clause);
    told.hard.push_back(clause);
}
void tell_weight(void* s, Told& told, int lit, std::uint64_t weight) {
    ipamir_add_soft_lit(s, lit, weight);
    if (weight == 0) {
        told.weights.erase(lit);
    } else {
        told.weights[lit] = weight;
    }
}

struct Truth {
    bool feasible = false;
    std::uint64_t optimum = 0;
};

Truth brute_force(const Told& told, const std::vector<int>& assumptions) {
    Truth truth;
    const int n = told.num_vars;
    std::vector<bool> value(n + 1);
    for (std::uint32_t bits = 0; bits < (1u << n); ++bits) {
        for (int v = 1; v <= n; ++v) value[v] = (bits >> (v - 1)) & 1;
        bool ok = true;
        for (int lit : assumptions) ok = ok && holds(value, lit);
        for (const auto& clause : told.hard) {
            bool sat = false;
            for (int lit : clause) sat = sat || holds(value, lit);
            ok = ok && sat;
        }
        if (!ok) continue;
        std::uint64_t cost = 0;
        for (const auto& [lit, weight] : told.weights)
            if (holds(value, lit)) cost += weight;
        if (!truth.feasible || cost < truth.optimum) truth.optimum = cost;
        truth.feasible = true;
    }
    return truth;
}

// Checks a solution (code 10 or 30) against the instance: every variable
// has a value, the hard clauses and the assumptions hold, and val_obj is
// its cost. Returns the cost.
std::uint64_t check_solution(void* s, const Told& told, const std::vector<int>& assumptions, const std::string& where) {
    std::vector<bool> value(told.num_vars + 1);
    for (int v = 1; v <= told.num_vars; ++v) {
        const int32_t answer = ipamir_val_lit(s, v);
        EXPECT_TRUE(answer == v || answer == -v) << where << ": val_lit(" << v << ") = " << answer;
        EXPECT_EQ(ipamir_val_lit(s, -v), answer) << where;  // the true one of the two
        value[v] = answer == v;
    }
    for (int lit : assumptions) EXPECT_TRUE(holds(value, lit)) << where << ": assumption " << lit << " broken";
    for (const auto& clause : told.hard) {
        bool sat = false;
        for (int lit : clause) sat = sat || holds(value, lit);
        EXPECT_TRUE(sat) << where << ": a hard clause is falsified";
    }
    std::uint64_t cost = 0;
    for (const auto& [lit, weight] : told.weights)
        if (holds(value, lit)) cost += weight;
    EXPECT_EQ(ipamir_val_obj(s), cost) << where << ": val_obj is not the solution's cost";
    return cost;
}

// Checks a solve's answer: the code against the truth, and a solution's
// values and objective against the instance.
void check_answer(void* s, int code, const Told& told, const std::vector<int>& assumptions, bool stopped,
                  const std::string& where) {
    const Truth truth = brute_force(told, assumptions);
    EXPECT_EQ(state_of(s), state_of_code(code)) << where;
    if (code == 0 || code == 10) {
        EXPECT_TRUE(stopped) << where << ": code " << code << " without a stop";
        if (code == 0) return;
    }
    if (code == 20) {
        EXPECT_FALSE(truth.feasible) << where << ": 20 on a feasible instance";
        return;
    }
    ASSERT_TRUE(code == 10 || code == 30) << where << ": code " << code;
    ASSERT_TRUE(truth.feasible) << where << ": a solution of an infeasible instance";
    const std::uint64_t cost = check_solution(s, told, assumptions, where);
    if (code == 30) {
        EXPECT_EQ(cost, truth.optimum) << where << ": not optimal";
    } else {
        EXPECT_GE(cost, truth.optimum) << where;
    }
}

// A fresh solver told the same, under the same assumptions, must reach the
// same code and objective.
void check_against_fresh(int code, std::uint64_t objective, const Told& told, const std::vector<int>& assumptions,
                         const std::string& where) {
    Ipamir fresh;
    for (const auto& clause : told.hard) add_clause(fresh.get(), clause);
    for (const auto& [lit, weight] : told.weights) ipamir_add_soft_lit(fresh.get(), lit, weight);
    for (int lit : assumptions) ipamir_assume(fresh.get(), lit);
    const int fresh_code = ipamir_solve(fresh.get());
    EXPECT_EQ(fresh_code, code) << where << ": the fresh solver disagrees";
    if (fresh_code == 30 && code == 30) {
        EXPECT_EQ(ipamir_val_obj(fresh.get()), objective) << where;
    }
}

// One random sequence of changes and solves on one solver. Returns the
// number of solves whose answer was checked.
int run_sequence(unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    Told told;
    told.num_vars = 5 + pick(8);
    auto random_lit = [&] {
        const int v = 1 + pick(told.num_vars);
        return pick(2) ? v : -v;
    };
    auto random_weight = [&]() -> std::uint64_t {
        if (pick(10) == 0) return std::uint64_t{1} << (30 + pick(20));
        return 1 + pick(9);
    };
    Ipamir s;
    auto add_random_clause = [&] {
        std::vector<int> clause;
        const int size = 1 + pick(3) + (pick(4) == 0 ? 0 : 1);
        for (int k = 0; k < size; ++k) clause.push_back(random_lit());
        tell_hard(s.get(), told, clause);
    };
    auto set_weight = [&](int lit, std::uint64_t weight) { tell_weight(s.get(), told, lit, weight); };
    for (int i = 0, n = pick(told.num_vars); i < n; ++i) add_random_clause();
    for (int v = 1; v <= told.num_vars; ++v) {
        if (pick(3)) set_weight(pick(4) ? v : -v, random_weight());
    }

    int checked = 0;
    for (int step = 0; step < 24; ++step) {
        const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
        switch (pick(6)) {
        case 0:
            // The example application's move: forbid the solution just found.
            if (state_of(s.get()) == State::sat || state_of(s.get()) == State::optimal) {
                std::vector<int> clause;
                for (int v = 1; v <= told.num_vars; ++v) clause.push_back(-ipamir_val_lit(s.get(), v));
                tell_hard(s.get(), told, clause);
            } else {
                add_random_clause();
            }
            break;
        case 1: add_random_clause(); break;
        case 2:
            // A new weight for a soft literal (0: out of the objective).
            if (!told.weights.empty() && pick(3)) {
                auto it = told.weights.begin();
                std::advance(it, pick(static_cast<int>(told.weights.size())));
                set_weight(it->first, pick(5) == 0 ? 0 : random_weight());
            } else {
                set_weight(random_lit(), random_weight());
            }
            break;
        default: break;
        }
        if (pick(2)) continue;  // change more before the next solve

        std::vector<int> assumptions;
        if (pick(2)) {
            for (int i = 0, n = 1 + pick(3); i < n; ++i) {
                // Assuming a soft literal false hardens it.
                int lit = random_lit();
                if (!told.weights.empty() && pick(2)) lit = -told.weights.begin()->first;
                assumptions.push_back(lit);
                ipamir_assume(s.get(), lit);
            }
        }
        StopAfter stop{pick(10)};
        const bool stop_early = pick(4) == 0;
        if (stop_early) ipamir_set_terminate(s.get(), &stop, stop_after);
        const int code = ipamir_solve(s.get());
        if (stop_early) ipamir_set_terminate(s.get(), nullptr, nullptr);
        check_answer(s.get(), code, told, assumptions, stop_early, where);
        if (code == 20 || code == 30) {
            // (val_obj is only for a solution: asked in UNSAT it is an error)
            check_against_fresh(code, code == 30 ? ipamir_val_obj(s.get()) : 0, told, assumptions, where);
        }
        ++checked;
        if (::testing::Test::HasFailure()) return checked;
    }
    return checked;
}

TEST(IpamirIncremental, RandomSequencesAgreeWithBruteForceAndFreshSolvers) {
    int checked = 0;
    for (unsigned seed = 1; seed <= 300 && !HasFailure(); ++seed) checked += run_sequence(seed);
    EXPECT_GT(checked, 2000);
}

// Sequences on instances too large for brute force (20 to 60 variables),
// where cores grow to many terms and counters are built on counters: each
// solve must agree with a fresh solver, so what an object keeps from solve
// to solve (replayed cores, kept counters, cores under conditions) is
// checked where it is deep. Each style of instance is a row.
struct MidSizeStyle {
    const char* name;
    int weights;      // 0: all 1; 1: 1..9; 2: 1..1000; 3: mostly 1..50, now and then 2^20..2^39
    int activations;  // groups of hard clauses behind activation literals
    int clause_len;   // 0: 2 to 4 literals; k: exactly k
    int ratio10;      // hard clauses per variable, in tenths (0: 2 to 4)
};

void PrintTo(const MidSizeStyle& style, std::ostream* os) { *os << style.name; }

class MidSize : public ::testing::TestWithParam<MidSizeStyle> {};

void run_mid_size_sequence(const MidSizeStyle& style, unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    Told told;
    const int plain = 20 + pick(41);
    told.num_vars = plain + style.activations;
    auto random_lit = [&] {
        const int v = 1 + pick(plain);
        return pick(2) ? v : -v;
    };
    auto random_weight = [&]() -> std::uint64_t {
        switch (style.weights) {
        case 0: return 1;
        case 1: return 1 + pick(9);
        case 2: return 1 + pick(1000);
        default: return pick(5) == 0 ? std::uint64_t{1} << (20 + pick(20)) : 1 + pick(50);
        }
    };
    Ipamir s;
    auto add = [&](const std::vector<int>& clause) { tell_hard(s.get(), told, clause); };
    auto random_clause = [&] {
        std::vector<int> clause;
        const int len = style.clause_len > 0 ? style.clause_len : 2 + pick(3);
        for (int k = 0; k < len; ++k) clause.push_back(random_lit());
        return clause;
    };
    auto set_weight = [&](int lit, std::uint64_t weight) { tell_weight(s.get(), told, lit, weight); };
    const int clauses = style.ratio10 > 0 ? plain * style.ratio10 / 10 : plain * (2 + pick(3));
    for (int i = 0; i < clauses; ++i) {
        std::vector<int> clause = random_clause();
        if (style.activations > 0 && pick(3) == 0) clause.push_back(-(plain + 1 + pick(style.activations)));
        add(clause);
    }
    // Soft literals on one side of a variable or on both.
    for (int v = 1; v <= plain; ++v) {
        const int sides = pick(4);
        if (sides == 0 || sides == 2) set_weight(v, random_weight());
        if (sides == 1 || sides == 2) set_weight(-v, random_weight());
    }
    for (int step = 0; step < 20; ++step) {
        const std::string where =
            std::string(style.name) + " seed " + std::to_string(seed) + " step " + std::to_string(step);
        switch (pick(6)) {
        case 0: add(random_clause()); break;
        case 1:
            // One weight changed, or taken out.
            if (!told.weights.empty()) {
                auto it = told.weights.begin();
                std::advance(it, pick(static_cast<int>(told.weights.size())));
                set_weight(it->first, pick(4) == 0 ? 0 : random_weight());
            }
            break;
        case 2: set_weight(random_lit(), random_weight()); break;
        case 3: {
            // About half of the weights declared again, some lower, some higher.
            std::vector<int> lits;
            for (const auto& entry : told.weights)
                if (pick(2)) lits.push_back(entry.first);
            for (int lit : lits) set_weight(lit, random_weight());
            break;
        }
        default: break;
        }
        std::vector<int> assumptions;
        if (pick(2))
            for (int i = 0, n = pick(4); i < n; ++i) assumptions.push_back(random_lit());
        for (int a = 1; a <= style.activations; ++a)
            if (pick(3)) assumptions.push_back(pick(4) ? plain + a : -(plain + a));
        if (!told.weights.empty() && pick(3) == 0) assumptions.push_back(-told.weights.begin()->first);
        for (int lit : assumptions) ipamir_assume(s.get(), lit);
        const int code = ipamir_solve(s.get());
        ASSERT_TRUE(code == 20 || code == 30) << where << ": code " << code;
        const std::uint64_t objective = code == 30 ? check_solution(s.get(), told, assumptions, where) : 0;
        check_against_fresh(code, objective, told, assumptions, where);
        if (::testing::Test::HasFailure()) return;
        // Now and then the solution found is forbidden.
        if (code == 30 && pick(3) == 0) {
            std::vector<int> block;
            for (int v = 1; v <= plain; ++v) block.push_back(-ipamir_val_lit(s.get(), v));
            add(block);
        }
    }
}

TEST_P(MidSize, SequencesAgreeWithFreshSolvers) {
    for (unsigned seed = 1; seed <= 60 && !HasFailure(); ++seed) run_mid_size_sequence(GetParam(), seed);
}

INSTANTIATE_TEST_SUITE_P(Styles, MidSize,
                         ::testing::Values(MidSizeStyle{"unit_weights", 0, 0, 0, 0},
                                           MidSizeStyle{"small_weights", 1, 0, 0, 0},
                                           MidSizeStyle{"wide_weights_3sat", 2, 0, 3, 42},
                                           MidSizeStyle{"huge_weights_activations", 3, 3, 0, 0},
                                           MidSizeStyle{"small_weights_activations_3sat", 1, 3, 3, 42}),
                         [](const ::testing::TestParamInfo<MidSizeStyle>& info) { return info.param.name; });

// Two solvers, each in a thread of its own, at the same time.
TEST(IpamirIncremental, TwoSolversInTwoThreads) {
    int checked[2] = {0, 0};
    std::thread first([&] {
        for (unsigned seed = 1001; seed <= 1040; ++seed) checked[0] += run_sequence(seed);
    });
    std::thread second([&] {
        for (unsigned seed = 2001; seed <= 2040; ++seed) checked[1] += run_sequence(seed);
    });
    first.join();
    second.join();
    EXPECT_GT(checked[0], 200);
    EXPECT_GT(checked[1], 200);
}

}  // namespace
