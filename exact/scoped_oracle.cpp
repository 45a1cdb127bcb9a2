/*
 * Adds the solve's standing literals to the SAT calls and, after a refutation, reads back which of
 * them failed. Those questions concern the oracle's latest call, so they have to come before
 * another solve. Work is the difference from a count taken at construction.
 */
#include "scoped_oracle.h"

#include <algorithm>

namespace keystone {

namespace {

long long work_so_far(const SatOracle& oracle) {
    return (long long)(oracle.conflicts() + oracle.ticks() + oracle.solve_calls());
}

}  // namespace

std::vector<int> sorted(std::vector<int> lits) {
    std::sort(lits.begin(), lits.end());
    lits.erase(std::unique(lits.begin(), lits.end()), lits.end());
    return lits;
}

// With items {3, 5, 7, 9}, i = 2 and kept {3, 9}, only 3 of the first two items survives, so the
// result is 1 and kept[1] = 9 is tested next.
size_t tested_kept(const std::vector<int>& items, size_t i, const std::vector<int>& kept) {
    size_t tested = 0;
    for (size_t j = 0; j < i; ++j)
        if (std::find(kept.begin(), kept.end(), items[j]) != kept.end()) ++tested;
    return tested;
}

// context_ is declared before caller_, so it already holds the moved assumptions when caller_
// sorts a copy of them.
ScopedOracle::ScopedOracle(SatOracle& oracle, std::vector<int> assumptions, int guard)
    : oracle_(oracle),
      context_(std::move(assumptions)),
      caller_(sorted(context_)),
      guard_(guard),
      work_before_(work_so_far(oracle)) {}

SatResult ScopedOracle::solve(const std::vector<int>& lits, int conflict_limit, int decision_limit) {
    if (context_.empty() && guard_ == 0) return oracle_.solve(lits, conflict_limit, decision_limit);
    std::vector<int> all;
    all.reserve(1 + context_.size() + lits.size());
    if (guard_ != 0) all.push_back(guard_);
    all.insert(all.end(), context_.begin(), context_.end());
    all.insert(all.end(), lits.begin(), lits.end());
    return oracle_.solve(all, conflict_limit, decision_limit);
}

std::vector<int> ScopedOracle::failed_among(const std::vector<int>& assumed) const {
    std::vector<int> core;
    for (int lit : assumed)
        if (oracle_.failed(lit)) core.push_back(lit);
    return core;
}

void ScopedOracle::note_refutation(Core& core, const std::vector<int>& lits) const {
    auto outside = [&lits](int lit) { return std::find(lits.begin(), lits.end(), lit) == lits.end(); };
    // context_ also holds the literals from assume_too(): one that failed clears lasting but never
    // becomes a condition, since conditions come from caller_ alone.
    for (int lit : context_)
        if (oracle_.failed(lit) && outside(lit)) core.lasting = false;
    bool added = false;
    for (int lit : caller_)
        if (oracle_.failed(lit) && outside(lit)) {
            core.conditions.push_back(lit);
            added = true;
        }
    if (added) core.conditions = sorted(std::move(core.conditions));
}

long long ScopedOracle::work() const { return work_so_far(oracle_) - work_before_; }

bool ScopedOracle::over_budget(long long spent, long long started, double share, double allowance) const {
    const long long now = work();
    // With spent 100, started 900, now 1000, share 0.1 and allowance 50, the phase took 200
    // against a limit of 150: over budget.
    return double(spent + (now - started)) > share * double(now) + allowance;
}

}  // namespace keystone
