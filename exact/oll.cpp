#include "oll.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "at_most_one.h"
#include "strata.h"

namespace keystone {

void load_soft_clause(const SoftClause& soft, SatOracle& oracle, Objective& objective, int* term) {
    int lit = soft.lits[0];
    if (soft.lits.size() > 1) {
        // b -> clause: assuming b demands the clause; b false pays its weight.
        lit = oracle.new_var();
        Clause relaxed{-lit};
        relaxed.insert(relaxed.end(), soft.lits.begin(), soft.lits.end());
        oracle.add_clause(relaxed);
    }
    objective.add_term(lit, soft.weight);
    if (term) *term = lit;
}

namespace {

LastingRewrites::Setup rewrites_setup(OllSearch::Setup& s) {
    LastingRewrites::Setup r;
    r.counters = s.counters;
    r.conditional = s.conditional;
    r.fewest_conditions = s.fewest_conditions;
    r.final_call = s.final_call;
    r.lasting = std::move(s.lasting);
    return r;
}

}  // namespace

OllSearch::OllSearch(Setup s)
    : oracle_(s.oracle),
      inst_(s.instance),
      obj_(std::move(s.objective)),
      final_call_(s.final_call),
      group_terms_(s.group_terms),
      stop_(s.stop),
      listener_(s.listener),
      opt_(s.options),
      calls_(s.oracle, std::move(s.assumptions), s.guard),
      local_allowed_(s.local_search && calls_.caller().empty()),
      rewrites_(calls_, s.stop, s.options, rewrites_setup(s)),
      minimiser_(calls_, obj_, s.stop, s.options, [this] { consider_model(); }),
      schedule_(s.options, false),
      improver_(s.improver ? s.improver : &own_improver_) {
    calls_before_ = oracle_.solve_calls();
    conflicts_before_ = oracle_.conflicts();
    ticks_before_ = oracle_.ticks();
    // Progress lines come on time even while one SAT call runs for long.
    if (listener_.wants_comments()) oracle_.set_poll_hook([this] { progress(); });
    if (search_checks_on) checks_ = std::make_unique<SearchChecks>(oracle_, inst_, obj_, calls_.caller());
}

OllSearch::~OllSearch() {
    oracle_.set_poll_hook(nullptr);
    if (implied_) implied_->reset();
    // A SAT solver lost to an exhausted memory takes no clause (and is
    // loaded again before its next solve).
    if (bound_sink_ && oracle_.usable()) {
        try {
            bound_sink_->retire();
        } catch (const std::bad_alloc&) {
        }
    }
}

// ---- upper bounds -----------------------------------------------------------

void OllSearch::offer_solution(const Assignment& values, Weight cost) {
    if (checks_) SearchChecks::require(checks_->solution(values, cost, obj_));
    if (have_ub_ && cost >= ub_) return;
    have_ub_ = true;
    ub_ = cost;
    best_ = values;
    listener_.new_solution(cost, values);
    for (int v = 1; v <= inst_.used_vars; ++v) oracle_.set_phase(values[size_t(v)] ? v : -v);
}

void OllSearch::consider_model() {
    if (checks_) SearchChecks::require(checks_->model(obj_));
    // Variables above used_vars are in no clause: they stay 0.
    Assignment values = oracle_.model(inst_.used_vars);
    values.resize(size_t(inst_.num_vars) + 1, 0);
    // The SAT solver holds every hard clause, so the soft clauses alone
    // give the model's cost; the hard ones are checked too, but only for a
    // model that is to become the best one.
    Weight c = inst_.soft_cost_of(values);
    // A model that costs no more than the lower bound cannot be improved;
    // the improver's occurrence lists are built only once one can. The
    // improver does not know this solve's assumptions, so it runs only
    // without them.
    if (opt_.improve_models && c > obj_.lower_bound() && calls_.context().empty()) {
        if (!*improver_) *improver_ = std::make_unique<Improver>(inst_);
        (*improver_)->improve(values, c);
    }
    if (have_ub_ && c >= ub_) return;  // no better than the best one
    std::optional<Weight> checked = inst_.cost_of(values);
    if (!checked || *checked != c) {
        // Cannot happen while the SAT solver is sound.
        listener_.warning("warning: a model falsifies a hard clause; ignored");
        return;
    }
    offer_solution(values, c);
}

void OllSearch::start_local_search() {
    if (!final_call_ && !LocalSearch::suits(inst_)) {
        schedule_.cancel();
        return;
    }
    schedule_.started();
    local_ = std::make_unique<LocalSearch>(inst_);
    search_locally();
}

void OllSearch::search_locally() {
    long long budget = schedule_.try_budget(work());
    long long before = local_->steps_taken();
    // Flips alone bound the try (the time limit aside), so that it ends at
    // the same place on every run.
    std::optional<LocalSearch::Found> found =
        local_->run_try(have_ub_ ? &best_ : nullptr, budget, 1e30, obj_.lower_bound(), stop_);
    bool better = found && (!have_ub_ || found->cost < ub_);
    if (found) offer_solution(found->values, found->cost);
    schedule_.try_done(better, local_->steps_taken() - before);
}

bool OllSearch::local_search_allowed() const {
    if (!local_ || closed() || stop_.should_stop()) return false;
    return schedule_.try_allowed(work());
}

bool OllSearch::search_linearly(int conflict_limit) {
    if (!opt_.linear_search || !bound_usable_ || !have_ub_ || closed() || stop_.should_stop()) return false;
    // Where any falsified term costs the whole gap, a solution below ub
    // satisfies every term: the question the core search itself asks.
    const Weight gap = ub_ - obj_.lower_bound();
    bool lighter = false;
    for (const auto& [lit, term] : obj_.terms())
        if (term.weight < gap && !hardened_.count(lit)) {
            lighter = true;
            break;
        }
    if (!lighter) return false;
    if (cost_bound_.worth_building(obj_.lower_bound(), ub_)) {
        if (!final_call_ && !bound_sink_) bound_sink_ = std::make_unique<GuardedSink>(oracle_, oracle_.new_var());
        ClauseSink& sink = bound_sink_ ? static_cast<ClauseSink&>(*bound_sink_) : oracle_;
        cost_bound_.build(sink, obj_, ub_, hardened_, opt_.linear_max_clauses);
    }
    std::uint64_t start = oracle_.conflicts();
    for (;;) {
        const int bound = cost_bound_.below(ub_);
        if (bound == 0) return false;
        long long left = conflict_limit < 0 ? -1 : (long long)conflict_limit - (long long)(oracle_.conflicts() - start);
        if (conflict_limit >= 0 && left <= 0) return false;
        // The hardened terms hold in every solution below ub as well.
        std::vector<int> assumed(hardened_.begin(), hardened_.end());
        std::sort(assumed.begin(), assumed.end());
        if (bound_sink_) assumed.push_back(bound_sink_->guard());
        assumed.push_back(bound);
        const Weight before = ub_;
        SatResult r = calls_.solve(assumed, int(left));
        if (r == SatResult::unknown) return false;
        if (r == SatResult::unsat) {
            // No solution under this solve's assumptions costs less than
            // the best one.
            proved_by_bound_ = true;
            return true;
        }
        consider_model();
        // Cannot happen while the bound is sound; stop using it then.
        if (!have_ub_ || ub_ >= before) {
            listener_.warning("warning: a model within the cost bound is no better than the best one");
            bound_usable_ = false;
            return false;
        }
    }
}

// ---- strata and hardening ----------------------------------------------------

void OllSearch::harden() {
    if (!opt_.harden || !have_ub_) return;
    Weight gap = ub_ - obj_.lower_bound();
    std::vector<int> fixed;
    for (const auto& [lit, term] : obj_.terms())
        if (term.weight > gap && !hardened_.count(lit)) fixed.push_back(lit);
    // Any assignment that falsifies such a term costs more than the best
    // one already known, so the term can be required: for good when no
    // solve follows. Otherwise it stays a term that this solve assumes
    // whatever the stratum: a core that it takes part in is then a core
    // like any other, which later solves keep.
    for (int lit : fixed) {
        if (final_call_) {
            oracle_.add_clause(Clause{lit});
            obj_.remove_term(lit);
        } else {
            hardened_.insert(lit);
        }
        ++hardened_count_;
    }
}

void OllSearch::start_implications() {
    // Followed only under assumptions: without them, what unit propagation
    // finds is what the SAT solver fixes at the root.
    UnitPropagator* p = oracle_.implications();
    if (!p || calls_.context().empty()) return;
    p->reset();
    if (calls_.guard() != 0) p->assume(calls_.guard());
    for (int lit : calls_.context()) p->assume(lit);
    if (!p->consistent()) {
        // The assumptions refute the formula: the first SAT call says so.
        p->reset();
        return;
    }
    implied_ = p;
}

int OllSearch::implied_value(int lit) const { return implied_ && implied_->consistent() ? implied_->value(lit) : 0; }

void OllSearch::settle_fixed_terms() {
    // Terms the SAT solver has already decided at the root need no search:
    // one implied false is a core of its own, one implied true never costs.
    // Root facts follow from the clauses alone, which every solve keeps.
    // Terms this solve's assumptions falsify by unit propagation are cores
    // of this solve alone, paid here at once rather than found one SAT
    // call at a time (those the assumptions satisfy are left out of the
    // SAT calls instead).
    std::vector<int> falsified, satisfied, assumed_false;
    for (const auto& entry : obj_.terms()) {
        int value = oracle_.fixed_value(entry.first);
        if (value < 0) falsified.push_back(entry.first);
        if (value > 0) satisfied.push_back(entry.first);
        if (value == 0 && implied_value(entry.first) < 0) assumed_false.push_back(entry.first);
    }
    for (int lit : satisfied) obj_.remove_term(lit);
    std::sort(falsified.begin(), falsified.end());
    for (int lit : falsified) {
        // Relaxing one may bring in a counter output, itself possibly fixed;
        // the next round picks that up.
        if (obj_.has(lit)) process(Core{{lit}, true, {}});
    }
    std::sort(assumed_false.begin(), assumed_false.end());
    for (int lit : assumed_false) {
        if (!obj_.has(lit)) continue;
        Core core{{lit}, false, {}};
        core.implied = true;
        process(core);
    }
}

std::vector<int> OllSearch::assumptions(Weight threshold) const {
    std::vector<int> lits;
    for (const auto& [lit, term] : obj_.terms()) {
        if (implied_value(lit) > 0) continue;  // holds in every model of this solve
        if ((term.weight >= threshold && !sitting_out_.count(lit)) || hardened_.count(lit)) lits.push_back(lit);
    }
    // A fixed order keeps runs reproducible whatever the hash map does.
    std::sort(lits.begin(), lits.end());
    return lits;
}

void OllSearch::add_unit(int lit, bool lasting) {
    // A fact of every solve becomes a clause; one of this solve alone can
    // only be one when no solve follows.
    if (lasting || final_call_) oracle_.add_clause(Clause{lit});
}

// ---- the phases of a round -----------------------------------------------------

Core OllSearch::get_core(const std::vector<int>& assumed) {
    Core core;
    core.lits = calls_.failed_among(assumed);
    // An assumption of the caller that is itself a term (a soft literal's
    // negation, assumed to harden it) joins the core as a term: the core
    // then holds in every solve.
    for (int lit : calls_.context())
        if (oracle_.failed(lit) && obj_.has(lit) &&
            std::find(core.lits.begin(), core.lits.end(), lit) == core.lits.end())
            core.lits.push_back(lit);
    calls_.note_refutation(core, core.lits);
    return core;
}

void OllSearch::minimise(Core& core) {
    if (!opt_.minimise_cores) return;
    // A core whose least weight closes the gap between the bounds ends the
    // search once relaxed, however many terms it keeps.
    if (have_ub_ && obj_.lower_bound() + obj_.least_weight(core.lits) >= ub_) return;
    minimiser_.minimise(core, !rewrites_.lost());
}

std::vector<int> OllSearch::needs_of(const Core& core, const std::vector<int>& conditions) const {
    std::vector<int> needs;
    if (calls_.guard() != 0) needs.push_back(calls_.guard());
    if (core.lasting) return needs;
    const std::vector<int>& caller = calls_.caller();
    for (int lit : calls_.context())
        if (core.implied || !std::binary_search(caller.begin(), caller.end(), lit)) needs.push_back(lit);
    if (!core.implied) needs.insert(needs.end(), conditions.begin(), conditions.end());
    return needs;
}

std::vector<int> OllSearch::process(const Core& core) {
    assert(!core.lits.empty());
    if (checks_) SearchChecks::require(checks_->core(core.lits, needs_of(core, core.conditions)));
    if (!core.lasting && !rewrites_.lost()) {
        rewrites_.lose(obj_, implied_);
        // Cores made again from earlier solves may have taken what this
        // one needs; the search then goes on from them.
        if (!obj_.has_all(core.lits)) return {};
    }
    // A core over terms of the objective the solve started from is kept
    // for later solves that assume its conditions.
    const size_t kept = rewrites_.kept().size();
    rewrites_.keep(core);
    if (checks_ && rewrites_.kept().size() > kept) {
        const ConditionalCore& c = rewrites_.kept().back();
        Core as_kept{c.lits, false, c.conditions};
        SearchChecks::require(checks_->core(c.lits, needs_of(as_kept, c.conditions)));
    }
    std::vector<int> added = obj_.relax(core.lits, rewrites_.counter_sink());
    // A core of one: the term can never hold; saying so helps the solver.
    if (core.lits.size() == 1) add_unit(-core.lits[0], core.lasting);
    return added;
}

void OllSearch::exhaust(std::vector<int>& added) {
    // The last term brought in is the new counter's "at least 2 falsified"
    // output; each output the formula refutes on its own is a core of one.
    if (added.empty()) return;
    int lit = added.back();
    while (obj_.has(lit) && !stop_.should_stop()) {
        SatResult r = calls_.solve({lit}, opt_.exhaust_conflicts);
        if (r != SatResult::unsat || !oracle_.failed(lit)) return;
        Core one{{lit}, true, {}};
        calls_.note_refutation(one, one.lits);
        std::vector<int> next = process(one);
        if (next.empty()) return;
        added.insert(added.end(), next.begin(), next.end());
        lit = next.back();
    }
}

// ---- reporting ----------------------------------------------------------------

void OllSearch::progress(bool force) {
    if (!listener_.wants_comments()) return;
    double now = stop_.elapsed_seconds();
    if (!force && now - last_progress_ < opt_.progress_interval) return;
    last_progress_ = now;
    char line[256];
    const long long lb = static_cast<long long>(obj_.lower_bound());
    if (have_ub_)
        std::snprintf(line, sizeof line,
                      "lower bound %lld, upper bound %lld, %.2f s, %lld cores, %lld at-most-one groups, %lld hardened, "
                      "%llu SAT calls, %llu conflicts, %lld local search steps, %llu ticks",
                      lb, static_cast<long long>(ub_), now, obj_.cores(), obj_.groups(), hardened_count_,
                      static_cast<unsigned long long>(oracle_.solve_calls() - calls_before_),
                      static_cast<unsigned long long>(oracle_.conflicts() - conflicts_before_),
                      local_ ? local_->steps_taken() : 0LL,
                      static_cast<unsigned long long>(oracle_.ticks() - ticks_before_));
    else
        std::snprintf(line, sizeof line, "lower bound %lld, no solution yet, %.1f s, %lld cores", lb, now,
                      obj_.cores());
    listener_.comment(line);
}

SolveOutcome OllSearch::finish(Status status) {
    SolveOutcome o;
    o.lower_bound = obj_.lower_bound();
    if (status == Status::optimum && proved_by_bound_ && have_ub_) o.lower_bound = std::max(o.lower_bound, ub_);
    if (status == Status::unsatisfiable) {
        o.status = status;
        return o;
    }
    progress(true);
    if (have_ub_) {
        o.status = status == Status::optimum ? Status::optimum : Status::satisfiable;
        o.cost = ub_;
        o.best = best_;
    }
    return o;
}

// ---- the search ----------------------------------------------------------------

SolveOutcome OllSearch::run() {
    if (inst_.has_empty_hard) return finish(Status::unsatisfiable);
    start_implications();

    // One call under the caller's assumptions alone settles whether the hard
    // clauses hold at all, and its model is a first upper bound before any
    // core is sought.
    SatResult first = calls_.solve({});
    if (first == SatResult::unknown) return finish(Status::unknown);
    if (first == SatResult::unsat) {
        if (have_ub_) listener_.warning("warning: the hard clauses are refuted although a solution is known");
        return finish(Status::unsatisfiable);
    }
    consider_model();
    if (opt_.at_most_one && group_terms_) {
        for (const std::vector<int>& group : at_most_one_groups(obj_, inst_, opt_))
            obj_.relax_at_most_one(group, rewrites_.lasting_sink());
    }
    // Whether local search can take the instance costs a pass over it: a
    // solve that other solves follow asks only once local search would start.
    bool wanted = opt_.local_search && local_allowed_;
    schedule_ = UpperBoundSchedule(opt_, wanted && (!final_call_ || LocalSearch::suits(inst_)));

    Strata strata(obj_, opt_, &inst_);
    // Where the terms are mostly choices, the cores every term gives within
    // a few conflicts come before the strata.
    bool prepass = opt_.prepass_conflicts >= 0 && !obj_.terms().empty() &&
                   2 * terms_in_disjoint_choices(obj_, inst_) >= obj_.terms().size();
    for (;;) {
        if (closed()) return finish(Status::optimum);
        if (stop_.should_stop()) return finish(Status::unknown);
        settle_fixed_terms();
        if (closed()) return finish(Status::optimum);
        harden();
        progress();
        std::vector<int> assumed = assumptions(prepass ? 1 : strata.threshold());
        if (prepass) {
            SatResult r = calls_.solve(assumed, opt_.prepass_conflicts);
            if (r != SatResult::unsat) {
                prepass = false;
                if (r == SatResult::sat) consider_model();
                continue;
            }
            Core core = get_core(assumed);
            if (core.lits.empty()) {
                prepass = false;
                continue;
            }
            minimise(core);
            if (stop_.should_stop()) return finish(Status::unknown);
            std::vector<int> added = process(core);
            if (opt_.exhaust_cores && core.lits.size() > 1 && !closed()) exhaust(added);
            continue;
        }
        if (schedule_.should_start(work(), false)) {
            start_local_search();
            continue;
        }
        std::uint64_t conflicts_before = oracle_.conflicts();
        SatResult r = calls_.solve(assumed, schedule_.slice());
        search_conflicts_ += oracle_.conflicts() - conflicts_before;
        ++search_calls_;
        if (r == SatResult::unknown) {
            if (stop_.should_stop()) return finish(Status::unknown);
            if (schedule_.should_start(work(), true)) {
                start_local_search();
                continue;
            }
            // Out of conflicts: the bounds move on by local search and by
            // as long a solution-improving call before the same question
            // is asked again with twice the budget.
            const int cut = schedule_.slice();
            schedule_.slice_cut();
            if (local_search_allowed()) search_locally();
            if (search_linearly(cut < 0 ? cut : std::max(cut, opt_.linear_least_conflicts)))
                return finish(Status::optimum);
            if (stop_.should_stop()) return finish(Status::unknown);
            continue;
        }
        schedule_.slice_finished();
        if (r == SatResult::sat) {
            consider_model();
            if (local_search_allowed()) search_locally();
            if (!sitting_out_.empty()) {
                // The round of disjoint cores is over: everything comes back.
                sitting_out_.clear();
                continue;
            }
            if (!strata.next()) {
                // Every term holds: the model costs at most the lower bound.
                if (!have_ub_ || ub_ != obj_.lower_bound()) {
                    // Cannot happen when the bounds are sound; claim nothing then.
                    listener_.warning("warning: bounds disagree at the end of the search");
                    return finish(Status::unknown);
                }
                return finish(Status::optimum);
            }
            continue;
        }
        Core core = get_core(assumed);
        if (!core.lits.empty()) minimise(core);
        if (stop_.should_stop()) return finish(Status::unknown);
        if (core.lits.empty()) {
            // The hard clauses and the caller's assumptions alone are refuted.
            if (!have_ub_) return finish(Status::unsatisfiable);
            // Hardening keeps every solution at least as good as the best
            // known one, so with sound bounds this cannot happen; claim
            // nothing if it does.
            listener_.warning("warning: the formula became unsatisfiable below the best known cost");
            return finish(Status::unknown);
        }
        std::vector<int> added = process(core);
        // Once the bounds meet, nothing is left to exhaust.
        if (opt_.exhaust_cores && core.lits.size() > 1 && !closed()) exhaust(added);
        bool costly = double(search_conflicts_) >= opt_.disjoint_conflicts_per_call * double(search_calls_);
        if (opt_.disjoint_rounds && costly) {
            for (int lit : core.lits)
                if (obj_.has(lit)) sitting_out_.insert(lit);
            sitting_out_.insert(added.begin(), added.end());
        }
    }
}

// ---- the whole instance, once -----------------------------------------------------

OllSolver::OllSolver(const Instance& instance, const StopControl& stop, SearchListener& listener, OllOptions options)
    : opt_(options), oracle_(instance.used_vars, &stop) {
    Objective objective(instance.fixed_cost);
    if (!instance.has_empty_hard) {
        for (const Clause& c : instance.hard) oracle_.add_clause(c);
        for (const SoftClause& s : instance.soft) load_soft_clause(s, oracle_, objective);
    }
    search_ =
        std::make_unique<OllSearch>(OllSearch::Setup(oracle_, instance, std::move(objective), stop, listener, opt_));
}

OllSolver::~OllSolver() = default;

void OllSolver::offer_solution(const Assignment& values, Weight cost) { search_->offer_solution(values, cost); }

SolveOutcome OllSolver::run() { return search_->run(); }

}  // namespace keystone
