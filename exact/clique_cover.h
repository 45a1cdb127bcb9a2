// Partitions of a graph's vertices into cliques, made smaller by iterated
// greedy: a partition with fewer cliques gives a better bound when the
// vertices are soft terms of which at most one per clique can hold.
#ifndef KEYSTONE_CLIQUE_COVER_H
#define KEYSTONE_CLIQUE_COVER_H

#include <cstdint>
#include <vector>

namespace keystone {

// `adjacent[v]` lists the neighbours of vertex v (0 <= v < n), without
// repeats; a vertex listed as its own neighbour is ignored. `start` is a
// partition of all n vertices into cliques. The result is a partition into
// cliques with at most as many parts: each round places the vertices, part
// by part in a new order of the best partition so far (largest parts first,
// reversed, or shuffled), each into the first part all of whose members
// are its neighbours, or into a new part. Such a round never needs more
// parts than the partition it reorders. Rounds stop after `max_rounds`, or
// once the neighbour lists they have walked add up to `work_budget`
// entries, so the result depends on the input alone.
std::vector<std::vector<int>> refine_clique_partition(const std::vector<std::vector<int>>& adjacent,
                                                      std::vector<std::vector<int>> start, int max_rounds,
                                                      std::int64_t work_budget);

}  // namespace keystone

#endif
