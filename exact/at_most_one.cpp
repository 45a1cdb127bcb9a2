#include "at_most_one.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "clique_cover.h"

namespace keystone {

namespace {

std::vector<std::vector<int>> refined_groups(const std::vector<int>& terms,
                                             const std::unordered_map<int, std::vector<int>>& conflicts,
                                             std::vector<std::vector<int>> groups, const OllOptions& options) {
    // Vertices are the terms' places in `terms`; every term not in a group
    // starts as a part of its own.
    std::unordered_map<int, int> index;
    for (size_t i = 0; i < terms.size(); ++i) index.emplace(terms[i], int(i));
    std::vector<std::vector<int>> adjacent(terms.size());
    for (size_t i = 0; i < terms.size(); ++i)
        for (int other : conflicts.at(terms[i])) adjacent[i].push_back(index.at(other));
    std::vector<std::vector<int>> start;
    std::vector<char> placed(terms.size(), 0);
    for (const std::vector<int>& group : groups) {
        start.emplace_back();
        for (int lit : group) {
            const int i = index.at(lit);
            start.back().push_back(i);
            placed[size_t(i)] = 1;
        }
    }
    for (size_t i = 0; i < terms.size(); ++i)
        if (!placed[i]) start.push_back({int(i)});
    std::vector<std::vector<int>> parts =
        refine_clique_partition(adjacent, std::move(start), options.clique_rounds, options.clique_work);
    std::vector<std::vector<int>> refined;
    for (const std::vector<int>& part : parts) {
        if (part.size() < 2) continue;
        refined.emplace_back();
        for (int i : part) refined.back().push_back(terms[size_t(i)]);
    }
    return refined;
}

}  // namespace

std::vector<std::vector<int>> at_most_one_groups(const Objective& objective, const Instance& instance,
                                                 const OllOptions& options) {
    const auto& terms = objective.terms();
    // Candidates: terms that are the literal of a soft unit clause. Two of
    // them conflict when a hard binary clause forbids both (or they are a
    // literal and its negation).
    std::unordered_map<int, std::vector<int>> conflicts;
    auto is_unit_term = [&](int lit) { return objective.has_unit(lit, instance.used_vars); };
    for (const Clause& c : instance.hard) {
        if (c.size() != 2) continue;
        int a = -c[0], b = -c[1];
        if (!is_unit_term(a) || !is_unit_term(b)) continue;
        conflicts[a].push_back(b);
        conflicts[b].push_back(a);
    }
    for (const auto& entry : terms) {
        int lit = entry.first;
        if (lit > 0 && is_unit_term(lit) && is_unit_term(-lit)) {
            conflicts[lit].push_back(-lit);
            conflicts[-lit].push_back(lit);
        }
    }
    if (conflicts.empty()) return {};
    std::vector<int> order;
    for (auto& [lit, list] : conflicts) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        order.push_back(lit);
    }
    // Greedy cliques: heavy terms first, and among equal weights those with
    // the fewest conflicts, which have the fewest cliques to join (taken
    // late, they would mostly be left alone; on random graphs this raises
    // the bound from the groups by a tenth).
    auto heavier = [&terms, &conflicts](int a, int b) {
        Weight wa = terms.at(a).weight, wb = terms.at(b).weight;
        if (wa != wb) return wa > wb;
        size_t da = conflicts.at(a).size(), db = conflicts.at(b).size();
        if (da != db) return da < db;
        return a < b;
    };
    std::sort(order.begin(), order.end(), heavier);
    std::unordered_set<int> used;
    std::vector<std::vector<int>> groups;
    for (int lit : order) {
        if (used.count(lit)) continue;
        std::vector<int> group{lit};
        std::vector<int> candidates;
        for (int other : conflicts.at(lit))
            if (!used.count(other)) candidates.push_back(other);
        std::sort(candidates.begin(), candidates.end(), heavier);
        for (int other : candidates) {
            const std::vector<int>& theirs = conflicts.at(other);
            bool with_all = std::all_of(group.begin(), group.end(), [&theirs](int g) {
                return std::binary_search(theirs.begin(), theirs.end(), g);
            });
            if (with_all) group.push_back(other);
        }
        if (group.size() < 2) continue;
        for (int g : group) used.insert(g);
        groups.push_back(std::move(group));
    }
    // With one weight for every term, each group of k raises the bound by
    // k - 1 times that weight, so fewer groups (covering the same terms)
    // give more: the greedy groups are refined by iterated greedy.
    bool one_weight = std::all_of(order.begin(), order.end(),
                                  [&](int lit) { return terms.at(lit).weight == terms.at(order[0]).weight; });
    if (one_weight) groups = refined_groups(order, conflicts, std::move(groups), options);
    return groups;
}

}  // namespace keystone
