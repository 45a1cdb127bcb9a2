#include "core_minimiser.h"

#include <algorithm>
#include <cstdint>

namespace keystone {

void CoreMinimiser::minimise(Core& core, bool rewrites_last) {
    // Trimming: a core is itself a set of assumptions; solving on it again
    // often yields a smaller one.
    for (int round = 0; round < opt_.trim_rounds && core.lits.size() > 1; ++round) {
        SatResult r = oracle_.solve(core.lits);
        if (r != SatResult::unsat) return;  // interrupted
        std::vector<int> smaller = oracle_.failed_among(core.lits);
        if (smaller.size() == core.lits.size()) break;
        oracle_.note_refutation(core, smaller);
        core.lits = std::move(smaller);
    }
    if (core.lits.size() <= 1 || int(core.lits.size()) > opt_.destructive_max_core) return;
    // A core whose rewrite will not outlive this solve (it holds under
    // this solve's assumptions alone, or the objective it rewrites is
    // already this solve's own) serves only the rounds left: trimming it
    // pays, dropping literal by literal costs more than it saves.
    if (!core.lasting || !rewrites_last) return;
    // Destructive: drop one literal at a time, lightest first (a core of
    // heavier terms raises the bound more); keep it only when the rest is
    // no longer refuted within the conflict budget.
    std::vector<int>& lits = core.lits;
    std::stable_sort(lits.begin(), lits.end(), [this](int a, int b) { return obj_.weight(a) < obj_.weight(b); });
    // Only a core of unequal weights can raise its least weight by losing
    // terms; one of equal weights gains a smaller counter alone, which pays
    // for less work, so it gets no allowance beyond the share.
    bool unequal = obj_.weight(lits.front()) != obj_.weight(lits.back());
    double allowance = unequal ? double(opt_.destructive_allowance) : 0.0;
    size_t i = 0;
    std::vector<int> candidate;
    long long started = oracle_.work();
    while (i < lits.size() && lits.size() > 1) {
        if (stop_.should_stop()) break;
        if (oracle_.over_budget(destructive_work_, started, opt_.destructive_share, allowance)) break;
        candidate.clear();
        for (size_t j = 0; j < lits.size(); ++j)
            if (j != i) candidate.push_back(lits[j]);
        SatResult r = check_without(candidate);
        if (r == SatResult::unsat) {
            std::vector<int> kept = oracle_.failed_among(candidate);
            oracle_.note_refutation(core, kept);
            i = tested_kept(lits, i, kept);
            lits = std::move(kept);
        } else {
            if (r == SatResult::sat) on_model_();
            ++i;
        }
    }
    destructive_work_ += oracle_.work() - started;
}

SatResult CoreMinimiser::check_without(const std::vector<int>& candidate) {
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

}  // namespace keystone
