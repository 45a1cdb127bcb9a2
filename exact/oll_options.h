// What steers core-guided search: which techniques run and their budgets.
// Every budget counts the SAT solver's work, never the clock, so that a
// search takes the same steps on every run.
#ifndef KEYSTONE_OLL_OPTIONS_H
#define KEYSTONE_OLL_OPTIONS_H

#include <cstddef>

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
    // A solve under assumptions that settle at least this many soft terms
    // which earlier cores took in starts from an objective made for it
    // (the soft terms left open, and the earlier rewrites that need none
    // of the settled ones) instead of the lasting one.
    size_t settled_terms_for_new_objective = 8;
    // A solve under at least this many assumptions runs on a SAT solver of
    // its own, given the formula as the assumptions' unit propagation
    // leaves it, with the objective of the soft terms: as a fresh solver
    // with the assumptions as unit clauses would, which a warm solver,
    // deciding every assumption again after each restart, falls far behind
    // (0: never).
    size_t own_solver_assumptions = 32;
    // ... and so does one under at least 1 / own_solver_share of the
    // variables that occur in the instance's clauses with both signs
    // (own_solver_fewest at least; soft literals aside), counting only
    // assumptions on such variables: an activation literal, found with one
    // sign only, switches clauses on or off without settling what the
    // cores of earlier solves are about.
    size_t own_solver_share = 32;
    size_t own_solver_fewest = 2;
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
    // A core kept for later solves under the assumptions its refutation
    // used: each of them is dropped that the core is refuted without,
    // within this many conflicts per question, so that the core serves
    // every later solve that assumes the rest.
    int condition_conflicts = 100;
    // ... for cores of at most condition_max conditions, while the questions
    // have taken at most condition_share of the solve's work, plus
    // condition_allowance.
    int condition_max = 1000;
    double condition_share = 0.3;
    long long condition_allowance = 10000;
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
    // Core-boosted linear search: when a SAT call of the core search runs
    // out of its slice, a solution-improving call gets as many conflicts,
    // under one assumption that bounds the rewritten objective below the
    // best cost (a weighted totalizer over its terms, capped at the gap
    // between the bounds, of at most linear_max_clauses clauses). A model
    // there is a better solution; a refutation proves the best optimal.
    bool linear_search = true;
    size_t linear_max_clauses = 1000000;
    int linear_least_conflicts = 1000;  // ... or at least this many
    double progress_interval = 5.0;     // seconds between progress lines, even within one SAT call
};

}  // namespace keystone

#endif
