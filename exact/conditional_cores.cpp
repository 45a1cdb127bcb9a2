/*
 * Keeps a queue of distinct cores, bounded by their total number of literals. add skips a core
 * equal to a kept one, appends the others, then drops from the front until the limit holds.
 * cores_, hashes_ and lits_ must change together.
 */
#include "conditional_cores.h"

#include <algorithm>
#include <functional>

namespace keystone {

std::size_t ConditionalCores::hash(const ConditionalCore& core) {
    std::size_t h = core.lits.size();
    auto mix = [&h](int v) { h ^= std::hash<int>()(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    for (int lit : core.lits) mix(lit);
    // No literal is 0, so it marks where lits end: {1, 2} with {} and {1} with {2} are mixed
    // differently.
    mix(0);
    for (int lit : core.conditions) mix(lit);
    return h;
}

bool ConditionalCores::kept(const ConditionalCore& core, std::size_t h) const {
    // A hash seen before is checked against the cores themselves.
    if (hashes_.find(h) == hashes_.end()) return false;
    return std::find(cores_.begin(), cores_.end(), core) != cores_.end();
}

void ConditionalCores::add(std::vector<ConditionalCore> found) {
    for (ConditionalCore& core : found) {
        const std::size_t h = hash(core);
        if (kept(core, h)) continue;
        ++hashes_[h];
        lits_ += core.lits.size() + core.conditions.size();
        cores_.push_back(std::move(core));
    }
    while (lits_ > max_lits && !cores_.empty()) {
        const ConditionalCore& oldest = cores_.front();
        lits_ -= oldest.lits.size() + oldest.conditions.size();
        // The hash is recomputed from the core, so this must precede pop_front.
        auto it = hashes_.find(hash(oldest));
        if (--it->second == 0) hashes_.erase(it);
        cores_.pop_front();
    }
}

}  // namespace keystone
