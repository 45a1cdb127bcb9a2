#include "oll.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace keystone {

OllSolver::OllSolver(const Instance& instance, const StopControl& stop, Output& out, OllOptions options)
    : inst_(instance),
      stop_(stop),
      out_(out),
      opt_(options),
      oracle_(instance.num_vars, &stop),
      improver_(instance),
      lb_(instance.fixed_cost) {}

void OllSolver::offer_solution(const Assignment& values, Weight cost) {
    if (have_ub_ && cost >= ub_) return;
    have_ub_ = true;
    ub_ = cost;
    best_ = values;
    for (int v = 1; v <= inst_.num_vars; ++v) oracle_.set_phase(values[size_t(v)] ? v : -v);
}

void OllSolver::add_term(int lit, Weight weight, int totalizer, int bound) {
    Term& t = terms_[lit];
    t.weight += weight;
    t.totalizer = totalizer;
    t.bound = bound;
}

void OllSolver::load_formula() {
    for (const Clause& c : inst_.hard) oracle_.add_clause(c);
    Clause relaxed;
    for (const SoftClause& s : inst_.soft) {
        if (s.lits.size() == 1) {
            // The literal itself says whether the clause holds.
            add_term(s.lits[0], s.weight);
            continue;
        }
        // b -> clause: assuming b demands the clause; b false pays its weight.
        int b = oracle_.new_var();
        relaxed.assign(1, -b);
        relaxed.insert(relaxed.end(), s.lits.begin(), s.lits.end());
        oracle_.add_clause(relaxed);
        add_term(b, s.weight);
    }
}

void OllSolver::record(const Assignment& values, Weight cost) {
    if (have_ub_ && cost >= ub_) return;
    have_ub_ = true;
    ub_ = cost;
    best_ = values;
    out_.new_cost(cost);
    for (int v = 1; v <= inst_.num_vars; ++v) oracle_.set_phase(values[size_t(v)] ? v : -v);
}

void OllSolver::consider_model() {
    Assignment values = oracle_.model(inst_.num_vars);
    std::optional<Weight> cost = inst_.cost_of(values);
    if (!cost) {
        // The SAT solver holds every hard clause; this cannot happen.
        out_.message("warning: a model falsifies a hard clause; ignored");
        return;
    }
    Weight c = *cost;
    if (opt_.improve_models && (!have_ub_ || c > lb_)) improver_.improve(values, c);
    record(values, c);
}

void OllSolver::harden() {
    if (!opt_.harden || !have_ub_) return;
    Weight gap = ub_ - lb_;
    std::vector<int> fixed;
    for (const auto& [lit, term] : terms_)
        if (term.weight > gap) fixed.push_back(lit);
    for (int lit : fixed) {
        // Any assignment that falsifies this term costs more than the best
        // one already known, so the term can be required outright.
        oracle_.add_clause(Clause{lit});
        terms_.erase(lit);
        ++hardened_;
    }
}

void OllSolver::settle_fixed_terms() {
    // Terms the SAT solver has already decided at the root need no search:
    // one implied false is a core of its own, one implied true never costs.
    std::vector<int> falsified, satisfied;
    for (const auto& entry : terms_) {
        int value = oracle_.fixed_value(entry.first);
        if (value < 0) falsified.push_back(entry.first);
        if (value > 0) satisfied.push_back(entry.first);
    }
    for (int lit : satisfied) terms_.erase(lit);
    std::sort(falsified.begin(), falsified.end());
    for (int lit : falsified) {
        // Relaxing one may bring in a counter output, itself possibly fixed;
        // the next round picks that up.
        if (terms_.count(lit)) relax({lit});
    }
}

std::vector<int> OllSolver::assumptions(Weight threshold) const {
    std::vector<int> lits;
    for (const auto& [lit, term] : terms_)
        if (term.weight >= threshold) lits.push_back(lit);
    // A fixed order keeps runs reproducible whatever the hash map does.
    std::sort(lits.begin(), lits.end());
    return lits;
}

Weight OllSolver::next_threshold(Weight below) const {
    Weight next = 0;
    for (const auto& entry : terms_) {
        Weight w = entry.second.weight;
        if (w < below && w > next) next = w;
    }
    return next;
}

std::vector<int> OllSolver::failed_among(const std::vector<int>& assumed) const {
    std::vector<int> core;
    for (int lit : assumed)
        if (oracle_.failed(lit)) core.push_back(lit);
    return core;
}

void OllSolver::minimise(std::vector<int>& core) {
    if (!opt_.minimise_cores) return;
    // Trimming: a core is itself a set of assumptions; solving on it again
    // often yields a smaller one.
    for (int round = 0; round < opt_.trim_rounds && core.size() > 1; ++round) {
        SatResult r = oracle_.solve(core);
        if (r != SatResult::unsat) return;  // interrupted
        std::vector<int> smaller = failed_among(core);
        if (smaller.size() == core.size()) break;
        core = std::move(smaller);
    }
    if (core.size() <= 1 || int(core.size()) > opt_.destructive_max_core) return;
    // Destructive: drop one literal at a time, lightest first (a core of
    // heavier terms raises the bound more); keep it only when the rest is
    // no longer refuted within the conflict budget.
    std::stable_sort(core.begin(), core.end(),
                     [this](int a, int b) { return terms_.at(a).weight < terms_.at(b).weight; });
    size_t i = 0;
    std::vector<int> candidate;
    double started = stop_.elapsed_seconds();
    while (i < core.size() && core.size() > 1) {
        if (stop_.should_stop()) break;
        double now = stop_.elapsed_seconds();
        if (destructive_seconds_ + (now - started) > opt_.destructive_share * now) break;
        candidate.clear();
        for (size_t j = 0; j < core.size(); ++j)
            if (j != i) candidate.push_back(core[j]);
        SatResult r = oracle_.solve(candidate, opt_.destructive_conflicts);
        if (r == SatResult::unsat) {
            std::vector<int> kept;
            for (int lit : candidate)
                if (oracle_.failed(lit)) kept.push_back(lit);
            // Literals before i were shown necessary; those that survive keep
            // their places, so i stays on the first untested one.
            size_t tested = 0;
            for (size_t j = 0; j < i; ++j)
                if (std::find(kept.begin(), kept.end(), core[j]) != kept.end()) ++tested;
            core = std::move(kept);
            i = tested;
        } else {
            if (r == SatResult::sat) consider_model();
            ++i;
        }
    }
    destructive_seconds_ += stop_.elapsed_seconds() - started;
}

void OllSolver::relax(const std::vector<int>& core) {
    Weight m = terms_.at(core[0]).weight;
    for (int lit : core) m = std::min(m, terms_.at(lit).weight);
    lb_ += m;
    ++cores_;
    std::vector<std::pair<int, int>> extend;  // (totalizer, next bound)
    for (int lit : core) {
        Term& t = terms_.at(lit);
        if (t.totalizer >= 0) extend.emplace_back(t.totalizer, t.bound + 1);
        t.weight -= m;
        if (t.weight == 0) terms_.erase(lit);
    }
    // An output "at least k falsified" that took part in a core brings in
    // the next output of its counter with the counter's weight, once: the
    // output may take part in later cores too, but its successor's weight
    // is part of the objective only once.
    for (auto [index, bound] : extend) {
        Relaxation& r = relaxations_[size_t(index)];
        if (bound > r.counter->size() || bound <= r.last_term) continue;
        r.counter->extend(bound);
        r.last_term = bound;
        add_term(-r.counter->output(bound), r.weight, index, bound);
    }
    if (core.size() == 1) {
        // A core of one: the term can never hold; saying so helps the solver.
        oracle_.add_clause(Clause{-core[0]});
        return;
    }
    // At least one of the core's terms is falsified in every solution; the
    // cost of a second, third, ... one is counted by a new totalizer.
    std::vector<int> falsified;
    falsified.reserve(core.size());
    for (int lit : core) falsified.push_back(-lit);
    Relaxation r;
    r.counter = std::make_unique<Totalizer>(oracle_, falsified, 2);
    r.weight = m;
    r.last_term = 2;
    relaxations_.push_back(std::move(r));
    int index = int(relaxations_.size()) - 1;
    add_term(-relaxations_.back().counter->output(2), m, index, 2);
}

void OllSolver::progress(bool force) {
    if (out_.quiet()) return;
    double now = stop_.elapsed_seconds();
    if (!force && now - last_progress_ < opt_.progress_interval) return;
    last_progress_ = now;
    char line[200];
    if (have_ub_)
        std::snprintf(line, sizeof line,
                      "lower bound %lld, upper bound %lld, %.2f s, %lld cores, %lld hardened, %llu SAT calls",
                      static_cast<long long>(lb_), static_cast<long long>(ub_), now, cores_, hardened_,
                      static_cast<unsigned long long>(oracle_.solve_calls()));
    else
        std::snprintf(line, sizeof line, "lower bound %lld, no solution yet, %.1f s, %lld cores",
                      static_cast<long long>(lb_), now, cores_);
    out_.comment(line);
}

SolveOutcome OllSolver::finish_interrupted() {
    progress(true);
    SolveOutcome o;
    o.lower_bound = lb_;
    if (have_ub_) {
        o.status = Status::satisfiable;
        o.cost = ub_;
        o.best = best_;
    }
    return o;
}

SolveOutcome OllSolver::finish_optimum() {
    progress(true);
    SolveOutcome o;
    o.status = Status::optimum;
    o.cost = ub_;
    o.best = best_;
    o.lower_bound = lb_;
    return o;
}

SolveOutcome OllSolver::run() {
    SolveOutcome unsat;
    unsat.status = Status::unsatisfiable;
    if (inst_.has_empty_hard) return unsat;
    load_formula();

    // One call without assumptions settles whether the hard clauses hold at
    // all, and its model is a first upper bound before any core is sought.
    SatResult first = oracle_.solve({});
    if (first == SatResult::unknown) return finish_interrupted();
    if (first == SatResult::unsat) {
        if (have_ub_) out_.message("warning: the hard clauses are refuted although a solution is known");
        return unsat;
    }
    consider_model();

    Weight threshold = 1;
    if (opt_.stratify) {
        for (const auto& entry : terms_) threshold = std::max(threshold, entry.second.weight);
    }
    for (;;) {
        if (have_ub_ && lb_ >= ub_) return finish_optimum();
        if (stop_.should_stop()) return finish_interrupted();
        settle_fixed_terms();
        if (have_ub_ && lb_ >= ub_) return finish_optimum();
        harden();
        progress();
        std::vector<int> assumed = assumptions(threshold);
        SatResult r = oracle_.solve(assumed);
        if (r == SatResult::unknown) return finish_interrupted();
        if (r == SatResult::sat) {
            consider_model();
            Weight next = next_threshold(threshold);
            if (next == 0) {
                // Every term holds: the model costs at most the lower bound.
                if (!have_ub_ || ub_ != lb_) {
                    // Cannot happen when the bounds are sound; claim nothing then.
                    out_.message("warning: bounds disagree at the end of the search");
                    return finish_interrupted();
                }
                return finish_optimum();
            }
            threshold = next;
            continue;
        }
        std::vector<int> core = failed_among(assumed);
        if (!core.empty()) minimise(core);
        if (stop_.should_stop()) return finish_interrupted();
        if (core.empty()) {
            if (!have_ub_) return unsat;  // the hard clauses alone are refuted
            // Hardening keeps every solution at least as good as the best
            // known one, so with sound bounds this cannot happen; claim
            // nothing if it does.
            out_.message("warning: the formula became unsatisfiable below the best known cost");
            return finish_interrupted();
        }
        relax(core);
    }
}

}  // namespace keystone
