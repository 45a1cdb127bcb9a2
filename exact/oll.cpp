#include "oll.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "clique_cover.h"

namespace keystone {

OllSolver::OllSolver(const Instance& instance, const StopControl& stop, Output& out, OllOptions options)
    : inst_(instance),
      stop_(stop),
      out_(out),
      opt_(options),
      oracle_(instance.used_vars, &stop),
      lb_(instance.fixed_cost) {}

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

void OllSolver::offer_solution(const Assignment& values, Weight cost) {
    if (have_ub_ && cost >= ub_) return;
    have_ub_ = true;
    ub_ = cost;
    best_ = values;
    out_.new_cost(cost);
    for (int v = 1; v <= inst_.used_vars; ++v) oracle_.set_phase(values[size_t(v)] ? v : -v);
}

void OllSolver::consider_model() {
    // Variables above used_vars are in no clause: they stay 0.
    Assignment values = oracle_.model(inst_.used_vars);
    values.resize(size_t(inst_.num_vars) + 1, 0);
    // The SAT solver holds every hard clause, so the soft clauses alone
    // give the model's cost; the hard ones are checked too, but only for a
    // model that is to become the best one.
    Weight c = inst_.soft_cost_of(values);
    // A model that costs no more than the lower bound cannot be improved;
    // the improver's occurrence lists are built only once one can.
    if (opt_.improve_models && c > lb_) {
        if (!improver_) improver_ = std::make_unique<Improver>(inst_);
        improver_->improve(values, c);
    }
    if (have_ub_ && c >= ub_) return;  // no better than the best one
    std::optional<Weight> checked = inst_.cost_of(values);
    if (!checked || *checked != c) {
        // Cannot happen while the SAT solver is sound.
        out_.message("warning: a model falsifies a hard clause; ignored");
        return;
    }
    offer_solution(values, c);
}

void OllSolver::start_local_search() {
    local_wanted_ = false;
    local_ = std::make_unique<LocalSearch>(inst_);
    local_share_ = opt_.local_search_share;
    search_locally(true);
}

long long OllSolver::work() const { return (long long)(oracle_.conflicts() + oracle_.ticks() + oracle_.solve_calls()); }

void OllSolver::search_locally(bool from_best) {
    double allowed = local_share_ * opt_.steps_per_work * double(work()) - double(local_steps_);
    long long budget = std::max(opt_.least_try_steps, (long long)std::max(0.0, allowed));
    long long before = local_->steps_taken();
    // Flips alone bound the try (the time limit aside), so that it ends at
    // the same place on every run.
    std::optional<LocalSearch::Found> found =
        local_->run_try(from_best && have_ub_ ? &best_ : nullptr, budget, 1e30, lb_, stop_);
    bool better = found && (!have_ub_ || found->cost < ub_);
    if (found) offer_solution(found->values, found->cost);
    local_share_ = better ? opt_.local_search_share : std::max(opt_.least_share, local_share_ / 2);
    local_steps_ += local_->steps_taken() - before;
}

bool OllSolver::local_search_allowed() const {
    if (!local_ || (have_ub_ && ub_ <= lb_) || stop_.should_stop()) return false;
    return double(local_steps_) <= local_share_ * opt_.steps_per_work * double(work());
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
        if (term.weight >= threshold && !sitting_out_.count(lit)) lits.push_back(lit);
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
    return next == 0 ? 0 : stratum_floor(next);
}

Weight OllSolver::stratum_floor(Weight heaviest) const {
    if (!merge_strata_) return heaviest;
    Weight lowest = heaviest;
    for (const auto& entry : terms_) {
        Weight w = entry.second.weight;
        if (w < lowest && double(w) * opt_.stratum_ratio >= double(heaviest)) lowest = w;
    }
    return lowest;
}

std::vector<int> OllSolver::failed_among(const std::vector<int>& assumed) const {
    std::vector<int> core;
    for (int lit : assumed)
        if (oracle_.failed(lit)) core.push_back(lit);
    return core;
}

void OllSolver::minimise(std::vector<int>& core) {
    if (!opt_.minimise_cores) return;
    // A core whose least weight closes the gap between the bounds ends the
    // search once relaxed, however many terms it keeps.
    if (have_ub_ && lb_ + least_weight(core) >= ub_) return;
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
    // Only a core of unequal weights can raise its least weight by losing
    // terms; one of equal weights gains a smaller counter alone, which pays
    // for less work, so it gets no allowance beyond the share.
    bool unequal = terms_.at(core.front()).weight != terms_.at(core.back()).weight;
    double allowance = unequal ? double(opt_.destructive_allowance) : 0.0;
    size_t i = 0;
    std::vector<int> candidate;
    long long started = work();
    while (i < core.size() && core.size() > 1) {
        if (stop_.should_stop()) break;
        long long now = work();
        double allowed = opt_.destructive_share * double(now) + allowance;
        if (double(destructive_work_ + (now - started)) > allowed) break;
        candidate.clear();
        for (size_t j = 0; j < core.size(); ++j)
            if (j != i) candidate.push_back(core[j]);
        SatResult r = check_without(candidate);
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
    destructive_work_ += work() - started;
}

SatResult OllSolver::check_without(const std::vector<int>& candidate) {
    // A quick check first, with as many decisions beyond the assumptions as
    // the candidate has literals, plus a few: many literals that can go are
    // found refuted at once, while a check that ends with a model costs a
    // search over the whole formula. Only when the quick check is cut short
    // does the full one follow, and only while full checks remove literals
    // often enough to pay for themselves.
    if (opt_.quick_check_decisions < 0) return oracle_.solve(candidate, opt_.destructive_conflicts);
    int decisions = int(std::min<size_t>(candidate.size() + size_t(opt_.quick_check_decisions), INT32_MAX));
    SatResult r = oracle_.solve(candidate, opt_.destructive_conflicts, decisions);
    if (r != SatResult::unknown || stop_.should_stop()) return r;
    bool worth_it = full_checks_ < opt_.full_check_trials ||
                    double(full_check_removals_) >= opt_.full_check_min_share * double(full_checks_);
    if (!worth_it) return r;
    r = oracle_.solve(candidate, opt_.destructive_conflicts);
    ++full_checks_;
    if (r == SatResult::unsat) ++full_check_removals_;
    return r;
}

Weight OllSolver::least_weight(const std::vector<int>& lits) const {
    Weight m = terms_.at(lits[0]).weight;
    for (int lit : lits) m = std::min(m, terms_.at(lit).weight);
    return m;
}

std::vector<int> OllSolver::relax(const std::vector<int>& core) {
    std::vector<int> added;
    Weight m = least_weight(core);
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
        added.push_back(-r.counter->output(bound));
    }
    if (core.size() == 1) {
        // A core of one: the term can never hold; saying so helps the solver.
        oracle_.add_clause(Clause{-core[0]});
        return added;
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
    added.push_back(-relaxations_.back().counter->output(2));
    return added;
}

void OllSolver::exhaust(std::vector<int>& added) {
    // The last term brought in is the new counter's "at least 2 falsified"
    // output; each output the formula refutes on its own is a core of one.
    if (added.empty()) return;
    int lit = added.back();
    while (terms_.count(lit) && !stop_.should_stop()) {
        SatResult r = oracle_.solve({lit}, opt_.exhaust_conflicts);
        if (r != SatResult::unsat || !oracle_.failed(lit)) return;
        std::vector<int> next = relax({lit});
        if (next.empty()) return;
        added.insert(added.end(), next.begin(), next.end());
        lit = next.back();
    }
}

void OllSolver::relax_at_most_one(const std::vector<int>& group) {
    // At most one of the group's terms holds, so at least size - 1 of them
    // cost their weight: that much of the least weight is paid at once, and
    // a new term, implied by "one of them holds", carries the last share.
    Weight m = terms_.at(group[0]).weight;
    for (int lit : group) m = std::min(m, terms_.at(lit).weight);
    lb_ += m * Weight(group.size() - 1);
    ++am1_groups_;
    for (int lit : group) {
        Term& t = terms_.at(lit);
        t.weight -= m;
        if (t.weight == 0) terms_.erase(lit);
    }
    int s = oracle_.new_var();
    Clause clause{-s};
    clause.insert(clause.end(), group.begin(), group.end());
    oracle_.add_clause(clause);
    add_term(s, m);
}

void OllSolver::detect_at_most_one() {
    // Candidates: terms that are the literal of a soft unit clause. Two of
    // them conflict when a hard binary clause forbids both (or they are a
    // literal and its negation).
    std::unordered_map<int, std::vector<int>> conflicts;
    auto is_unit_term = [this](int lit) {
        auto it = terms_.find(lit);
        return it != terms_.end() && it->second.totalizer < 0 && std::abs(lit) <= inst_.used_vars;
    };
    for (const Clause& c : inst_.hard) {
        if (c.size() != 2) continue;
        int a = -c[0], b = -c[1];
        if (!is_unit_term(a) || !is_unit_term(b)) continue;
        conflicts[a].push_back(b);
        conflicts[b].push_back(a);
    }
    for (const auto& entry : terms_) {
        int lit = entry.first;
        if (lit > 0 && is_unit_term(lit) && is_unit_term(-lit)) {
            conflicts[lit].push_back(-lit);
            conflicts[-lit].push_back(lit);
        }
    }
    if (conflicts.empty()) return;
    std::vector<int> order;
    for (auto& [lit, list] : conflicts) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        order.push_back(lit);
    }
    // Greedy cliques: heavy terms first, and among equal weights those with
    // the fewest conflicts, which have the fewest cliques to join (taken
    // late, they would mostly be left alone; on random graphs this raises
    // the bound from the groups by a tenth).
    auto heavier = [this, &conflicts](int a, int b) {
        Weight wa = terms_.at(a).weight, wb = terms_.at(b).weight;
        if (wa != wb) return wa > wb;
        size_t da = conflicts.at(a).size(), db = conflicts.at(b).size();
        if (da != db) return da < db;
        return a < b;
    };
    std::sort(order.begin(), order.end(), heavier);
    std::unordered_set<int> used;
    std::vector<std::vector<int>> groups;
    for (int lit : order) {
        if (used.count(lit)) continue;
        std::vector<int> group{lit};
        std::vector<int> candidates;
        for (int other : conflicts.at(lit))
            if (!used.count(other)) candidates.push_back(other);
        std::sort(candidates.begin(), candidates.end(), heavier);
        for (int other : candidates) {
            const std::vector<int>& theirs = conflicts.at(other);
            bool with_all = std::all_of(group.begin(), group.end(), [&theirs](int g) {
                return std::binary_search(theirs.begin(), theirs.end(), g);
            });
            if (with_all) group.push_back(other);
        }
        if (group.size() < 2) continue;
        for (int g : group) used.insert(g);
        groups.push_back(std::move(group));
    }
    // With one weight for every term, each group of k raises the bound by
    // k - 1 times that weight, so fewer groups (covering the same terms)
    // give more: the greedy groups are refined by iterated greedy.
    bool one_weight = std::all_of(order.begin(), order.end(),
                                  [&](int lit) { return terms_.at(lit).weight == terms_.at(order[0]).weight; });
    if (one_weight) groups = refined_groups(order, conflicts, std::move(groups));
    for (const std::vector<int>& group : groups) relax_at_most_one(group);
}

std::vector<std::vector<int>> OllSolver::refined_groups(const std::vector<int>& terms,
                                                        const std::unordered_map<int, std::vector<int>>& conflicts,
                                                        std::vector<std::vector<int>> groups) const {
    // Vertices are the terms' places in `terms`; every term not in a group
    // starts as a part of its own.
    std::unordered_map<int, int> index;
    for (size_t i = 0; i < terms.size(); ++i) index.emplace(terms[i], int(i));
    std::vector<std::vector<int>> adjacent(terms.size());
    for (size_t i = 0; i < terms.size(); ++i)
        for (int other : conflicts.at(terms[i])) adjacent[i].push_back(index.at(other));
    std::vector<std::vector<int>> start;
    std::vector<char> placed(terms.size(), 0);
    for (const std::vector<int>& group : groups) {
        start.emplace_back();
        for (int lit : group) {
            const int i = index.at(lit);
            start.back().push_back(i);
            placed[size_t(i)] = 1;
        }
    }
    for (size_t i = 0; i < terms.size(); ++i)
        if (!placed[i]) start.push_back({int(i)});
    std::vector<std::vector<int>> parts =
        refine_clique_partition(adjacent, std::move(start), opt_.clique_rounds, opt_.clique_work);
    std::vector<std::vector<int>> refined;
    for (const std::vector<int>& part : parts) {
        if (part.size() < 2) continue;
        refined.emplace_back();
        for (int i : part) refined.back().push_back(terms[size_t(i)]);
    }
    return refined;
}

void OllSolver::progress(bool force) {
    if (out_.quiet()) return;
    double now = stop_.elapsed_seconds();
    if (!force && now - last_progress_ < opt_.progress_interval) return;
    last_progress_ = now;
    char line[256];
    if (have_ub_)
        std::snprintf(line, sizeof line,
                      "lower bound %lld, upper bound %lld, %.2f s, %lld cores, %lld at-most-one groups, %lld hardened, "
                      "%llu SAT calls, %llu conflicts, %lld local search steps, %llu ticks",
                      static_cast<long long>(lb_), static_cast<long long>(ub_), now, cores_, am1_groups_, hardened_,
                      static_cast<unsigned long long>(oracle_.solve_calls()),
                      static_cast<unsigned long long>(oracle_.conflicts()), local_ ? local_->steps_taken() : 0LL,
                      (unsigned long long)oracle_.ticks());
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
    if (opt_.at_most_one) detect_at_most_one();
    local_wanted_ = opt_.local_search && LocalSearch::suits(inst_);
    slice_conflicts_ = opt_.first_slice_conflicts;

    Weight threshold = 1;
    if (opt_.stratify) {
        std::unordered_set<Weight> weights;
        for (const auto& entry : terms_) weights.insert(entry.second.weight);
        merge_strata_ = int(weights.size()) > opt_.exact_strata_up_to;
        // The first stratum holds the heaviest weight alone.
        for (Weight w : weights) threshold = std::max(threshold, w);
    }
    for (;;) {
        if (have_ub_ && lb_ >= ub_) return finish_optimum();
        if (stop_.should_stop()) return finish_interrupted();
        settle_fixed_terms();
        if (have_ub_ && lb_ >= ub_) return finish_optimum();
        harden();
        progress();
        std::vector<int> assumed = assumptions(threshold);
        if (local_wanted_ && work() >= opt_.local_search_after_work) {
            start_local_search();
            continue;
        }
        bool sliced = local_ || local_wanted_;
        std::uint64_t conflicts_before = oracle_.conflicts();
        SatResult r = oracle_.solve(assumed, sliced ? slice_conflicts_ : -1);
        search_conflicts_ += oracle_.conflicts() - conflicts_before;
        ++search_calls_;
        if (r == SatResult::unknown) {
            if (stop_.should_stop()) return finish_interrupted();
            if (local_wanted_) {
                start_local_search();
                continue;
            }
            // Out of conflicts: the bounds move on by local search before
            // the same question is asked again with twice the budget.
            if (slice_conflicts_ <= (1 << 29)) slice_conflicts_ *= 2;
            if (local_search_allowed()) search_locally(true);
            continue;
        }
        slice_conflicts_ = opt_.first_slice_conflicts;
        if (r == SatResult::sat) {
            consider_model();
            if (local_search_allowed()) search_locally(true);
            if (!sitting_out_.empty()) {
                // The round of disjoint cores is over: everything comes back.
                sitting_out_.clear();
                continue;
            }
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
        std::vector<int> added = relax(core);
        // Once the bounds meet, nothing is left to exhaust.
        bool closed = have_ub_ && lb_ >= ub_;
        if (opt_.exhaust_cores && core.size() > 1 && !closed) exhaust(added);
        bool costly = double(search_conflicts_) >= opt_.disjoint_conflicts_per_call * double(search_calls_);
        if (opt_.disjoint_rounds && costly) {
            for (int lit : core)
                if (terms_.count(lit)) sitting_out_.insert(lit);
            sitting_out_.insert(added.begin(), added.end());
        }
    }
}

}  // namespace keystone
