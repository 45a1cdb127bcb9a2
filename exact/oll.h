// Core-guided MaxSAT search (OLL), one solve: repeatedly ask the SAT solver
// whether all soft terms can hold under assumptions; each unsatisfiable
// core raises the lower bound by its least weight and is relaxed through a
// counter whose outputs become new soft terms (see Objective). Every model
// found also serves as an upper bound. The phases of one round: get a core,
// trim and minimise it, relax it, exhaust it; weight strata and hardening
// by the bound gap around them, local search for upper bounds beside.
#ifndef KEYSTONE_OLL_H
#define KEYSTONE_OLL_H

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "conditional_cores.h"
#include "core_minimiser.h"
#include "improve.h"
#include "instance.h"
#include "lasting_rewrites.h"
#include "linear_search.h"
#include "local_search.h"
#include "objective.h"
#include "oll_options.h"
#include "output.h"
#include "sat_oracle.h"
#include "scoped_oracle.h"
#include "search_checks.h"
#include "search_listener.h"
#include "stop.h"
#include "upper_bound_schedule.h"

namespace keystone {

struct SolveOutcome {
    Status status = Status::unknown;
    Weight cost = 0;  // with a solution
    Assignment best;  // with a solution: num_vars + 1 entries
    Weight lower_bound = 0;
};

// One solve over a SAT solver that already holds the formula (hard clauses
// and the definitions of the objective's terms).
class OllSearch {
public:
    // What a solve needs, then what it may be told, each by name:
    //   OllSearch::Setup setup(oracle, instance, std::move(objective), stop, listener, options);
    //   setup.local_search = false;
    struct Setup {
        Setup(SatOracle& oracle, const Instance& instance, Objective objective, const StopControl& stop,
              SearchListener& listener, const OllOptions& options)
            : oracle(oracle),
              instance(instance),
              objective(std::move(objective)),
              stop(stop),
              listener(listener),
              options(options) {}
        SatOracle& oracle;
        const Instance& instance;
        Objective objective;
        const StopControl& stop;
        SearchListener& listener;
        const OllOptions& options;
        // Literals that hold in this solve only.
        std::vector<int> assumptions;
        // No later solve follows on this SAT solver: facts that hold only
        // in this solve (hardened terms) may become clauses.
        bool final_call = true;
        // The objective is fresh (no rewrite yet): at-most-one groups may
        // be sought.
        bool group_terms = true;
        // Local search for upper bounds may run (it does not know the
        // assumptions, so it runs only without them).
        bool local_search = true;
        // Where the model improver lives, when it outlives the solve (it
        // takes in the clauses added since); null: the solve's own.
        std::unique_ptr<Improver>* improver = nullptr;
        // Where the clauses of counters that outlive the solve go (null:
        // the SAT solver itself), and a literal that every SAT call of the
        // solve assumes, which keeps them in force (0: none).
        ClauseSink* counters = nullptr;
        int guard = 0;
        // Cores of earlier solves: once this solve needs rewrites of its
        // own, those whose conditions it assumes are relaxed first, in
        // their order, as far as their terms are still terms (null: none).
        const ConditionalCores* conditional = nullptr;
        // Whether the cores kept for later solves are worth fewer
        // conditions (it costs SAT calls: an object solved only once gains
        // nothing from them).
        bool fewest_conditions = false;
        // When set, the objective is this solve's own from the start (made
        // for its assumptions), and this is the objective that every solve
        // keeps: what take_lasting_objective() hands back.
        std::optional<Objective> lasting = std::nullopt;
    };
    explicit OllSearch(Setup setup);
    ~OllSearch();
    OllSearch(const OllSearch&) = delete;
    OllSearch& operator=(const OllSearch&) = delete;

    // A checked feasible assignment (of the instance and the assumptions):
    // when it beats the best so far it becomes the upper bound, the SAT
    // solver's phases and the answer, and the listener hears of it.
    void offer_solution(const Assignment& values, Weight cost);

    SolveOutcome run();

    // After run: the objective rewritten by every rewrite that holds
    // whatever the assumptions and the bounds of this solve were, for the
    // next solve to start from.
    Objective take_lasting_objective() { return rewrites_.take_objective(obj_); }
    // After run: the cores found over terms of the objective the solve
    // started from that hold in this solve only, or that came after one
    // that does, with their conditions.
    std::vector<ConditionalCore> take_conditional_cores() { return rewrites_.take_conditional_cores(); }

private:
    // Phases of a round.
    Core get_core(const std::vector<int>& assumed);
    void minimise(Core& core);
    std::vector<int> process(const Core& core);
    void exhaust(std::vector<int>& added);
    // Strata and hardening.
    void harden();
    void settle_fixed_terms();
    // What this solve's assumptions imply by unit propagation (1 true, -1
    // false, 0 neither); 0 for every literal when they are not followed.
    int implied_value(int lit) const;
    void start_implications();
    std::vector<int> assumptions(Weight threshold) const;
    // Upper bounds.
    void consider_model();
    void start_local_search();
    void search_locally();
    bool local_search_allowed() const;
    // Core-boosted linear search within conflict_limit: true once it has
    // proved the best solution optimal.
    bool search_linearly(int conflict_limit);

    void add_unit(int lit, bool lasting);
    // What a core's refutation needs besides its literals (for the checks).
    std::vector<int> needs_of(const Core& core, const std::vector<int>& conditions) const;

    bool closed() const { return have_ub_ && obj_.lower_bound() >= ub_; }
    long long work() const { return calls_.work(); }
    // The SAT solver's counts when this solve began (the progress line
    // reports this solve's share).
    std::uint64_t calls_before_ = 0, conflicts_before_ = 0, ticks_before_ = 0;
    void progress(bool force = false);
    SolveOutcome finish(Status status);

    SatOracle& oracle_;
    const Instance& inst_;
    Objective obj_;
    const bool final_call_;
    const bool group_terms_;
    const StopControl& stop_;
    SearchListener& listener_;
    const OllOptions& opt_;
    // Every SAT call of the search goes through calls_; the rewrites'
    // bookkeeping and the minimiser use it, so they come after it (and the
    // guard of a solve that starts with an objective of its own joins its
    // assumptions as rewrites_ is made).
    ScopedOracle calls_;
    const bool local_allowed_;
    LastingRewrites rewrites_;
    CoreMinimiser minimiser_;
    std::unordered_set<int> hardened_;  // terms assumed in every SAT call of this solve
    // The implications of this solve's assumptions (null: not followed).
    UnitPropagator* implied_ = nullptr;
    UpperBoundSchedule schedule_;
    std::unique_ptr<Improver> own_improver_;
    std::unique_ptr<Improver>* improver_;  // built for the first model worth improving
    std::unique_ptr<LocalSearch> local_;
    std::unordered_set<int> sitting_out_;  // terms left out until the next model
    CostBound cost_bound_;
    // Where the cost bound's clauses go when later solves follow (retired
    // at the end of this one); null: the SAT solver itself.
    std::unique_ptr<GuardedSink> bound_sink_;
    bool proved_by_bound_ = false;
    bool bound_usable_ = true;  // false once a model broke the bound's promise (a fault)
    Weight ub_ = 0;
    bool have_ub_ = false;
    Assignment best_;
    double last_progress_ = 0;
    long long hardened_count_ = 0;
    // Conflicts and calls of the search's own SAT calls.
    std::uint64_t search_conflicts_ = 0;
    std::uint64_t search_calls_ = 0;
    std::unique_ptr<SearchChecks> checks_;  // in a checked build
};

// The whole instance solved once: a SAT solver loaded with it and one
// OllSearch (the command-line program's way).
class OllSolver {
public:
    OllSolver(const Instance& instance, const StopControl& stop, SearchListener& listener, OllOptions options = {});
    ~OllSolver();

    void offer_solution(const Assignment& values, Weight cost);
    SolveOutcome run();
    // SAT calls made so far, of every kind.
    std::uint64_t sat_calls() const { return oracle_.solve_calls(); }
    // Conflicts met so far by the SAT solver, in calls of every kind.
    std::uint64_t conflicts() const { return oracle_.conflicts(); }

private:
    OllOptions opt_;
    SatOracle oracle_;
    std::unique_ptr<OllSearch> search_;
};

// Puts the instance's soft clauses into the SAT solver and the objective:
// a unit clause's literal is its own term; a longer clause gets a fresh
// variable b with the clause b -> clause, and b is the term.
void load_soft_clause(const SoftClause& soft, SatOracle& oracle, Objective& objective, int* term = nullptr);

}  // namespace keystone

#endif
