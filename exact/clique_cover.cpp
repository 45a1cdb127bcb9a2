#include "clique_cover.h"

#include <algorithm>
#include <random>

namespace keystone {

namespace {

// One round of sequential greedy over `order`; adds the neighbour entries
// walked to `work`.
std::vector<std::vector<int>> place_in_order(const std::vector<std::vector<int>>& adjacent,
                                             const std::vector<int>& order, std::int64_t& work) {
    const size_t n = adjacent.size();
    std::vector<int> part_of(n, -1);
    std::vector<int> hits;  // per part: neighbours of the vertex placed in it
    std::vector<int> hit_parts;
    std::vector<std::vector<int>> parts;
    for (int v : order) {
        hit_parts.clear();
        for (int u : adjacent[size_t(v)]) {
            int p = part_of[size_t(u)];
            if (u == v || p < 0) continue;
            if (hits[size_t(p)]++ == 0) hit_parts.push_back(p);
        }
        work += std::int64_t(adjacent[size_t(v)].size()) + 1;
        int chosen = -1;
        for (int p : hit_parts) {
            if (size_t(hits[size_t(p)]) == parts[size_t(p)].size() && (chosen < 0 || p < chosen)) chosen = p;
            hits[size_t(p)] = 0;
        }
        if (chosen < 0) {
            chosen = int(parts.size());
            parts.emplace_back();
            hits.push_back(0);
        }
        parts[size_t(chosen)].push_back(v);
        part_of[size_t(v)] = chosen;
    }
    return parts;
}

}  // namespace

std::vector<std::vector<int>> refine_clique_partition(const std::vector<std::vector<int>>& adjacent,
                                                      std::vector<std::vector<int>> start, int max_rounds,
                                                      std::int64_t work_budget) {
    std::vector<std::vector<int>> best = std::move(start);
    std::mt19937 gen(1);  // a fixed seed: the same partition on every run
    std::int64_t work = 0;
    std::vector<std::vector<int>> reordered;
    std::vector<int> order;
    for (int round = 0; round < max_rounds && work < work_budget; ++round) {
        reordered = best;
        switch (round % 3) {
        case 0:
            std::stable_sort(reordered.begin(), reordered.end(),
                             [](const std::vector<int>& a, const std::vector<int>& b) { return a.size() > b.size(); });
            break;
        case 1: std::reverse(reordered.begin(), reordered.end()); break;
        default:
            // Fisher-Yates with the generator's own numbers, so that the
            // order does not depend on the standard library's shuffle.
            for (size_t i = reordered.size(); i > 1; --i) std::swap(reordered[i - 1], reordered[gen() % i]);
            break;
        }
        order.clear();
        for (const std::vector<int>& part : reordered) order.insert(order.end(), part.begin(), part.end());
        std::vector<std::vector<int>> parts = place_in_order(adjacent, order, work);
        if (parts.size() <= best.size()) best = std::move(parts);
    }
    return best;
}

}  // namespace keystone
