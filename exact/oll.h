// Core-guided MaxSAT search (OLL): repeatedly ask the SAT solver whether all
// soft clauses can hold under assumptions; each unsatisfiable core raises the
// lower bound by its least weight and is relaxed through a totalizer whose
// outputs become new soft terms. Every model found also serves as an upper
// bound. Weight strata, hardening by the bound gap and core minimisation
// keep the cores few and useful.
#ifndef KEYSTONE_OLL_H
#define KEYSTONE_OLL_H

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "improve.h"
#include "local_search.h"
#include "instance.h"
#include "output.h"
#include "sat_oracle.h"
#include "stop.h"
#include "totalizer.h"

namespace keystone {

struct OllOptions {
    bool stratify = true;  // solve heavy soft clauses first
    // With many distinct weights, one stratum per weight costs a SAT call
    // per weight before any core of the lighter terms is found; above
    // this many distinct weights, a stratum takes every weight down to
    // 1 / stratum_ratio of its heaviest new one.
    int exact_strata_up_to = 16;
    double stratum_ratio = 2.0;
    bool harden = true;                // fix soft terms heavier than the bound gap
    bool minimise_cores = true;        // shrink each core before relaxing it
    int trim_rounds = 3;               // re-solves on the core itself
    int destructive_max_core = 300;    // larger cores are only trimmed
    int destructive_conflicts = 1000;  // per removal attempt
    // Destructive minimisation stops once it has taken this share of the
    // SAT solver's work so far (each SAT call has a cost of its own on big
    // formulas). Work is counted in conflicts, the solver's checks for a
    // stop and SAT calls, so that every decision of the search is the same
    // from one run to the next.
    double destructive_share = 0.3;
    // ... plus this much for a core of unequal weights, so that the first
    // such cores, found when little work has been done, are minimised too.
    long long destructive_allowance = 10000;
    // Each removal is first tried with as many decisions as the candidate
    // has literals plus this many (negative: never, every check is a full
    // one); a full check follows a cut one while, after full_check_trials
    // of them, at least full_check_min_share of the full checks removed a
    // literal.
    int quick_check_decisions = 10;
    int full_check_trials = 20;
    double full_check_min_share = 0.3;
    bool improve_models = true;  // greedy local repair of every model
    // Delayed relaxation: after a core, its terms (and the counter outputs
    // it brings in) sit out until the remaining terms are satisfiable, so
    // one round collects many disjoint cores with cheap SAT calls.
    // Rounds pay only where cores cost conflicts to find; where the SAT
    // calls are mostly settled by propagation alone, the extra call that
    // ends each round is a loss. So they are used while the search's own
    // SAT calls (those asking for a model or a core, not the ones that
    // minimise or exhaust a core) have met at least this many conflicts
    // each, on average.
    bool disjoint_rounds = true;
    double disjoint_conflicts_per_call = 2.0;
    // Groups of soft unit literals of which hard binary clauses let at most
    // one hold: each group of k raises the lower bound by k - 1 times its
    // least weight before any SAT call.
    bool at_most_one = true;
    // Where every such term has one weight, the greedy groups are refined
    // (fewer, larger groups) in at most this many rounds, or until the
    // rounds have walked this many conflict-list entries.
    int clique_rounds = 100;
    long long clique_work = 20000000;
    // Core exhaustion: once a core is relaxed, ask (within a conflict
    // budget per question) whether at least 2, 3, ... of its terms must be
    // falsified, and raise the bound for each bound proved.
    bool exhaust_cores = true;
    int exhaust_conflicts = 1000;
    // Stochastic local search (QUERN's engine) for upper bounds: one try
    // from the first model, then one from the best model after a SAT call
    // whenever its share allows. Its budget is in flips, measured against
    // the SAT solver's work: a try may take what is left of
    // share * steps_per_work * work, or least_try_steps. The share halves
    // after each try that finds nothing better (down to least_share) and
    // comes back whole after one that does.
    bool local_search = true;
    // Local search joins once the SAT solver has done this much work, or
    // when a SAT call first runs out of its slice: easy instances never
    // pay for it.
    long long local_search_after_work = 50000;
    double local_search_share = 0.2;
    double least_share = 0.05;
    double steps_per_work = 50;
    long long least_try_steps = 5000;
    // With local search on (or waiting to join), the SAT calls of the core
    // search are cut into slices of this many conflicts (doubling after
    // each cut slice), and a local search try runs between two slices: one
    // hard call stalls neither bound.
    int first_slice_conflicts = 20000;
    double progress_interval = 5.0;  // seconds between progress lines
};

struct SolveOutcome {
    Status status = Status::unknown;
    Weight cost = 0;  // with a solution
    Assignment best;  // with a solution: num_vars + 1 entries
    Weight lower_bound = 0;
};

class OllSolver {
public:
    OllSolver(const Instance& instance, const StopControl& stop, Output& out, OllOptions options = {});

    // A checked feasible assignment: when it beats the best so far it
    // becomes the upper bound, the SAT solver's phases and the answer, and
    // its cost is reported (an "o" line).
    void offer_solution(const Assignment& values, Weight cost);

    SolveOutcome run();

    // SAT calls made so far, of every kind.
    std::uint64_t sat_calls() const { return oracle_.solve_calls(); }

private:
    // A soft term of the current objective: its assumption literal (kept as
    // the key of terms_) is true when the term costs nothing.
    struct Term {
        Weight weight = 0;
        int totalizer = -1;  // for a totalizer output: which one
        int bound = 0;       // and which output (at least `bound` falsified)
    };
    struct Relaxation {
        std::unique_ptr<Totalizer> counter;
        Weight weight = 0;  // weight of each of its outputs
        int last_term = 0;  // highest output that has been made a soft term
    };

    void load_formula();
    void add_term(int lit, Weight weight, int totalizer = -1, int bound = 0);
    void consider_model();
    void harden();
    void settle_fixed_terms();
    std::vector<int> assumptions(Weight threshold) const;
    // The weight that ends the next stratum below `below` (0 when no term
    // is lighter), and that of a stratum whose heaviest weight is given.
    Weight next_threshold(Weight below) const;
    Weight stratum_floor(Weight heaviest) const;
    bool merge_strata_ = false;  // strata span weights within stratum_ratio
    std::vector<int> failed_among(const std::vector<int>& assumed) const;
    void minimise(std::vector<int>& core);
    // Whether the formula refutes the candidate assumptions (a core without
    // one literal); unknown when the checks were cut short.
    SatResult check_without(const std::vector<int>& candidate);
    Weight least_weight(const std::vector<int>& lits) const;
    // Returns the terms it brought in.
    std::vector<int> relax(const std::vector<int>& core);
    void relax_at_most_one(const std::vector<int>& group);
    void exhaust(std::vector<int>& added);
    void detect_at_most_one();
    std::vector<std::vector<int>> refined_groups(const std::vector<int>& terms,
                                                 const std::unordered_map<int, std::vector<int>>& conflicts,
                                                 std::vector<std::vector<int>> groups) const;
    void start_local_search();
    void search_locally(bool from_best);
    bool local_search_allowed() const;
    void progress(bool force = false);
    SolveOutcome finish_interrupted();
    SolveOutcome finish_optimum();

    const Instance& inst_;
    const StopControl& stop_;
    Output& out_;
    OllOptions opt_;
    SatOracle oracle_;
    std::unique_ptr<Improver> improver_;  // built for the first model worth improving
    std::unique_ptr<LocalSearch> local_;
    bool local_wanted_ = false;  // on, suited, and not started yet
    std::unordered_map<int, Term> terms_;
    std::unordered_set<int> sitting_out_;  // terms left out until the next model
    std::vector<Relaxation> relaxations_;
    Weight lb_ = 0;
    Weight ub_ = 0;
    bool have_ub_ = false;
    Assignment best_;
    double last_progress_ = 0;
    long long cores_ = 0;
    long long hardened_ = 0;
    long long am1_groups_ = 0;
    // The SAT solver's work so far: conflicts, checks for a stop, calls.
    long long work() const;
    long long destructive_work_ = 0;
    int full_checks_ = 0;          // full removal checks made after a cut quick one
    int full_check_removals_ = 0;  // ... and those that removed a literal
    long long local_steps_ = 0;
    double local_share_ = 0;
    int slice_conflicts_ = 0;
    // Conflicts and calls of the search's own SAT calls.
    std::uint64_t search_conflicts_ = 0;
    std::uint64_t search_calls_ = 0;
};

}  // namespace keystone

#endif
