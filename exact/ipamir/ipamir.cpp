// The IPAMIR C interface on keystone::Solver. This layer keeps the state
// machine, the hard clause being built, the assumptions of the next solve,
// the soft literals' weights (unsigned, as the interface has them) and the
// last solution; the solver object keeps everything else between calls.
#include "keystone/ipamir.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ipamir_state.h"
#include "keystone/keystone.h"
#include "oll_options.h"

namespace keystone::ipamir {
namespace {

// Weights arrive unsigned but go to the solver as std::int64_t, so this is the largest value that
// survives the cast.
constexpr std::uint64_t max_weight = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

struct Handle {
    Solver solver;
    State state = State::input;
    std::vector<int> clause;  // the hard clause not yet ended by 0
    std::vector<int> assumptions;
    std::unordered_map<int, std::uint64_t> weights;  // soft literal -> weight > 0
    std::uint64_t weight_sum = 0;                    // at most max_weight
    // The last solution, kept until the next solve: its values may be read
    // while it is being blocked, after the first clause is added.
    bool has_solution = false;
    std::vector<int> model;
    std::uint64_t objective = 0;
    void* terminate_state = nullptr;
    int (*terminate)(void*) = nullptr;
    // The application's variables renumbered 1, 2, ... in the order they
    // are first named: the solver's models hold one value per variable up
    // to the largest, so its numbers must stay dense whatever numbers the
    // application picks (up to INT32_MAX).
    std::unordered_map<std::int32_t, int> numbers;

    // The solver's literal for lit, its variable numbered if new.
    int to_solver(std::int32_t lit) {
        const std::int32_t var = lit > 0 ? lit : -lit;
        const int number = numbers.emplace(var, static_cast<int>(numbers.size()) + 1).first->second;
        return lit > 0 ? number : -number;
    }
    // Whether lit is true in the last solution (a variable never named is
    // false).
    bool solution_has(std::int32_t lit) const {
        auto it = numbers.find(lit > 0 ? lit : -lit);
        const bool var_true = it != numbers.end() && static_cast<std::size_t>(it->second) <= model.size() &&
                              model[static_cast<std::size_t>(it->second) - 1] > 0;
        return lit > 0 ? var_true : !var_true;
    }
};

Handle* handle(void* solver) { return static_cast<Handle*>(solver); }

// The smallest 32-bit integer is refused because it has no negation, which ipamir_val_lit relies
// on when it returns -lit.
bool valid_literal(std::int32_t lit) { return lit != 0 && lit != std::numeric_limits<std::int32_t>::min(); }

// The checks every adding call shares: it is allowed in every state but
// ERROR and leaves the solver in INPUT.
bool start_input(Handle* h) {
    if (h == nullptr || h->state == State::error) return false;
    h->state = State::input;
    return true;
}

// Drops the pending clause, the assumptions and the solution, so no later call can read a
// half-finished result. The weights stay, but nothing uses them once the state is ERROR.
void fail(Handle* h) {
    h->state = State::error;
    h->clause.clear();
    h->assumptions.clear();
    h->has_solution = false;
    h->model.clear();
}

// The search options of KEYSTONE_OPTIONS: NAME=VALUE entries, apart by
// blanks or commas, as keystone's command line takes --NAME=VALUE (an
// application of this interface has no other way to set them). An entry
// that cannot be taken is said on standard error and left out; the solver
// runs as it would without it.
void apply_environment_options(Solver& solver) {
    const char* text = std::getenv("KEYSTONE_OPTIONS");
    if (text == nullptr) return;
    constexpr std::string_view apart = " \t\n,";
    std::string_view rest(text);
    for (;;) {
        const std::size_t start = rest.find_first_not_of(apart);
        if (start == std::string_view::npos) return;
        rest.remove_prefix(start);
        const std::string_view entry = rest.substr(0, rest.find_first_of(apart));
        rest.remove_prefix(entry.size());
        const std::size_t equals = entry.find('=');
        std::string error = "an entry is NAME=VALUE";
        if (equals != std::string_view::npos) {
            const std::string_view name = entry.substr(0, equals);
            OllOptions parsed;
            double value = 0;
            if (set_option(parsed, name, entry.substr(equals + 1), &error) && get_option(parsed, name, &value)) {
                solver.set_option(name, value);
                continue;
            }
        }
        std::fprintf(stderr, "c keystone: KEYSTONE_OPTIONS entry \"%.*s\" left out: %s\n", int(entry.size()),
                     entry.data(), error.c_str());
    }
}

}  // namespace

State state_of(const void* solver) {
    return solver == nullptr ? State::error : static_cast<const Handle*>(solver)->state;
}

const char* to_string(State state) {
    switch (state) {
    case State::input: return "INPUT";
    case State::sat: return "SAT";
    case State::optimal: return "OPTIMAL";
    case State::unsat: return "UNSAT";
    case State::error: return "ERROR";
    }
    return "?";
}

}  // namespace keystone::ipamir

using keystone::ipamir::Handle;
using keystone::ipamir::State;
namespace ki = keystone::ipamir;

extern "C" {

const char* ipamir_signature(void) {
    static const std::string signature = std::string("keystone ") + keystone::version();
    return signature.c_str();
}

void* ipamir_init(void) {
    try {
        auto h = std::make_unique<Handle>();
        ki::apply_environment_options(h->solver);
        return h.release();
    } catch (...) {
        return nullptr;
    }
}

void ipamir_release(void* solver) { delete ki::handle(solver); }

void ipamir_add_hard(void* solver, int32_t lit_or_zero) {
    Handle* h = ki::handle(solver);
    if (!ki::start_input(h)) return;
    try {
        if (lit_or_zero == std::numeric_limits<std::int32_t>::min()) return ki::fail(h);
        if (lit_or_zero != 0) {
            h->clause.push_back(h->to_solver(lit_or_zero));
            return;
        }
        h->solver.add_hard(h->clause);
        h->clause.clear();
    } catch (...) {
        ki::fail(h);
    }
}

void ipamir_add_soft_lit(void* solver, int32_t lit, uint64_t weight) {
    Handle* h = ki::handle(solver);
    if (!ki::start_input(h)) return;
    if (!ki::valid_literal(lit)) return ki::fail(h);
    try {
        auto it = h->weights.find(lit);
        const std::uint64_t old_weight = it == h->weights.end() ? 0 : it->second;
        // weight_sum - old_weight + weight <= max_weight, without overflow.
        const std::uint64_t rest = h->weight_sum - old_weight;
        if (weight > ki::max_weight || weight > ki::max_weight - rest) return ki::fail(h);
        h->solver.set_soft_literal(h->to_solver(lit), static_cast<std::int64_t>(weight));
        h->weight_sum = rest + weight;
        if (weight == 0) {
            if (it != h->weights.end()) h->weights.erase(it);
        } else if (it != h->weights.end()) {
            it->second = weight;
        } else {
            h->weights.emplace(lit, weight);
        }
    } catch (...) {
        ki::fail(h);
    }
}

void ipamir_assume(void* solver, int32_t lit) {
    Handle* h = ki::handle(solver);
    if (!ki::start_input(h)) return;
    if (!ki::valid_literal(lit)) return ki::fail(h);
    try {
        h->assumptions.push_back(h->to_solver(lit));
    } catch (...) {
        ki::fail(h);
    }
}

int ipamir_solve(void* solver) {
    Handle* h = ki::handle(solver);
    if (h == nullptr) return 40;
    std::vector<int> assumptions;
    assumptions.swap(h->assumptions);  // cleared by every solve
    h->has_solution = false;
    h->model.clear();
    h->objective = 0;
    if (h->state == State::error) return 40;
    if (!h->clause.empty()) {
        ki::fail(h);
        return 40;
    }
    try {
        keystone::SolveLimits limits;
        if (h->terminate != nullptr) {
            int (*terminate)(void*) = h->terminate;
            void* state = h->terminate_state;
            limits.terminate = [terminate, state] { return terminate(state) != 0; };
        }
        keystone::SolveResult result = h->solver.solve(assumptions, limits);
        switch (result.status) {
        case keystone::SolveStatus::unsatisfiable: h->state = State::unsat; return 20;
        case keystone::SolveStatus::unknown: h->state = State::input; return 0;
        case keystone::SolveStatus::optimum:
        case keystone::SolveStatus::satisfiable: break;
        }
        h->model = std::move(result.model);
        std::uint64_t objective = 0;
        for (const auto& [lit, weight] : h->weights)
            if (h->solution_has(lit)) objective += weight;  // the sum fits: at most max_weight
        h->objective = objective;
        h->has_solution = true;
        h->state = result.status == keystone::SolveStatus::optimum ? State::optimal : State::sat;
        return h->state == State::optimal ? 30 : 10;
    } catch (...) {
        ki::fail(h);
        return 40;
    }
}

uint64_t ipamir_val_obj(void* solver) {
    Handle* h = ki::handle(solver);
    if (h == nullptr) return 0;
    // Tests has_solution, not the state, because adding calls move to INPUT while the solution
    // stays readable.
    if (!h->has_solution || h->state == State::error) {
        ki::fail(h);
        return 0;
    }
    return h->objective;
}

int32_t ipamir_val_lit(void* solver, int32_t lit) {
    Handle* h = ki::handle(solver);
    if (h == nullptr) return 0;
    if (!h->has_solution || h->state == State::error || !ki::valid_literal(lit)) {
        ki::fail(h);
        return 0;
    }
    return h->solution_has(lit) ? lit : -lit;
}

// Leaves the state alone and takes effect at the next solve, which copies the pair when it starts.
// A null callback removes the previous one.
void ipamir_set_terminate(void* solver, void* state, int (*terminate)(void* state)) {
    Handle* h = ki::handle(solver);
    if (h == nullptr) return;
    h->terminate = terminate;
    h->terminate_state = terminate != nullptr ? state : nullptr;
}

}  // extern "C"
