// What a checked build (KEYSTONE_CHECK_SEARCH, from the CMake option
// QUERN_CHECK_STATE) verifies while a solve runs, against what the search
// keeps incrementally:
// - every model of the solve's SAT solver: the objective's priced value
//   there (see Objective::priced_value) is the one the objective the solve
//   started from gives, so no rewrite changed the cost of any assignment
//   (cost = lower bound + weight of the falsified terms); and its cost is
//   at least the lower bound;
// - every solution offered: its cost, recomputed from the instance, is the
//   one claimed; it satisfies the hard clauses and the caller's
//   assumptions, and costs at least the lower bound;
// - every core before it is relaxed (and every core kept for later solves,
//   with its conditions): a fresh SAT solver given the formula refutes it
//   under what it is said to need, where the formula is small enough for
//   the SAT solver to keep a copy (SatOracle::keep_clauses).
// A failed check writes what failed to standard error and aborts, as an
// assertion does.
#ifndef KEYSTONE_SEARCH_CHECKS_H
#define KEYSTONE_SEARCH_CHECKS_H

#include <string>
#include <vector>

#include "instance.h"
#include "objective.h"
#include "sat_oracle.h"

namespace keystone {

#ifdef KEYSTONE_CHECK_SEARCH
constexpr bool search_checks_on = true;
#else
constexpr bool search_checks_on = false;
#endif

class SearchChecks {
public:
    // start: the objective as the solve begins; caller: its assumptions.
    SearchChecks(const SatOracle& oracle, const Instance& instance, const Objective& start, std::vector<int> caller);

    // After a SAT call that found a model, with the objective as it is now.
    // Empty when the checks hold, else what failed.
    std::string model(const Objective& now) const;
    std::string solution(const Assignment& values, Weight cost, const Objective& now) const;
    // Whether a fresh SAT solver refutes lits under needs (empty: it does,
    // or the formula was too large to be kept).
    std::string core(const std::vector<int>& lits, const std::vector<int>& needs) const;

    // Aborts with what failed unless it is empty.
    static void require(const std::string& failed);

private:
    const SatOracle& oracle_;
    const Instance& inst_;
    const Objective start_;
    const std::vector<int> caller_;
};

}  // namespace keystone

#endif
