// The at-most-one groups among the objective's terms: every pair of a
// group is forbidden by a hard binary clause (or is a literal and its
// negation), groups are disjoint, terms beyond the instance's variables
// stay out, heavy terms are placed first, and with one weight the groups
// cover the terms with as few as it takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "at_most_one.h"
#include "objective.h"

namespace keystone {
namespace {

struct Case {
    const char* name;
    int vars;
    std::vector<Clause> hard;
    std::vector<std::pair<int, Weight>> terms;  // literal, weight
    std::vector<std::set<int>> expected;        // the groups, in any order
};

bool forbidden(const std::vector<Clause>& hard, int a, int b) {
    if (a == -b) return true;
    for (const Clause& c : hard)
        if (c.size() == 2 && ((c[0] == -a && c[1] == -b) || (c[0] == -b && c[1] == -a))) return true;
    return false;
}

TEST(AtMostOneGroups, FoundAsExpected) {
    const Case cases[] = {
        {"a triangle and a pair",
         6,
         {{-1, -2}, {-2, -3}, {-1, -3}, {-4, -5}},
         {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}},
         {{1, 2, 3}, {4, 5}}},
        {"a literal and its negation", 2, {}, {{1, 3}, {-1, 2}, {2, 1}}, {{1, -1}}},
        {"a clause of three is no group", 3, {{-1, -2, -3}}, {{1, 1}, {2, 1}, {3, 1}}, {}},
        {"variables beyond the instance's stay out",
         2,
         {{-1, -2}, {-1, -3}, {-2, -3}},
         {{1, 1}, {2, 1}, {3, 1}},
         {{1, 2}}},
        // A path 1-2-3-4 with the greedy start at the ends: two pairs.
        {"a path of one weight", 4, {{-1, -2}, {-2, -3}, {-3, -4}}, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}, {{1, 2}, {3, 4}}},
        // The heaviest term goes first into a group.
        {"heavy terms first", 3, {{-1, -2}, {-2, -3}}, {{1, 1}, {2, 5}, {3, 9}}, {{2, 3}}},
    };
    for (const Case& c : cases) {
        Instance inst;
        inst.num_vars = inst.used_vars = c.vars;
        inst.hard = c.hard;
        Objective o;
        for (const auto& [lit, w] : c.terms) o.add_term(lit, w);
        std::vector<std::vector<int>> groups = at_most_one_groups(o, inst, OllOptions());
        std::vector<std::set<int>> got;
        std::set<int> used;
        for (const std::vector<int>& g : groups) {
            got.emplace_back(g.begin(), g.end());
            for (size_t i = 0; i < g.size(); ++i) {
                EXPECT_TRUE(used.insert(g[i]).second) << c.name << ": " << g[i] << " in two groups";
                for (size_t j = i + 1; j < g.size(); ++j)
                    EXPECT_TRUE(forbidden(c.hard, g[i], g[j])) << c.name << ": " << g[i] << ", " << g[j];
            }
        }
        std::vector<std::set<int>> expected = c.expected;
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected) << c.name;
    }
}

}  // namespace
}  // namespace keystone
