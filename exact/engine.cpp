#include "engine.h"

#include <algorithm>
#include <cstdlib>

#include "at_most_one.h"

namespace keystone {

Engine::Engine(OllOptions options) : opt_(options), oracle_(0, nullptr) {
    // Solves under assumptions pay the terms the assumptions falsify
    // before they ask the SAT solver anything.
    oracle_.keep_implications();
}

int Engine::new_var() {
    int v = oracle_.new_var();
    // The instance's assignments cover every variable handed out, so that
    // a variable named only by an assumption gets its value too.
    inst_.num_vars = v;
    inst_.used_vars = v;
    return v;
}

bool Engine::normalise(const Clause& clause, Clause& out) {
    out.clear();
    if (seen_.size() <= size_t(inst_.num_vars)) seen_.resize(size_t(inst_.num_vars) + 1, 0);
    bool tautology = false;
    for (int lit : clause) {
        char mark = lit > 0 ? 1 : 2;  // seen_[v]: 1 when v is in the clause, 2 when -v is
        char& slot = seen_[size_t(std::abs(lit))];
        if (slot == mark) continue;
        if (slot != 0) tautology = true;
        slot = mark;
        out.push_back(lit);
    }
    for (int lit : clause) seen_[size_t(std::abs(lit))] = 0;
    return !tautology;
}

void Engine::note_signs(const Clause& clause) {
    if (signs_.size() <= size_t(inst_.num_vars)) signs_.resize(size_t(inst_.num_vars) + 1, 0);
    for (int lit : clause) {
        unsigned char& signs = signs_[size_t(std::abs(lit))];
        const unsigned char sign = lit > 0 ? 1 : 2;
        if (signs != 3 && (signs | sign) == 3) ++both_signs_;
        signs |= sign;
    }
}

bool Engine::has_both_signs(int lit) const {
    const size_t v = size_t(std::abs(lit));
    return v < signs_.size() && signs_[v] == 3;
}

void Engine::add_hard(const Clause& clause) {
    Clause c;
    if (!normalise(clause, c)) return;  // always satisfied
    note_signs(c);
    if (c.empty())
        inst_.has_empty_hard = true;
    else
        inst_.hard.push_back(std::move(c));
}

void Engine::add_soft(const Clause& clause, Weight weight) {
    Clause c;
    if (!normalise(clause, c)) return;  // always satisfied: costs nothing
    inst_.total_soft_weight += weight;
    if (c.size() > 1) note_signs(c);
    if (c.empty()) {
        inst_.fixed_cost += weight;
        base_.raise_lower_bound(weight);
        return;
    }
    inst_.soft.push_back(SoftClause{weight, std::move(c)});
}

Weight Engine::soft_literal_weight(int lit) const {
    auto it = soft_literal_.find(lit);
    return it == soft_literal_.end() ? 0 : inst_.soft[it->second].weight;
}

void Engine::set_soft_literal(int lit, Weight weight) {
    auto it = soft_literal_.find(lit);
    if (it == soft_literal_.end()) {
        if (weight == 0) return;
        // Setting lit true pays the weight: the soft clause is its negation.
        soft_literal_.emplace(lit, inst_.soft.size());
        add_soft(Clause{-lit}, weight);
        return;
    }
    const size_t i = it->second;
    const Weight old = inst_.soft[i].weight;
    inst_.total_soft_weight += weight - old;
    if (weight > old) {
        // A heavier term keeps every rewrite valid: the objective only gains.
        if (i < soft_term_.size() && !weights_lowered_) base_.add_term(soft_term_[i], weight - old);
        inst_.soft[i].weight = weight;
        return;
    }
    if (weight == old) return;
    weights_lowered_ = true;
    if (weight > 0) {
        inst_.soft[i].weight = weight;
        return;
    }
    improver_.reset();  // its clause numbers shift
    inst_.soft.erase(inst_.soft.begin() + std::ptrdiff_t(i));
    if (i < soft_term_.size()) soft_term_.erase(soft_term_.begin() + std::ptrdiff_t(i));
    soft_literal_.erase(it);
    for (auto& entry : soft_literal_)
        if (entry.second > i) --entry.second;
}

void Engine::sync() {
    for (; hard_loaded_ < inst_.hard.size(); ++hard_loaded_) oracle_.add_clause(inst_.hard[hard_loaded_]);
    if (!counters_) counters_ = std::make_unique<GuardedSink>(oracle_, oracle_.new_var());
    if (soft_term_.size() < inst_.soft.size()) group_terms_ = true;
    // When the objective is to be made again, the new terms go only into
    // that: the old objective may still hold a term of the same literal (a
    // soft literal taken out and declared again), whose weights together
    // could pass 2^63 - 1.
    const bool again_from_terms = weights_lowered_ || objective_lost_;
    Objective left_behind;
    while (soft_term_.size() < inst_.soft.size()) {
        int term = 0;
        load_soft_clause(inst_.soft[soft_term_.size()], oracle_, again_from_terms ? left_behind : base_, &term);
        soft_term_.push_back(term);
    }
    if (!again_from_terms) return;
    // The objective is made again over the new weights from the soft terms.
    // Groups and cores stay what they are whatever the weights, so the
    // rewrites of the old objective are made again with the counters
    // already in the SAT solver: the old groups, then new groups among the
    // terms left whole (new soft literals among them), then the old cores.
    // Those that no longer fit (a term gone, or lighter than an earlier
    // rewrite took) leave their counters behind; once these are most of
    // the generation's, or the last search lost the objective, the
    // objective starts from the soft terms alone (the SAT solver keeps what
    // it learnt) and the old counters are retired.
    Objective again(inst_.fixed_cost);
    for (size_t i = 0; i < soft_term_.size(); ++i) again.add_term(soft_term_[i], inst_.soft[i].weight);
    std::vector<int> switch_off;
    if (!objective_lost_) {
        again.replay_groups(base_, switch_off);
        if (opt_.at_most_one) {
            AtMostOneOptions groups;
            groups.clique_rounds = opt_.clique_rounds;
            groups.clique_work = opt_.clique_work;
            for (const std::vector<int>& group : at_most_one_groups(again, inst_, groups))
                again.relax_at_most_one(group, *counters_);
        }
        again.replay_cores(base_, switch_off);
    }
    if (objective_lost_ || 2 * again.counted_rewrites() < counters_made_) {
        counters_->retire();
        counters_ = std::make_unique<GuardedSink>(oracle_, oracle_.new_var());
        again = Objective(inst_.fixed_cost);
        for (size_t i = 0; i < soft_term_.size(); ++i) again.add_term(soft_term_[i], inst_.soft[i].weight);
        counters_made_ = 0;
        group_terms_ = true;
    } else {
        // What was left out stays in the SAT solver, switched off so that
        // it is never searched again.
        for (int lit : switch_off)
            if (oracle_.fixed_value(lit) == 0) oracle_.add_clause(Clause{lit});
        group_terms_ = false;
    }
    base_ = std::move(again);
    weights_lowered_ = false;
    objective_lost_ = false;
}

std::optional<Objective> Engine::objective_for(const std::vector<int>& assumptions) {
    UnitPropagator* implied = oracle_.implications();
    if (assumptions.empty() || !implied || base_.rewrites() == 0) return std::nullopt;
    implied->reset();
    if (counters_) implied->assume(counters_->guard());
    for (int lit : assumptions) implied->assume(lit);
    std::optional<Objective> made;
    // A soft term settled by the assumptions inside an earlier core turns
    // that core's counter into outputs paid one at a time, each a new
    // level of the counter's clauses; a handful of them is cheap.
    size_t buried = 0;
    if (implied->consistent())
        for (int term : soft_term_)
            if (implied->value(term) != 0 && !base_.has(term)) ++buried;
    if (buried >= opt_.settled_terms_for_new_objective) {
        Objective again(inst_.fixed_cost);
        std::vector<std::pair<int, Weight>> falsified;
        for (size_t i = 0; i < soft_term_.size(); ++i) {
            const int value = implied->value(soft_term_[i]);
            if (value == 0) again.add_term(soft_term_[i], inst_.soft[i].weight);
            if (value < 0) falsified.emplace_back(soft_term_[i], inst_.soft[i].weight);
        }
        // What the replay leaves out stays in the SAT solver: its counters'
        // outputs are then free, which costs this solve only their clauses.
        std::vector<int> left_out;
        again.replay_groups(base_, left_out);
        again.replay_cores(base_, left_out);
        // The falsified terms come back as terms: the search pays them at
        // once, as the assumptions' implications (the satisfied ones cost
        // nothing in this solve).
        for (const auto& [lit, weight] : falsified) again.add_term(lit, weight);
        made = std::move(again);
    }
    implied->reset();
    return made;
}

void Engine::offer_last_best(OllSearch& search, const std::vector<int>& assumptions) const {
    // The last solve's best assignment starts this one when it still
    // satisfies every hard clause and the assumptions.
    if (last_best_.empty() || inst_.has_empty_hard) return;
    Assignment values = last_best_;
    values.resize(size_t(inst_.num_vars) + 1, 0);
    bool assumed = std::all_of(assumptions.begin(), assumptions.end(),
                               [&values](int lit) { return (values[size_t(std::abs(lit))] != 0) == (lit > 0); });
    std::optional<Weight> cost = assumed ? inst_.cost_of(values) : std::nullopt;
    if (cost) search.offer_solution(values, *cost);
}

std::optional<SolveOutcome> Engine::solve_apart(const std::vector<int>& assumptions, const StopControl& stop,
                                                SearchListener& listener) {
    UnitPropagator* implied = oracle_.implications();
    if (!implied || opt_.own_solver_assumptions == 0 || assumptions.empty() || inst_.has_empty_hard)
        return std::nullopt;
    if (assumptions.size() < opt_.own_solver_assumptions) {
        // The fewest may be set above the assumptions that always suffice.
        const size_t share =
            std::clamp(both_signs_ / std::max<size_t>(opt_.own_solver_share, 1),
                       std::min(opt_.own_solver_fewest, opt_.own_solver_assumptions), opt_.own_solver_assumptions);
        const auto two_signs = size_t(
            std::count_if(assumptions.begin(), assumptions.end(), [this](int lit) { return has_both_signs(lit); }));
        if (two_signs < share) return std::nullopt;
    }
    // The instance's clauses alone: the counters of the lasting objective
    // are switched off by their guard.
    implied->reset();
    if (counters_) implied->assume(-counters_->guard());
    for (int lit : assumptions) implied->assume(lit);
    if (!implied->consistent()) {
        implied->reset();
        return std::nullopt;  // the SAT solver refutes them at once
    }
    SatOracle apart(oracle_.max_var(), &stop);
    std::vector<char> named(size_t(oracle_.max_var()) + 1, 0);
    implied->for_each_remaining_clause([&apart, &named](const Clause& clause) {
        apart.add_clause(clause);
        for (int lit : clause) named[size_t(std::abs(lit))] = 1;
    });
    implied->reset();
    // The SAT solver makes a variable of every number up to the largest
    // one it is given, and a model decides them all: those that no clause
    // left and no soft term names (the warm solver's counters, clauses the
    // assumptions satisfied) are set at the root instead (on add64 with a
    // thirtieth of the variables assumed, 1.6x the time of a fresh solve
    // without this, 1.2x with it).
    for (int term : soft_term_) named[size_t(std::abs(term))] = 1;
    for (size_t v = 1; v < named.size(); ++v)
        if (!named[v]) apart.add_clause(Clause{-int(v)});
    Objective objective(inst_.fixed_cost);
    for (size_t i = 0; i < soft_term_.size(); ++i) objective.add_term(soft_term_[i], inst_.soft[i].weight);
    // The model improver sees the assumptions as unit clauses of the
    // instance. Local search stays out: loading its engine with the whole
    // instance for one such solve costs more than it finds (4x the time of
    // a fresh solve on add64 with a tenth of the variables assumed).
    Instance instance = inst_;
    for (int lit : assumptions) instance.hard.push_back(Clause{lit});
    OllSearch::Setup setup(apart, instance, std::move(objective), stop, listener, opt_);
    setup.local_search = false;
    OllSearch search(std::move(setup));
    offer_last_best(search, assumptions);
    SolveOutcome outcome = search.run();
    if (!outcome.best.empty()) last_best_ = outcome.best;
    return outcome;
}

SolveOutcome Engine::solve(const std::vector<int>& assumptions, const StopControl& stop, SearchListener& listener,
                           bool local_search) {
    if (!oracle_.usable()) reload();
    oracle_.set_stop(&stop);
    try {
        SolveOutcome outcome = solve_synced(assumptions, stop, listener, local_search);
        oracle_.set_stop(nullptr);
        return outcome;
    } catch (...) {
        // Whatever the exception cut short (memory running out, most
        // likely) is made again by the next solve: the objective, from the
        // soft terms, and the improver, whose tables may be half grown.
        oracle_.set_stop(nullptr);
        objective_lost_ = true;
        improver_.reset();
        throw;
    }
}

void Engine::reload() {
    // The old SAT solver's variables above the instance's (soft terms,
    // counters) mean nothing to the new one: the objective starts again
    // from the soft clauses, and the cores of earlier solves go.
    hard_loaded_ = 0;
    soft_term_.clear();
    base_ = Objective(inst_.fixed_cost);
    counters_.reset();
    objective_lost_ = true;
    counters_made_ = 0;
    group_terms_ = true;
    conditional_ = ConditionalCores();
    oracle_.reset();
}

SolveOutcome Engine::solve_synced(const std::vector<int>& assumptions, const StopControl& stop,
                                  SearchListener& listener, bool local_search) {
    sync();
    if (std::optional<SolveOutcome> apart = solve_apart(assumptions, stop, listener)) {
        oracle_.set_stop(nullptr);
        return *apart;
    }
    // The search takes the objective and hands back what stays valid; should
    // it end in an exception instead, the next solve rebuilds the objective.
    objective_lost_ = true;
    const size_t counters_before = base_.counted_rewrites();
    std::optional<Objective> own = objective_for(assumptions);
    std::optional<Objective> lasting;
    if (own) {
        lasting = std::move(base_);
        base_ = std::move(*own);
    }
    OllSearch::Setup setup(oracle_, inst_, std::move(base_), stop, listener, opt_);
    setup.assumptions = assumptions;
    setup.final_call = false;
    setup.group_terms = group_terms_ && !lasting;
    setup.local_search = local_search;
    setup.improver = &improver_;
    setup.counters = counters_.get();
    setup.guard = counters_->guard();
    setup.conditional = conditional_.empty() ? nullptr : &conditional_;
    setup.fewest_conditions = solved_;
    setup.lasting = std::move(lasting);
    OllSearch search(std::move(setup));
    group_terms_ = false;
    solved_ = true;
    offer_last_best(search, assumptions);
    SolveOutcome outcome = search.run();
    base_ = search.take_lasting_objective();
    conditional_.add(search.take_conditional_cores());
    objective_lost_ = false;
    counters_made_ += base_.counted_rewrites() - counters_before;
    if (!outcome.best.empty()) last_best_ = outcome.best;
    return outcome;
}

}  // namespace keystone
