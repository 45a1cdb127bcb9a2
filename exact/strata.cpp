/*
 * Decides in which order term weights enter the search, by lowering a threshold from the heaviest
 * weight downwards. The constructor either leaves the threshold at 1, which means no strata, or
 * sets it to the largest weight; next() then moves it to a lighter weight present in the
 * objective. The two free functions recognise objectives built from choices by matching hard
 * clauses against terms, and the constructor uses the first of them to turn strata off for evenly
 * spaced weights.
 */
#include "strata.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <unordered_set>
#include <vector>

namespace keystone {

bool terms_are_choices(const Objective& objective, const Instance& instance) {
    const auto& terms = objective.terms();
    if (terms.empty()) return false;
    for (const auto& entry : terms)
        if (!objective.has_unit(entry.first, instance.used_vars)) return false;
    auto is_term = [&objective](int lit) { return objective.has(lit); };
    // Orders the two literals first, so (a, b) and (b, a) give the same key.
    auto pair_key = [](int a, int b) {
        if (a > b) std::swap(a, b);
        return (std::uint64_t(std::uint32_t(a)) << 32) | std::uint32_t(b);
    };
    // Pairs of terms of which at most one costs.
    std::unordered_set<std::uint64_t> exclusive;
    std::size_t literals = 0;
    for (const Clause& c : instance.hard) {
        literals += c.size();
        // A term costs when its literal is false, so a hard clause (a or b) forbids both from
        // costing.
        if (c.size() == 2 && is_term(c[0]) && is_term(c[1])) exclusive.insert(pair_key(c[0], c[1]));
    }
    if (exclusive.empty()) return false;
    // The pairs checked are bounded by a few times the formula's size.
    std::uint64_t budget = 4 * std::uint64_t(literals) + 1000000;
    std::unordered_set<int> chosen;
    std::vector<int> costs;
    for (const Clause& c : instance.hard) {
        if (c.size() < 2) continue;
        costs.clear();
        std::size_t others = 0;
        for (int lit : c) {
            if (is_term(-lit))
                costs.push_back(-lit);
            else
                ++others;
        }
        if (costs.size() < 2 || others > 1) continue;
        // Four candidate terms make 4 * 3 / 2 = 6 pairs; the product is formed in 64 bits so that
        // long clauses do not overflow it.
        const std::uint64_t pairs = std::uint64_t(costs.size()) * (costs.size() - 1) / 2;
        // Running out of budget answers false, which merely keeps the strata.
        if (pairs > budget) return false;
        budget -= pairs;
        bool exclusive_all = true;
        for (std::size_t i = 0; i < costs.size() && exclusive_all; ++i)
            for (std::size_t j = i + 1; j < costs.size() && exclusive_all; ++j)
                exclusive_all = exclusive.count(pair_key(costs[i], costs[j])) != 0;
        if (exclusive_all) chosen.insert(costs.begin(), costs.end());
    }
    // One term outside every accepted choice is enough to make the answer false.
    return chosen.size() == terms.size();
}

std::size_t terms_in_disjoint_choices(const Objective& objective, const Instance& instance) {
    auto is_unit_term = [&](int lit) { return objective.has_unit(lit, instance.used_vars); };
    std::unordered_set<int> chosen;
    for (const Clause& c : instance.hard) {
        if (c.size() < 2) continue;
        if (!std::all_of(c.begin(), c.end(), [&](int lit) { return is_unit_term(-lit); })) continue;
        for (int lit : c)
            if (!chosen.insert(-lit).second) return 0;  // choices that overlap
    }
    return chosen.size();
}

Strata::Strata(const Objective& objective, const OllOptions& options, const Instance* instance)
    : objective_(objective), opt_(options) {
    if (!opt_.stratify) return;
    std::unordered_set<Weight> weights;
    for (const auto& entry : objective_.terms()) weights.insert(entry.second.weight);
    if (!opt_.even_weight_strata && instance && evenly_spaced(weights) && terms_are_choices(objective_, *instance))
        return;
    // Merging depends on how many distinct weights there are, not on how many terms carry them.
    merge_ = int(weights.size()) > opt_.exact_strata_up_to;
    // The first stratum holds the heaviest weight alone.
    for (Weight w : weights) threshold_ = std::max(threshold_, w);
}

bool Strata::evenly_spaced(const std::unordered_set<Weight>& weights) {
    if (weights.size() < 3) return false;
    std::vector<Weight> sorted(weights.begin(), weights.end());
    std::sort(sorted.begin(), sorted.end());
    // The smallest weight must itself be the step: 3, 6, 9 passes, while 4, 6, 8 fails because 6 -
    // 4 is not 4.
    const Weight step = sorted.front();
    for (std::size_t i = 1; i < sorted.size(); ++i)
        if (sorted[i] - sorted[i - 1] != step) return false;
    return true;
}

bool Strata::next() {
    Weight next = 0;
    // The terms are read afresh on each call, so weights changed in the objective since the last
    // stratum count here.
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
        // With ratio 2 and heaviest 10, weight 5 joins the stratum (5 * 2 >= 10) and weight 4 does
        // not.
        if (w < lowest && double(w) * opt_.stratum_ratio >= double(heaviest)) lowest = w;
    }
    return lowest;
}

}  // namespace keystone
