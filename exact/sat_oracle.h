// Incremental SAT solving under assumptions, on top of CaDiCaL. Variables
// 1..num_vars are the instance's own; new_var() hands out fresh ones above.
#ifndef KEYSTONE_SAT_ORACLE_H
#define KEYSTONE_SAT_ORACLE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "instance.h"
#include "stop.h"
#include "unit_propagator.h"

namespace CaDiCaL {
class Solver;
}

namespace keystone {

// Where encodings put their clauses and get their auxiliary variables.
class ClauseSink {
public:
    virtual ~ClauseSink() = default;
    virtual int new_var() = 0;
    virtual void add_clause(const Clause& clause) = 0;
};

enum class SatResult { sat, unsat, unknown };

class SatOracle : public ClauseSink {
public:
    // stop may be null (never interrupted).
    SatOracle(int num_vars, const StopControl* stop);
    // Safe whatever state an exception left the SAT solver in.
    ~SatOracle() override;
    SatOracle(const SatOracle&) = delete;
    SatOracle& operator=(const SatOracle&) = delete;

    int new_var() override;
    void add_clause(const Clause& clause) override;

    // conflict_limit < 0: no limit. decision_limit < 0: no limit; else the
    // decisions the call may take beyond the assumptions (a model needs one
    // for each variable that propagation leaves free; 0 stops the call
    // before it propagates the assumptions). unknown means a limit was hit
    // or the stop control fired.
    SatResult solve(const std::vector<int>& assumptions, int conflict_limit = -1, int decision_limit = -1);

    // After sat: truth of a literal in the model.
    bool model_value(int lit) const;
    // After sat: values of variables 1..n (n + 1 entries, index 0 unused).
    Assignment model(int n) const;
    // After unsat: whether an assumption took part in the refutation.
    bool failed(int lit) const;
    // 1 when the formula alone implies lit, -1 when it implies -lit, else 0.
    int fixed_value(int lit) const;
    // Preferred value for the next decisions on the variable of lit (which
    // may be in no clause yet).
    void set_phase(int lit);

    // Called now and then while the solver searches (every few of its
    // checks for a stop), for work that must not wait for a call to end,
    // such as progress lines. Null: none.
    void set_poll_hook(std::function<void()> hook);
    // What stops the calls from now on (null: nothing).
    void set_stop(const StopControl* stop);

    // From now on every clause added is also kept by a unit propagator,
    // which tells what assumptions imply without a SAT call. Call it
    // before the first clause: clauses added before are not in it.
    void keep_implications() {
        if (!implications_) implications_ = std::make_unique<UnitPropagator>();
    }
    // Null unless keep_implications() was called.
    UnitPropagator* implications() const { return implications_.get(); }
    // From now on a copy of every clause added is kept, while they hold at
    // most max_lits literals in all, for checks that give the formula to a
    // fresh SAT solver. Call it before the first clause.
    void keep_clauses(size_t max_lits) {
        keep_clauses_ = true;
        max_kept_lits_ = max_lits;
    }
    // The clauses added so far; null unless keep_clauses() was called and
    // they fit.
    const std::vector<Clause>* kept_clauses() const { return keep_clauses_ ? &kept_ : nullptr; }
    // False once a call into the SAT solver ended in an exception (memory
    // ran out in it): its formula and state are then lost, and every call
    // but reset() and the counts throws std::bad_alloc.
    bool usable() const { return solver_ != nullptr && !poisoned_; }
    // Starts again from an empty SAT solver, with the same variable numbers
    // (max_var() stays), stop control, poll hook and counts.
    void reset();

    int max_var() const { return max_var_; }
    std::uint64_t solve_calls() const { return solve_calls_; }
    // The solver's work over every call so far, in measures that, unlike
    // the clock, are the same on every run: clauses learned (one per
    // conflict), and the times the solver checked whether to stop (at
    // regular points of its search, so these grow with propagation work on
    // big formulas, where conflicts are few).
    std::uint64_t conflicts() const;
    std::uint64_t ticks() const;

private:
    class Terminator;
    class ConflictCounter;
    // A new SAT solver, configured and connected.
    std::unique_ptr<CaDiCaL::Solver> make_solver() const;
    // Ends the SAT solver, whatever state it is in.
    void dispose();
    // The SAT solver for a call; throws when it is not usable.
    CaDiCaL::Solver& sat() const;
    template <class Call>
    auto changing(Call call) const -> decltype(call(std::declval<CaDiCaL::Solver&>()));

    std::unique_ptr<Terminator> terminator_;
    std::unique_ptr<ConflictCounter> counter_;
    std::unique_ptr<UnitPropagator> implications_;
    std::unique_ptr<CaDiCaL::Solver> solver_;
    mutable bool poisoned_ = false;  // set by a failed call, even a question
    int max_var_;
    std::uint64_t solve_calls_ = 0;
    bool keep_clauses_ = false;
    size_t max_kept_lits_ = 0, kept_lits_ = 0;
    std::vector<Clause> kept_;
};

// Clauses that hold only while a guard literal is assumed: each clause
// gets the guard's negation, so that a unit clause -guard later retires
// them all (the SAT solver then drops them as satisfied). Fresh variables
// come from the oracle.
class GuardedSink : public ClauseSink {
public:
    GuardedSink(SatOracle& oracle, int guard) : oracle_(oracle), guard_(guard) {}
    int guard() const { return guard_; }
    int new_var() override {
        int v = oracle_.new_var();
        vars_.push_back(v);
        return v;
    }
    void add_clause(const Clause& clause) override {
        Clause guarded = clause;
        guarded.push_back(-guard_);
        oracle_.add_clause(guarded);
    }
    // Retires the clauses for good: the guard is set false, and so is every
    // variable handed out here that the SAT solver has not fixed already
    // (only these clauses, now satisfied, constrain them), so that it never
    // has to decide them again.
    void retire() {
        oracle_.add_clause(Clause{-guard_});
        for (int v : vars_)
            if (oracle_.fixed_value(v) == 0) oracle_.add_clause(Clause{-v});
        vars_.clear();
    }

private:
    SatOracle& oracle_;
    int guard_;
    std::vector<int> vars_;
};

}  // namespace keystone

#endif
