// The refinement of a partition into cliques: whatever the graph, the result
// is a partition of every vertex into cliques with no more parts than the
// start, the same on every call; on a path it finds the better pairing.
#include "clique_cover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace {

using Parts = std::vector<std::vector<int>>;

bool adjacent(const std::vector<std::vector<int>>& adj, int a, int b) {
    return std::find(adj[size_t(a)].begin(), adj[size_t(a)].end(), b) != adj[size_t(a)].end();
}

TEST(CliqueCover, RefinedPartitionsHoldEveryVertexOnceInCliques) {
    std::mt19937 gen(5);
    for (int round = 0; round < 300; ++round) {
        const int n = 1 + int(gen() % 40);
        const unsigned density = 1 + gen() % 9;
        std::vector<std::vector<int>> adj(static_cast<size_t>(n));
        bool has_edge = false;
        for (int a = 0; a < n; ++a)
            for (int b = a + 1; b < n; ++b)
                if (gen() % 10 < density) {
                    adj[size_t(a)].push_back(b);
                    adj[size_t(b)].push_back(a);
                    has_edge = true;
                }
        // A vertex listed as its own neighbour now and then: it must not
        // count as a member's neighbour.
        for (int v = 0; v < n; ++v)
            if (gen() % 8 == 0) adj[size_t(v)].push_back(v);
        for (auto& list : adj) std::shuffle(list.begin(), list.end(), gen);
        Parts start;
        for (int v = 0; v < n; ++v) start.push_back({v});
        const int rounds = int(gen() % 30);
        Parts refined = keystone::refine_clique_partition(adj, start, rounds, 1000000);
        EXPECT_EQ(refined, keystone::refine_clique_partition(adj, start, rounds, 1000000));
        EXPECT_LE(refined.size(), start.size());
        // From single vertices, the first vertex with a neighbour placed
        // before it joins that neighbour.
        if (rounds > 0 && has_edge) {
            EXPECT_LT(refined.size(), start.size());
        }
        std::set<int> seen;
        for (const auto& part : refined) {
            ASSERT_FALSE(part.empty());
            for (size_t i = 0; i < part.size(); ++i) {
                EXPECT_TRUE(seen.insert(part[i]).second) << "vertex " << part[i] << " placed twice";
                for (size_t j = 0; j < i; ++j)
                    EXPECT_TRUE(adjacent(adj, part[i], part[j])) << part[i] << " and " << part[j] << " share a part";
            }
        }
        EXPECT_EQ(int(seen.size()), n);
    }
}

TEST(CliqueCover, APathOfFourIsPairedIntoTwoCliques) {
    // 0 - 1 - 2 - 3, started from {1, 2}, {0}, {3}.
    std::vector<std::vector<int>> adj = {{1}, {0, 2}, {1, 3}, {2}};
    Parts start = {{1, 2}, {0}, {3}};
    Parts refined = keystone::refine_clique_partition(adj, start, 10, 1000);
    ASSERT_EQ(refined.size(), 2u);
    for (auto& part : refined) std::sort(part.begin(), part.end());
    std::sort(refined.begin(), refined.end());
    EXPECT_EQ(refined, (Parts{{0, 1}, {2, 3}}));
    // Without rounds, or without work allowed, the start comes back.
    EXPECT_EQ(keystone::refine_clique_partition(adj, start, 0, 1000), start);
    EXPECT_EQ(keystone::refine_clique_partition(adj, start, 10, 0), start);
}

}  // namespace
