// Groups of soft unit terms of which the hard binary clauses let at most one
// hold: each group of k proves k - 1 times its least weight before any SAT
// call.
#ifndef KEYSTONE_AT_MOST_ONE_H
#define KEYSTONE_AT_MOST_ONE_H

#include <vector>

#include "instance.h"
#include "objective.h"
#include "oll_options.h"

namespace keystone {

// The groups among the objective's terms that are literals of instance
// variables (not counter outputs), disjoint, heaviest terms first. Where
// every such term has one weight, the greedy groups are refined (fewer,
// larger groups) within options.clique_rounds and options.clique_work.
std::vector<std::vector<int>> at_most_one_groups(const Objective& objective, const Instance& instance,
                                                 const OllOptions& options);

}  // namespace keystone

#endif
