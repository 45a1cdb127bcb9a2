// The stuck path answers from the kept sets or by the walk over the
// falsified clauses, and pick_var switches between the two by their cost.
// Whichever route a step takes, the search must be the same: the same
// assignments recorded, the same costs, the same rand() calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "indexed_sets.h"
#include "random_source.h"
#include "state.h"
#include "state_checker.h"
#include "test_support.h"

using namespace quern;

namespace {

// Hard random 3-clauses near the threshold, where the search is stuck on
// about every other step, and pairs of soft units x, -x of which one is
// always falsified: with few pairs the walk over the falsified clauses is
// short and wins; when the hard clauses pile up falsified it is not.
// With soft_triples, as many soft 3-clauses of weight 1 come first (with
// no hard clause and unit weights, the scores fit the score buckets).
std::string near_threshold_with_unit_pairs(unsigned seed, int vars, int hard_clauses, int unit_pairs,
                                           int max_soft_weight = 5, int soft_triples = 0) {
    std::mt19937 gen(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    std::ostringstream out;
    out << "p wcnf " << vars << " " << soft_triples + hard_clauses + 2 * unit_pairs << " 1000000\n";
    for (int c = 0; c < soft_triples; ++c) {
        out << "1";
        for (int j = 0; j < 3; ++j) out << " " << (pick(0, 1) ? 1 : -1) * pick(1, vars);
        out << " 0\n";
    }
    for (int c = 0; c < hard_clauses; ++c) {
        out << "1000000";
        for (int j = 0; j < 3; ++j) out << " " << (pick(0, 1) ? 1 : -1) * pick(1, vars);
        out << " 0\n";
    }
    for (int p = 0; p < unit_pairs; ++p) {
        const int v = pick(1, vars);
        out << pick(1, max_soft_weight) << " " << v << " 0\n";
        out << pick(1, max_soft_weight) << " " << -v << " 0\n";
    }
    return out.str();
}

// What a run leaves behind: per try the cost and assignment recorded, and
// the next value of rand() after the run.
struct run_record {
    std::vector<long long> costs;
    std::vector<std::vector<int>> assignments;
    int next_rand = 0;
    long long sets_started = 0, sets_stopped = 0, tie_counts_started = 0, buckets_started = 0, buckets_dropped = 0,
              buckets_declined = 0;

    bool operator==(const run_record& o) const {
        return costs == o.costs && assignments == o.assignments && next_rand == o.next_rand;
    }
};

run_record run(stuck_route_mode mode, unsigned seed, int tries, unsigned bound) {
    stuck_route = mode;
    stuck_sets_live = true;
    search_stats = search_statistics{};
    set_run_parameters();
    set_weighting_parameters();
    best_soln_feasible = 0;
    opt_unsat_weight = total_soft_weight + 1;
    seed_random(seed);
    run_record r;
    for (int t = 0; t < tries; ++t) {
        init();
        local_search(bound);
        EXPECT_EQ(check_search_state(), "") << "after try " << t;
        r.costs.push_back(best_soln_feasible ? opt_unsat_weight : -1);
        r.assignments.emplace_back(best_soln + 1, best_soln + num_vars + 1);
    }
    r.next_rand = next_random();
    r.sets_started = search_stats.sets_started;
    r.sets_stopped = search_stats.sets_stopped;
    r.tie_counts_started = search_stats.tie_counts_started;
    r.buckets_started = search_stats.buckets_started;
    r.buckets_dropped = search_stats.buckets_dropped;
    r.buckets_declined = search_stats.buckets_declined;
    return r;
}

struct route_case {
    const char* name;
    unsigned instance_seed;
    int vars, hard_clauses, unit_pairs, max_soft_weight;
    bool switches_both_ways;        // the cost-based choice changes its mind
    bool counts_ties;               // the sets route counts the ties at a key
    int soft_triples = 0;           // soft 3-clauses of weight 1
    bool uses_buckets = false;      // the sets route orders them in score buckets
    bool drops_buckets = false;     // and a key outside them sends the set to the heap
    bool declines_buckets = false;  // or most members share the top hscore bucket
};

void PrintTo(const route_case& k, std::ostream* os) { *os << k.name; }

class StuckRouteTest : public testing::TestWithParam<route_case> {};

TEST_P(StuckRouteTest, EveryRouteGivesTheSameSearch) {
    const route_case& k = GetParam();
    ASSERT_TRUE(load_instance(near_threshold_with_unit_pairs(k.instance_seed, k.vars, k.hard_clauses, k.unit_pairs,
                                                             k.max_soft_weight, k.soft_triples)));
    const int tries = 2;
    const unsigned bound = 30000;
    const run_record by_sets = run(route_always_sets, 11, tries, bound);
    const run_record by_walk = run(route_always_walk, 11, tries, bound);
    const run_record by_cost = run(route_by_cost, 11, tries, bound);
    EXPECT_TRUE(by_walk == by_sets) << "the walk route searched differently";
    EXPECT_TRUE(by_cost == by_sets) << "switching routes searched differently";
    EXPECT_EQ(by_sets.sets_stopped, 0);
    EXPECT_EQ(by_walk.sets_started, 0);
    if (k.counts_ties) {
        EXPECT_GT(by_sets.tie_counts_started, 0);
    }
    if (k.uses_buckets) {
        EXPECT_GT(by_sets.buckets_started, 0);
    } else {
        EXPECT_EQ(by_sets.buckets_started, 0);
    }
    if (k.drops_buckets) {
        EXPECT_GT(by_sets.buckets_dropped, 0);
    }
    EXPECT_EQ(by_sets.buckets_declined > 0, k.declines_buckets);
    if (k.switches_both_ways) {
        // Sets first (a run starts with them), then the walk, then the sets
        // again, then the walk again.
        EXPECT_GE(by_cost.sets_stopped, 2);
        EXPECT_GE(by_cost.sets_started, 1);
    }
}

// With hard clauses an ordered set is kept in buckets by hscore, until the
// weights spread the scores beyond them; with soft clauses of weight 1
// alone, in buckets by sscore; with weighted soft clauses alone, as a heap.
const route_case route_cases[] = {
    {"FewUnitPairs", 1, 200, 840, 50, 5, true, false, 0, true},
    {"SmallFewUnitPairs", 2, 150, 600, 30, 5, true, false, 0, true},
    {"ManyUnitPairs", 3, 200, 850, 400, 5, false, false, 0, true, true},
    {"NoSoftClauses", 5, 150, 640, 0, 5, false, false},
    // Unit weights: dozens of variables share the best soft score.
    {"ManyEqualUnitPairs", 4, 300, 1000, 900, 1, false, true, 0, true},
    {"SoftOnlyUnitWeights", 6, 300, 0, 100, 1, false, true, 1400, true},
    {"SoftOnlyWeighted", 7, 300, 0, 100, 5, false, true, 1400, false},
    // A few hard clauses among many soft ones: most members at one hscore.
    {"FewHardClauses", 8, 300, 30, 100, 5, false, true, 1400, true, false, true},
};

INSTANTIATE_TEST_SUITE_P(Instances, StuckRouteTest, testing::ValuesIn(route_cases),
                         [](const testing::TestParamInfo<route_case>& i) { return std::string(i.param.name); });

// Starts a try of the loaded instance with the stuck sets always kept.
void start_try_on_sets(unsigned seed) {
    stuck_route = route_always_sets;
    stuck_sets_live = true;
    set_run_parameters();
    set_weighting_parameters();
    seed_random(seed);
    init();
}

// Switching by hand at any step keeps the state consistent: the sets come
// back exactly as a full rebuild makes them, and go away leaving nothing.
TEST(StuckRouteSwitchTest, StartAndStopAtAnyStep) {
    ASSERT_TRUE(load_instance(near_threshold_with_unit_pairs(7, 60, 250, 10)));
    start_try_on_sets(5);
    std::mt19937 gen(9);
    for (unsigned s = 1; s < 3000; ++s) {
        step = s;
        if (hard_unsat_nb == 0 && soft_unsat_weight == 0) break;
        if (gen() % 7 == 0) {
            if (stuck_sets_live)
                stop_stuck_sets();
            else
                start_stuck_sets();
            ASSERT_EQ(check_search_state(), "")
                << "after switching to " << (stuck_sets_live ? "sets" : "walk") << " at step " << s;
        }
        const int v = pick_var();
        flip(v);
        time_stamp[v] = s;
        ASSERT_EQ(check_search_state(), "") << "step " << s << (stuck_sets_live ? " (sets)" : " (walk)");
    }
}

// The counts of the ties at a key give the same r-th tie as the walk over
// the falsified clauses, for every r, at the step the counting starts and
// after any number of flips, weight updates and stack moves since; the state
// check after every step compares the counts with a recount.
struct tie_case {
    const char* name;
    int vars, hard_clauses, unit_pairs, soft_triples, max_soft_weight;
    bool bucketed;  // the order is kept in score buckets, not in the heap
};

void PrintTo(const tie_case& k, std::ostream* os) { *os << k.name; }

class TieCountsTest : public testing::TestWithParam<tie_case> {};

TEST_P(TieCountsTest, RankedTiesMatchTheWalk) {
    const tie_case& k = GetParam();
    ASSERT_TRUE(load_instance(
        near_threshold_with_unit_pairs(13, k.vars, k.hard_clauses, k.unit_pairs, k.max_soft_weight, k.soft_triples)));
    start_try_on_sets(3);
    order_conf_unsat_vars(true);
    ASSERT_EQ(conf_unsat_bucketed, k.bucketed);
    std::mt19937 gen(4);
    int compared_after_flips = 0;
    for (unsigned s = 1; s < 4000; ++s) {
        step = s;
        if (hard_unsat_nb == 0 && soft_unsat_weight == 0) break;
        if (conf_unsat_vars_count > 0 && gen() % 5 == 0) {
            const int top = conf_unsat_top();
            const bool counted = ties_tracked && hscore[top] == tracked_hscore && sscore[top] == tracked_sscore;
            collect_stuck_ties_from_sets();  // best_array in walk order
            const std::vector<int> walk(best_array, best_array + best_count);
            if (counted)
                ++compared_after_flips;
            else if (gen() % 3 == 0)
                track_ties(hscore[top], sscore[top], walk.data(), int(walk.size()));
            if (ties_tracked && hscore[top] == tracked_hscore && sscore[top] == tracked_sscore) {
                ASSERT_EQ(tracked_tie_count, int(walk.size())) << "step " << s;
                for (int r = 0; r < int(walk.size()); ++r)
                    ASSERT_EQ(tracked_tie_at(r), walk[size_t(r)]) << "step " << s << ", rank " << r;
            }
        }
        if (gen() % 11 == 0) update_hclause_weights();
        const int v = pick_var();
        flip(v);
        time_stamp[v] = s;
        ASSERT_EQ(check_search_state(), "") << "step " << s << (ties_tracked ? " (ties counted)" : "");
    }
    EXPECT_GT(compared_after_flips, 20);
}

const tie_case tie_cases[] = {
    {"HardClausesAndUnitPairs", 120, 500, 300, 0, 1, true},
    {"SoftOnlyUnitWeights", 200, 0, 100, 900, 1, true},
    {"SoftOnlyWeighted", 200, 0, 100, 900, 3, false},
};

INSTANTIATE_TEST_SUITE_P(Instances, TieCountsTest, testing::ValuesIn(tie_cases),
                         [](const testing::TestParamInfo<tie_case>& i) { return std::string(i.param.name); });

}  // namespace
