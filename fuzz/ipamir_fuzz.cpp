// Arbitrary sequences of IPAMIR calls on one solver over at most eight
// variables, each byte choosing a call and its arguments. A model of the
// interface's rules follows the calls (the state, the hard clause being
// built, the assumptions of the next solve, the soft literals' weights and
// their sum), and every answer is checked against it and against the
// optimum found by trying all assignments: return codes, states, objective
// values, and the solution's values, which must satisfy the hard clauses
// and the assumptions and cost what ipamir_val_obj says. The terminate
// callback stops a solve after a number of polls that the bytes choose.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "keystone/ipamir.h"

namespace {

constexpr int max_vars = 8;
constexpr std::uint64_t max_weight = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
constexpr std::int32_t bad_literal = std::numeric_limits<std::int32_t>::min();

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "ipamir_fuzz: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what) {
    if (!ok) fault(what);
}

struct Bytes {
    const std::uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool empty() const { return pos >= size; }
    std::uint8_t next() { return pos < size ? data[pos++] : 0; }
};

std::int32_t literal_of(std::uint8_t b) {
    const std::int32_t var = 1 + (b >> 1) % max_vars;
    return (b & 1) ? -var : var;
}

std::uint64_t weight_of(std::uint8_t b) {
    static const std::uint64_t table[] = {0,
                                          1,
                                          2,
                                          3,
                                          5,
                                          9,
                                          100,
                                          std::uint64_t(1) << 40,
                                          std::uint64_t(1) << 62,
                                          max_weight - 1,
                                          max_weight,
                                          max_weight + 1,
                                          std::numeric_limits<std::uint64_t>::max()};
    const size_t n = sizeof table / sizeof table[0];
    // Small weights most of the time, so that many sequences stay valid.
    if (b < 200) return table[1 + b % 6];
    return table[b % n];
}

// What the solver has been told, by the interface's rules.
struct Model {
    enum class State { input, sat, optimal, unsat, error } state = State::input;
    std::vector<std::vector<int>> hard;
    std::vector<int> clause;
    std::vector<int> assumptions;
    std::map<int, std::uint64_t> weights;
    std::uint64_t weight_sum = 0;
    bool has_solution = false;
    std::uint64_t objective = 0;
    std::vector<int> values;  // of variables 1..max_vars, as ipamir_val_lit gave them

    void fail() {
        state = State::error;
        clause.clear();
        assumptions.clear();
        has_solution = false;
    }
    bool adding() {
        if (state == State::error) return false;
        state = State::input;
        return true;
    }
};

bool holds(int lit, unsigned bits) {
    const bool value = (bits >> (std::abs(lit) - 1)) & 1;
    return lit > 0 ? value : !value;
}

// The least cost over all assignments of the hard clauses and assumptions
// (none when there is no such assignment).
std::optional<unsigned __int128> optimum(const Model& m) {
    std::optional<unsigned __int128> best;
    for (unsigned bits = 0; bits < (1u << max_vars); ++bits) {
        bool ok = true;
        for (const auto& c : m.hard) {
            bool sat = false;
            for (int lit : c) sat = sat || holds(lit, bits);
            ok = ok && sat;
        }
        for (int lit : m.assumptions) ok = ok && holds(lit, bits);
        if (!ok) continue;
        unsigned __int128 cost = 0;
        for (const auto& [lit, w] : m.weights)
            if (holds(lit, bits)) cost += w;
        if (!best || cost < *best) best = cost;
    }
    return best;
}

int polls_left = -1;  // -1: the callback never asks to stop
bool stop_asked = false;

int terminate_after_polls(void*) {
    if (polls_left < 0) return 0;
    if (polls_left == 0) {
        stop_asked = true;
        return 1;
    }
    --polls_left;
    return 0;
}

void solve_and_check(void* s, Model& m, std::uint8_t budget) {
    const bool open_clause = !m.clause.empty();
    const std::vector<int> assumed = m.assumptions;
    m.assumptions.clear();
    m.has_solution = false;
    polls_left = budget == 0 ? -1 : budget - 1;
    stop_asked = false;
    const int code = ipamir_solve(s);
    polls_left = -1;
    if (m.state == Model::State::error || open_clause) {
        check(code == 40, "solve in ERROR (or with a clause not ended) must return 40");
        m.fail();
        return;
    }
    Model with = m;
    with.assumptions = assumed;
    const std::optional<unsigned __int128> best = optimum(with);
    switch (code) {
    case 0:
        check(stop_asked, "0 without a stop request");
        m.state = Model::State::input;
        return;
    case 20:
        check(!best, "20 for a feasible instance");
        m.state = Model::State::unsat;
        return;
    case 10:
    case 30: break;
    default: fault("ipamir_solve returned a code outside 0, 10, 20, 30");
    }
    check(best.has_value(), "a solution for an infeasible instance");
    check(code == 30 || stop_asked, "10 without a stop request");
    m.has_solution = true;
    m.state = code == 30 ? Model::State::optimal : Model::State::sat;
    m.objective = ipamir_val_obj(s);
    unsigned bits = 0;
    m.values.assign(max_vars + 1, 0);
    for (int v = 1; v <= max_vars; ++v) {
        const std::int32_t value = ipamir_val_lit(s, v);
        check(value == v || value == -v, "ipamir_val_lit must return lit or -lit");
        m.values[v] = value;
        if (value > 0) bits |= 1u << (v - 1);
    }
    for (const auto& c : m.hard) {
        bool sat = false;
        for (int lit : c) sat = sat || holds(lit, bits);
        check(sat, "the solution falsifies a hard clause");
    }
    for (int lit : assumed) check(holds(lit, bits), "the solution falsifies an assumption");
    unsigned __int128 cost = 0;
    for (const auto& [lit, w] : m.weights)
        if (holds(lit, bits)) cost += w;
    check(cost == m.objective, "ipamir_val_obj differs from the solution's cost");
    if (code == 30) check(cost == *best, "30 for a solution that is not optimal");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    Bytes in{data, size};
    void* s = ipamir_init();
    check(s != nullptr, "ipamir_init failed");
    ipamir_set_terminate(s, nullptr, terminate_after_polls);
    Model m;
    int solves = 0;
    while (!in.empty() && solves < 12) {
        const std::uint8_t op = in.next();
        switch (op % 8) {
        case 0:
        case 1: {  // a literal of the hard clause being built, or its end
            const std::uint8_t b = in.next();
            std::int32_t lit = op % 8 == 1 || b >= 250 ? 0 : literal_of(b);
            if (b == 255) lit = bad_literal;
            ipamir_add_hard(s, lit);
            if (!m.adding()) break;
            if (lit == bad_literal) {
                m.fail();
            } else if (lit != 0) {
                m.clause.push_back(lit);
            } else {
                m.hard.push_back(m.clause);
                m.clause.clear();
            }
            break;
        }
        case 2:
        case 3: {  // a soft literal declared, or declared again
            const std::uint8_t b = in.next();
            const std::int32_t lit = b == 255 ? 0 : b == 254 ? bad_literal : literal_of(b);
            const std::uint64_t w = weight_of(in.next());
            ipamir_add_soft_lit(s, lit, w);
            if (!m.adding()) break;
            const std::uint64_t old = m.weights.count(lit) ? m.weights[lit] : 0;
            const std::uint64_t rest = m.weight_sum - old;
            if (lit == 0 || lit == bad_literal || w > max_weight || w > max_weight - rest) {
                m.fail();
                break;
            }
            m.weight_sum = rest + w;
            if (w == 0)
                m.weights.erase(lit);
            else
                m.weights[lit] = w;
            break;
        }
        case 4: {  // an assumption
            const std::uint8_t b = in.next();
            const std::int32_t lit = b == 255 ? 0 : literal_of(b);
            ipamir_assume(s, lit);
            if (!m.adding()) break;
            if (lit == 0)
                m.fail();
            else
                m.assumptions.push_back(lit);
            break;
        }
        case 5:  // solve, stopped after some polls or not at all
            solve_and_check(s, m, in.next());
            ++solves;
            break;
        case 6: {  // the objective of the last solution
            const std::uint64_t obj = ipamir_val_obj(s);
            if (m.has_solution && m.state != Model::State::error) {
                check(obj == m.objective, "ipamir_val_obj changed without a solve");
            } else {
                check(obj == 0, "ipamir_val_obj without a solution must return 0");
                m.fail();
            }
            break;
        }
        case 7: {  // a value of the last solution
            const std::uint8_t b = in.next();
            const std::int32_t lit = b == 255 ? 0 : literal_of(b);
            const std::int32_t value = ipamir_val_lit(s, lit);
            if (m.has_solution && m.state != Model::State::error && lit != 0) {
                const int v = std::abs(lit);
                check(value == ((lit > 0) == (m.values[v] > 0) ? lit : -lit), "ipamir_val_lit changed without a solve");
            } else {
                check(value == 0, "ipamir_val_lit without a solution must return 0");
                m.fail();
            }
            break;
        }
        }
    }
    ipamir_release(s);
    return 0;
}
