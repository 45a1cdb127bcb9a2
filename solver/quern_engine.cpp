// The door into QUERN's engine: loading, tries and the record, over its
// process-wide state.
#include "quern_engine.h"

#include <atomic>

#include "instance_reader.h"
#include "random_source.h"
#include "state.h"
#include "state_checker.h"

namespace quern {

namespace {

std::atomic<bool> engine_taken{false};

// The tuning values follow from the instance (parameters.cpp).
void set_parameters() {
    set_run_parameters();
    set_weighting_parameters();
}

}  // namespace

// The exchange returns the old value, so only the caller that turns false into true wins. Acquire
// here pairs with the release in engine_unclaim: the next holder sees all the previous one wrote
// to the shared state.
bool engine_claim() { return !engine_taken.exchange(true, std::memory_order_acquire); }
void engine_unclaim() { engine_taken.store(false, std::memory_order_release); }
bool engine_claimed() { return engine_taken.load(std::memory_order_relaxed); }

bool engine_load_file(const char* path, std::string* error_line) {
    if (!build_instance(path, error_line)) return false;
    // Must follow the build, because the tuning values are computed from the counts and the
    // problem kind it settles.
    set_parameters();
    return true;
}

bool engine_begin_load(int vars, int clauses, long long top_weight, std::string* why) {
    wcnf_instance_header h;
    // More than four fields means a header with a top weight, which leaves probtype at 0 until
    // end_formula classifies the soft clauses.
    h.fields = 5;
    h.format_word = "wcnf";
    h.num_vars = vars;
    h.num_clauses = clauses;
    h.top = top_weight;
    h.weighted = true;
    return begin_formula(h, why);
}

bool engine_load_clause(long long weight, const int* lits, size_t count, std::string* why) {
    // A file's entries come checked by the reader; these are checked here.
    if (formula_entries_left() == 0) {
        *why = "more clauses than the " + std::to_string(num_clauses) + " announced";
        return false;
    }
    // Literals index per-variable arrays further on, so the range check comes before anything is
    // stored. With 5 variables, -5 to 5 except 0 pass.
    for (size_t j = 0; j < count; ++j) {
        if (lits[j] == 0 || lits[j] < -num_vars || lits[j] > num_vars) {
            *why = "literal " + std::to_string(lits[j]) + " outside the " + std::to_string(num_vars) +
                   " variables announced";
            return false;
        }
    }
    return add_clause_entry(weight, weight == top_clause_weight, lits, count, why);
}

bool engine_end_load(std::string* why) {
    // Builds the occurrence and neighbour lists and settles probtype, which the weighting
    // parameters read.
    if (!end_formula(why)) return false;
    set_parameters();
    return true;
}

void engine_seed(unsigned int seed) { seed_random(seed); }

unsigned int engine_run_try(const int* start, const engine_try_limits& limits) {
    if (start) {
        // Any nonzero start value counts as 1. The assignment must be in place before start_try,
        // which takes no arguments and works from the shared state.
        for (int v = 1; v <= num_vars; ++v) cur_soln[v] = start[v] ? 1 : 0;
        start_try();
    } else {
        init();
    }
    QUERN_VERIFY_STATE("the start of a try");
    local_search_until(limits.max_steps ? limits.max_steps : max_flips, limits.target, limits.stop, limits.context);
    return step;
}

void engine_forget_record() {
    best_soln_feasible = 0;
    // One more than all soft weights together, hence above any reachable cost; end_formula sets
    // the same value after a load.
    opt_unsat_weight = total_soft_weight + 1;
}

bool engine_has_record() { return best_soln_feasible != 0; }
const int* engine_record() { return best_soln; }
long long engine_record_cost() { return opt_unsat_weight; }
int engine_num_vars() { return num_vars; }

void engine_release() { free_memory(); }

}  // namespace quern
