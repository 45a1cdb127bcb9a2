#include "sat_oracle.h"

#include <cadical.hpp>
#include <cstdlib>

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
    : solver_(new CaDiCaL::Solver),
      terminator_(new Terminator(stop)),
      counter_(new ConflictCounter),
      max_var_(num_vars) {
    solver_->set("quiet", 1);
    // No timing of the solver's phases: it reads the process time at every
    // phase, which costs a system call and is a tenth of the time of the
    // short calls an incremental application makes.
    solver_->set("profile", 0);
    if (num_vars > 0) solver_->reserve(num_vars);
    solver_->connect_terminator(terminator_.get());
    solver_->connect_learner(counter_.get());
}

SatOracle::~SatOracle() {
    solver_->disconnect_learner();
    solver_->disconnect_terminator();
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
    for (int lit : clause) solver_->add(lit);
    solver_->add(0);
    if (implications_) implications_->add_clause(clause);
}

SatResult SatOracle::solve(const std::vector<int>& assumptions, int conflict_limit, int decision_limit) {
    ++solve_calls_;
    for (int lit : assumptions) solver_->assume(lit);
    if (conflict_limit >= 0) solver_->limit("conflicts", conflict_limit);
    if (decision_limit >= 0) solver_->limit("decisions", decision_limit);
    int r = solver_->solve();
    if (r == 10) return SatResult::sat;
    if (r == 20) return SatResult::unsat;
    return SatResult::unknown;
}

bool SatOracle::model_value(int lit) const {
    if (std::abs(lit) > solver_->vars()) return lit < 0;
    return solver_->val(lit) > 0;
}

Assignment SatOracle::model(int n) const {
    Assignment values(size_t(n) + 1, 0);
    for (int v = 1; v <= n; ++v) values[size_t(v)] = char(model_value(v));
    return values;
}

bool SatOracle::failed(int lit) const { return solver_->failed(lit); }

int SatOracle::fixed_value(int lit) const {
    if (std::abs(lit) > solver_->vars()) return 0;
    return solver_->fixed(lit);
}

void SatOracle::set_phase(int lit) { solver_->phase(lit); }

}  // namespace keystone
