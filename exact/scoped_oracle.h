// The SAT solver as one solve uses it: every call under the caller's
// assumptions (and the guards that keep the solve's counters in force), the
// cores it refutes, and the work it has done since the solve began.
#ifndef KEYSTONE_SCOPED_ORACLE_H
#define KEYSTONE_SCOPED_ORACLE_H

#include <vector>

#include "sat_oracle.h"

namespace keystone {

// A core and whether it holds in every solve (its refutation used no
// assumption of this solve alone).
struct Core {
    std::vector<int> lits;
    bool lasting = true;
    // The caller's assumptions outside lits that its refutations used:
    // it holds in every solve that assumes them all. Sorted.
    std::vector<int> conditions;
    // Found by unit propagation of this solve's assumptions, which any
    // later solve that assumes the same finds again at no cost.
    bool implied = false;
};

// Sorted, without repeats.
std::vector<int> sorted(std::vector<int> lits);

// Dropping items one at a time, items[i] left out and the rest refuted:
// the items before i were shown necessary, and those in kept (the rest as
// the refutation used it, in their order) keep their places. Returns where
// the first untested one now stands.
size_t tested_kept(const std::vector<int>& items, size_t i, const std::vector<int>& kept);

class ScopedOracle {
public:
    // guard: a literal that every call assumes, which keeps the counters
    // of earlier solves in force (0: none).
    ScopedOracle(SatOracle& oracle, std::vector<int> assumptions, int guard);

    SatOracle& sat() const { return oracle_; }
    // The SAT solver under the caller's assumptions plus lits.
    SatResult solve(const std::vector<int>& lits, int conflict_limit = -1, int decision_limit = -1);
    // From now on every call assumes lit too (a guard of this solve alone).
    void assume_too(int lit) { context_.push_back(lit); }
    // What every call assumes besides the guard: the caller's assumptions,
    // then those assumed too.
    const std::vector<int>& context() const { return context_; }
    // The caller's assumptions, sorted.
    const std::vector<int>& caller() const { return caller_; }
    int guard() const { return guard_; }

    std::vector<int> failed_among(const std::vector<int>& assumed) const;
    // What the last refutation, whose core is lits, used of this solve's
    // assumptions outside lits: any of them makes core last for this solve
    // only, and the caller's among them join its conditions.
    void note_refutation(Core& core, const std::vector<int>& lits) const;

    // The SAT solver's work in this solve: conflicts, checks for a stop, calls.
    long long work() const;
    // Whether a phase that had spent this much work before it began at
    // started has now taken more than share of the solve's work plus
    // allowance.
    bool over_budget(long long spent, long long started, double share, double allowance) const;

private:
    SatOracle& oracle_;
    std::vector<int> context_;
    const std::vector<int> caller_;
    const int guard_;
    const long long work_before_;  // the SAT solver's work before the solve
};

}  // namespace keystone

#endif
