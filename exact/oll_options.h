// What steers core-guided search: which techniques run and their budgets.
// Every budget counts the SAT solver's work, never the clock, so that a
// search takes the same steps on every run.
//
// One table lists every option; the struct, the command line's
// --NAME=VALUE options and their --help lines, the range checks, the
// library's setters and the benches' ablations all come from it. An option
// is added by one line of the table (and the comment above it, saying why).
#ifndef KEYSTONE_OLL_OPTIONS_H
#define KEYSTONE_OLL_OPTIONS_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// X(type, name, default, least, most, use): least and most bound the value
// (both 0 and 1 for a switch); use is its line in keystone --help.
// clang-format off
#define KEYSTONE_OLL_OPTIONS(X)                                                                                 \
    X(bool, stratify, true, 0, 1, "solve heavy soft clauses first, one weight stratum after the other")        \
    /* With many distinct weights, one stratum per weight costs a SAT call per weight before any core of the   \
       lighter terms is found; above this many distinct weights, a stratum takes every weight down to          \
       1 / stratum_ratio of its heaviest new one. */                                                            \
    X(int, exact_strata_up_to, 16, 0, 2147483647, "distinct weights up to which each weight is a stratum")     \
    X(double, stratum_ratio, 2.0, 1, 1e9, "a merged stratum takes weights down to 1/RATIO of its heaviest")    \
    /* Terms that are choices (a vertex's colours in minimum sum colouring: hard clauses say that exactly one  \
       of a group costs) priced w, 2w, ..., kw (k at least 3) make each stratum forbid every dearer choice at \
       once: a refutation of the whole instance at one colour fewer, hard near the chromatic number, where    \
       all terms assumed together give cores found by propagation. Such an objective gets no strata unless    \
       this is on (sum colouring of a clique, where every colour class is forced, is proved faster with       \
       them). */                                                                                               \
    X(bool, even_weight_strata, false, 0, 1, "strata also for choices priced w, 2w, ..., kw (k >= 3)")        \
    /* Where at least half of the terms lie in disjoint hard clauses that make one of a group cost (a          \
       customer's choice of facility), the strata's first questions can be covering ones (which facilities   \
       may stay closed) while every term assumed gives cores within a few conflicts: such cores are taken     \
       first, each call within this many conflicts, until one needs more; the strata follow (-1: never). */  \
    X(int, prepass_conflicts, 10, -1, 2147483647, "conflicts per core of all terms before the strata")          \
    X(bool, harden, true, 0, 1, "require soft terms heavier than the gap between the bounds")                  \
    X(bool, minimise_cores, true, 0, 1, "shrink each core before relaxing it")                                 \
    X(int, trim_rounds, 3, 0, 2147483647, "solves of a core on itself, each giving a smaller core")            \
    X(int, destructive_max_core, 300, 0, 2147483647, "cores larger than this are trimmed only")                \
    X(int, destructive_conflicts, 1000, -1, 2147483647, "conflicts per removal attempt (-1: no limit)")        \
    /* Destructive minimisation stops once it has taken this share of the SAT solver's work so far (each SAT   \
       call has a cost of its own on big formulas). Work is counted in conflicts, the solver's checks for a    \
       stop and SAT calls, so that every decision of the search is the same from one run to the next. */      \
    X(double, destructive_share, 0.3, 0, 1, "share of the solve's work destructive minimisation may take")     \
    /* ... plus this much for a core of unequal weights, so that the first such cores, found when little work  \
       has been done, are minimised too. */                                                                     \
    X(long long, destructive_allowance, 10000, 0, 1e15, "work beyond that share for a core of unequal weights") \
    /* Each removal is first tried with as many decisions as the candidate has literals plus this many         \
       (negative: never, every check is a full one); a full check follows a cut one while, after               \
       full_check_trials of them, at least full_check_min_share of the full checks removed a literal. */       \
    X(int, quick_check_decisions, 10, -1, 2147483647,                                                           \
      "decisions beyond the candidate's size in a quick removal check (-1: full checks only)")                  \
    /* A solve under assumptions that settle at least this many soft terms which earlier cores took in starts  \
       from an objective made for it (the soft terms left open, and the earlier rewrites that need none of the \
       settled ones) instead of the lasting one. */                                                             \
    X(std::size_t, settled_terms_for_new_objective, 8, 0, 1e15,                                                 \
      "settled soft terms from which a solve under assumptions gets an objective of its own")                  \
    /* A solve under at least this many assumptions runs on a SAT solver of its own, given the formula as the  \
       assumptions' unit propagation leaves it, with the objective of the soft terms: as a fresh solver with   \
       the assumptions as unit clauses would, which a warm solver, deciding every assumption again after each  \
       restart, falls far behind (0: never). */                                                                 \
    X(std::size_t, own_solver_assumptions, 32, 0, 1e15,                                                         \
      "assumptions from which a solve runs on a SAT solver of its own (0: never)")                             \
    /* ... and so does one under at least 1 / own_solver_share of the variables that occur in the instance's   \
       clauses with both signs (own_solver_fewest at least; soft literals aside), counting only assumptions on \
       such variables: an activation literal, found with one sign only, switches clauses on or off without     \
       settling what the cores of earlier solves are about. */                                                  \
    X(std::size_t, own_solver_share, 32, 1, 1e15,                                                               \
      "or under assumptions on 1/SHARE of the variables found with both signs")                                              \
    X(std::size_t, own_solver_fewest, 2, 0, 1e15, "the fewest such assumptions that make that share")                        \
    X(int, full_check_trials, 20, 0, 2147483647, "full removal checks made before their yield counts")         \
    X(double, full_check_min_share, 0.3, 0, 1, "share of full checks that must remove a literal to go on")     \
    X(bool, improve_models, true, 0, 1, "greedy local repair of every model")                                  \
    /* The library's solver objects (not the command-line program) have the SAT solver decide each variable \
       of the instance false until a model sets its phase (CaDiCaL's own first value is true), the        \
       objective's own variables aside. An optimum then sets true only what the clauses, the assumptions   \
       and the objective need; refinement loops (solve, check the model by other means, block it, solve   \
       again) need fewer rounds with such optima where the checks forbid what is set true                 \
       (bench/ipamir/RESULTS.md, "Refinement loops"). */                                                 \
    X(bool, decide_false_first, true, 0, 1, "library solves decide instance variables false until a model") \
    /* Delayed relaxation: after a core, its terms (and the counter outputs it brings in) sit out until the    \
       remaining terms are satisfiable, so one round collects many disjoint cores with cheap SAT calls.        \
       Rounds pay only where cores cost conflicts to find; where the SAT calls are mostly settled by           \
       propagation alone, the extra call that ends each round is a loss. So they are used while the search's  \
       own SAT calls (those asking for a model or a core, not the ones that minimise or exhaust a core) have   \
       met at least this many conflicts each, on average. */                                                    \
    X(bool, disjoint_rounds, true, 0, 1, "rounds of disjoint cores before any is relaxed")                     \
    X(double, disjoint_conflicts_per_call, 2.0, 0, 1e15, "conflicts per search call from which rounds pay")    \
    /* Groups of soft unit literals of which hard binary clauses let at most one hold: each group of k raises  \
       the lower bound by k - 1 times its least weight before any SAT call. */                                  \
    X(bool, at_most_one, true, 0, 1, "relax at-most-one groups of soft literals before the search")            \
    /* Where every such term has one weight, the greedy groups are refined (fewer, larger groups) in at most   \
       this many rounds, or until the rounds have walked this many conflict-list entries. */                    \
    X(int, clique_rounds, 100, 0, 2147483647, "rounds refining at-most-one groups of one weight")              \
    X(long long, clique_work, 20000000, 0, 1e15, "conflict-list entries those rounds may walk")                \
    /* Core exhaustion: once a core is relaxed, ask (within a conflict budget per question) whether at least   \
       2, 3, ... of its terms must be falsified, and raise the bound for each bound proved. */                  \
    X(bool, exhaust_cores, true, 0, 1, "prove how many terms of each relaxed core must be falsified")          \
    X(int, exhaust_conflicts, 1000, -1, 2147483647, "conflicts per exhaustion question (-1: no limit)")        \
    /* A core kept for later solves under the assumptions its refutation used: each of them is dropped that    \
       the core is refuted without, within this many conflicts per question, so that the core serves every     \
       later solve that assumes the rest. */                                                                    \
    X(int, condition_conflicts, 100, -1, 2147483647,                                                            \
      "conflicts per question dropping a kept core's condition (-1: no limit)")                                \
    /* ... for cores of at most condition_max conditions, while the questions have taken at most               \
       condition_share of the solve's work, plus condition_allowance. */                                        \
    X(int, condition_max, 1000, 0, 2147483647, "conditions a kept core may have to be worth fewer")            \
    X(double, condition_share, 0.3, 0, 1, "share of the solve's work those questions may take")                \
    X(long long, condition_allowance, 10000, 0, 1e15, "work beyond that share for those questions")                               \
    /* Stochastic local search (QUERN's engine) for upper bounds: one try from the first model, then one from  \
       the best model after a SAT call whenever its share allows. Its budget is in flips, measured against the \
       SAT solver's work: a try may take what is left of share * steps_per_work * work, or least_try_steps.    \
       The share halves after each try that finds nothing better (down to least_share) and comes back whole    \
       after one that does. */                                                                                  \
    X(bool, local_search, true, 0, 1, "stochastic local search for upper bounds")                              \
    /* Local search joins once the SAT solver has done this much work, or when a SAT call first runs out of    \
       its slice: easy instances never pay for it. */                                                           \
    X(long long, local_search_after_work, 50000, 0, 1e15, "SAT solver work after which local search joins")    \
    X(double, local_search_share, 0.2, 0, 1, "share of the work local search may take")                        \
    X(double, least_share, 0.05, 0, 1, "share it halves down to after fruitless tries")                        \
    X(double, steps_per_work, 50, 0, 1e6, "flips that one unit of SAT solver work is worth")                   \
    X(long long, least_try_steps, 5000, 1, 1e15, "flips a local search try may always take")                   \
    /* With local search on (or waiting to join), the SAT calls of the core search are cut into slices of this \
       many conflicts (doubling after each cut slice), and a local search try runs between two slices: one     \
       hard call stalls neither bound. */                                                                       \
    X(int, first_slice_conflicts, 20000, 1, 2147483647, "conflicts of a search call's first slice")            \
    /* Core-boosted linear search: when a SAT call of the core search runs out of its slice, a                 \
       solution-improving call gets as many conflicts (linear_least_conflicts at least), under one assumption  \
       that bounds the rewritten objective below the best cost: a weighted totalizer over its terms and the    \
       counters' outputs that are no terms yet, capped at the gap between the bounds, of at most               \
       linear_max_clauses clauses. A model there is a better solution; a refutation proves the best optimal. */\
    X(bool, linear_search, true, 0, 1, "solution-improving calls over the rewritten objective between slices") \
    X(std::size_t, linear_max_clauses, 1000000, 0, 1e15, "clauses the bound on the rewritten objective may take") \
    X(int, linear_least_conflicts, 1000, 0, 2147483647, "conflicts a solution-improving call may always take")  \
    X(double, progress_interval, 5.0, 0, 1e9, "seconds between progress lines, even within one SAT call")
// clang-format on

namespace keystone {

struct OllOptions {
#define KEYSTONE_OLL_OPTION_FIELD(type, name, value, least, most, use) type name = value;
    KEYSTONE_OLL_OPTIONS(KEYSTONE_OLL_OPTION_FIELD)
#undef KEYSTONE_OLL_OPTION_FIELD
};

// One row of the table.
struct OptionInfo {
    enum class Kind { flag, whole, real };  // 0 or 1, a whole number, any number
    const char* name;
    Kind kind;
    double default_value;
    double least;
    double most;
    const char* use;
};

// Every option, in the table's order.
const std::vector<OptionInfo>& option_table();
// The row of name (dashes may stand for underscores); null when none.
const OptionInfo* find_option(std::string_view name);

// Sets option name of options to value; false with *error set to a
// one-line reason (an unknown name, a value out of range or not whole)
// and options unchanged.
bool set_option(OllOptions& options, std::string_view name, double value, std::string* error);
// The same with the value as text: a number, or for a switch also true,
// false, on, off, yes or no.
bool set_option(OllOptions& options, std::string_view name, std::string_view text, std::string* error);
// The value of option name in options; false when there is none.
bool get_option(const OllOptions& options, std::string_view name, double* value);

// The lines of the options for a program's help: "  --name=N (default D;
// L to M)", then the use.
std::string option_help();

}  // namespace keystone

#endif
