#include "linear_search.h"

#include <algorithm>

namespace keystone {

bool CostBound::worth_building(Weight lb, Weight ub) const {
    const Weight gap = ub - lb;
    if (gap <= 0) return false;
    // (Halves and quarters by division: weights may come near the top of
    // their range.)
    if (failed_gap_ >= 0 && gap > failed_gap_ / 2) return false;
    if (!counter_) return true;
    return lb - lb_ >= gap_ / 4 + (gap_ % 4 != 0);
}

bool CostBound::build(ClauseSink& sink, Objective& objective, Weight ub, const std::unordered_set<int>& skip,
                      size_t max_clauses) {
    const Weight lb = objective.lower_bound();
    const Weight gap = ub - lb;
    if (gap <= 0) return built();
    // A falsified term costs its weight; weights at or above the gap are
    // capped there (one such term alone already costs too much).
    std::vector<WeightedTotalizer::Input> inputs;
    for (const auto& [lit, term] : objective.terms())
        if (!skip.count(lit)) inputs.push_back({-lit, std::min(term.weight, gap)});
    for (const auto& [lit, weight] : objective.pending_outputs(gap)) inputs.push_back({lit, std::min(weight, gap)});
    // Equal weights side by side give subtrees few distinct sums; the
    // order is fixed so that every run builds the same clauses.
    std::sort(inputs.begin(), inputs.end(), [](const WeightedTotalizer::Input& a, const WeightedTotalizer::Input& b) {
        return a.weight != b.weight ? a.weight < b.weight : a.lit < b.lit;
    });
    if (inputs.empty() || WeightedTotalizer::clauses_needed(inputs, gap, max_clauses) > max_clauses) {
        failed_gap_ = gap;
        return built();
    }
    counter_ = std::make_unique<WeightedTotalizer>(sink, inputs, gap);
    lb_ = lb;
    gap_ = gap;
    failed_gap_ = -1;
    return true;
}

int CostBound::below(Weight ub) const {
    if (!counter_) return 0;
    // Cost below ub: the terms falsified weigh at most ub - 1 - lb.
    const Weight most = ub - 1 - lb_;
    if (most < 0 || most >= counter_->cap()) return 0;
    const int out = counter_->at_most(most);
    return out == 0 ? 0 : -out;
}

}  // namespace keystone
