#include "strata.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace keystone {

Strata::Strata(const Objective& objective, const OllOptions& options) : objective_(objective), opt_(options) {
    if (!opt_.stratify) return;
    std::unordered_set<Weight> weights;
    for (const auto& entry : objective_.terms()) weights.insert(entry.second.weight);
    if (opt_.no_strata_for_even_weights && evenly_spaced(weights)) return;
    merge_ = int(weights.size()) > opt_.exact_strata_up_to;
    // The first stratum holds the heaviest weight alone.
    for (Weight w : weights) threshold_ = std::max(threshold_, w);
}

bool Strata::evenly_spaced(const std::unordered_set<Weight>& weights) {
    if (weights.size() < 3) return false;
    std::vector<Weight> sorted(weights.begin(), weights.end());
    std::sort(sorted.begin(), sorted.end());
    const Weight step = sorted.front();
    for (std::size_t i = 1; i < sorted.size(); ++i)
        if (sorted[i] - sorted[i - 1] != step) return false;
    return true;
}

bool Strata::next() {
    Weight next = 0;
    for (const auto& entry : objective_.terms()) {
        Weight w = entry.second.weight;
        if (w < threshold_ && w > next) next = w;
    }
    if (next == 0) return false;
    threshold_ = stratum_floor(next);
    return true;
}

Weight Strata::stratum_floor(Weight heaviest) const {
    if (!merge_) return heaviest;
    Weight lowest = heaviest;
    for (const auto& entry : objective_.terms()) {
        Weight w = entry.second.weight;
        if (w < lowest && double(w) * opt_.stratum_ratio >= double(heaviest)) lowest = w;
    }
    return lowest;
}

}  // namespace keystone
