#include "sat_oracle.h"

#include <cadical.hpp>
#include <cstdlib>
#include <new>
#include <utility>

namespace keystone {

class SatOracle::Terminator : public CaDiCaL::Terminator {
public:
    explicit Terminator(const StopControl* s) : stop(s) {}
    // The solver asks at regular points of its search (decisions, rounds
    // of simplification), so the number of questions measures its work,
    // propagation included, where conflicts alone do not.
    bool terminate() override {
        ++asked;
        if (hook && asked % hook_period == 0) hook();
        return stop && stop->should_stop();
    }
    std::uint64_t asked = 0;
    std::function<void()> hook;
    const StopControl* stop;
    // The solver checks for a stop many thousand times a second.
    static constexpr std::uint64_t hook_period = 64;
};

// Told of every learned clause; it only counts them.
class SatOracle::ConflictCounter : public CaDiCaL::Learner {
public:
    bool learning(int) override {
        ++count;
        return false;  // the literals themselves are not wanted
    }
    void learn(int) override {}
    std::uint64_t count = 0;
};

SatOracle::SatOracle(int num_vars, const StopControl* stop)
    : terminator_(new Terminator(stop)), counter_(new ConflictCounter), max_var_(num_vars) {
    solver_ = make_solver();
#ifdef KEYSTONE_CHECK_SEARCH
    // A checked build gives small formulas to fresh SAT solvers, to check
    // the cores of the search (see search_checks.h).
    keep_clauses(200000);
#endif
}

SatOracle::~SatOracle() { dispose(); }

std::unique_ptr<CaDiCaL::Solver> SatOracle::make_solver() const {
    auto solver = std::make_unique<CaDiCaL::Solver>();
    solver->set("quiet", 1);
    // No timing of the solver's phases: it reads the process time at every
    // phase, which costs a system call and is a tenth of the time of the
    // short calls an incremental application makes.
    solver->set("profile", 0);
    if (max_var_ > 0) solver->reserve(max_var_);
    solver->connect_terminator(terminator_.get());
    solver->connect_learner(counter_.get());
    return solver;
}

// CaDiCaL refuses every call, by aborting the process, once an exception
// has left it inside solve() (its state stays SOLVING); its destructor
// alone accepts that state. The callbacks are disconnected only from a
// solver that takes calls; one that does not is deleted with them still
// connected, which its destructor never calls, and before them.
void SatOracle::dispose() {
    if (!solver_) return;
    if (solver_->state() & CaDiCaL::VALID) {
        solver_->disconnect_learner();
        solver_->disconnect_terminator();
    }
    solver_.reset();
}

void SatOracle::reset() {
    // The old solver goes first: memory may be short.
    dispose();
    poisoned_ = false;
    solver_ = make_solver();
    if (implications_) {
        // The copy of the formula starts again empty too.
        implications_.reset();
        implications_ = std::make_unique<UnitPropagator>();
    }
    kept_.clear();
    kept_lits_ = 0;
}

CaDiCaL::Solver& SatOracle::sat() const {
    if (!usable()) throw std::bad_alloc();
    return *solver_;
}

// Runs a call that changes the SAT solver; should it throw, the solver's
// state is unknown (a clause half added, a search cut off) and it is
// taken out of use.
template <class Call>
auto SatOracle::changing(Call call) const -> decltype(call(std::declval<CaDiCaL::Solver&>())) {
    CaDiCaL::Solver& solver = sat();
    try {
        return call(solver);
    } catch (...) {
        poisoned_ = true;
        throw;
    }
}

void SatOracle::set_stop(const StopControl* stop) { terminator_->stop = stop; }

void SatOracle::set_poll_hook(std::function<void()> hook) { terminator_->hook = std::move(hook); }

std::uint64_t SatOracle::conflicts() const { return counter_->count; }

std::uint64_t SatOracle::ticks() const { return terminator_->asked; }

int SatOracle::new_var() {
    ++max_var_;
    return max_var_;
}

void SatOracle::add_clause(const Clause& clause) {
    changing([&clause](CaDiCaL::Solver& solver) {
        for (int lit : clause) solver.add(lit);
        solver.add(0);
    });
    if (implications_) implications_->add_clause(clause);
    if (keep_clauses_) {
        kept_lits_ += clause.size();
        if (kept_lits_ <= max_kept_lits_) {
            kept_.push_back(clause);
        } else {
            keep_clauses_ = false;
            kept_ = std::vector<Clause>();
        }
    }
}

SatResult SatOracle::solve(const std::vector<int>& assumptions, int conflict_limit, int decision_limit) {
    ++solve_calls_;
    const int r = changing([&](CaDiCaL::Solver& solver) {
        for (int lit : assumptions) solver.assume(lit);
        if (conflict_limit >= 0) solver.limit("conflicts", conflict_limit);
        if (decision_limit >= 0) solver.limit("decisions", decision_limit);
        return solver.solve();
    });
    if (r == 10) return SatResult::sat;
    if (r == 20) return SatResult::unsat;
    return SatResult::unknown;
}

bool SatOracle::model_value(int lit) const {
    CaDiCaL::Solver& solver = sat();
    if (std::abs(lit) > solver.vars()) return lit < 0;
    return solver.val(lit) > 0;
}

Assignment SatOracle::model(int n) const {
    Assignment values(size_t(n) + 1, 0);
    for (int v = 1; v <= n; ++v) values[size_t(v)] = char(model_value(v));
    return values;
}

// The first question after a refutation works out the failed assumptions.
bool SatOracle::failed(int lit) const {
    return changing([lit](CaDiCaL::Solver& solver) { return solver.failed(lit); });
}

int SatOracle::fixed_value(int lit) const {
    CaDiCaL::Solver& solver = sat();
    if (std::abs(lit) > solver.vars()) return 0;
    return solver.fixed(lit);
}

void SatOracle::set_phase(int lit) {
    changing([lit](CaDiCaL::Solver& solver) {
        // The SAT solver keeps no phase of a variable it does not know yet.
        if (std::abs(lit) > solver.vars()) solver.reserve(std::abs(lit));
        solver.phase(lit);
    });
}

}  // namespace keystone
