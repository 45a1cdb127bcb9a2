// The in-process local search: what it returns is feasible and costed by
// the instance itself, it respects hard clauses, stops at its target,
// repeats itself for the same start, and only one can hold the engine, in
// one thread or several.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "instance.h"
#include "local_search.h"
#include "stop.h"
#include "support.h"

namespace {

keystone::Instance read_fixture(const std::string& name) {
    keystone::ReadOutcome r = keystone::read_instance_file(keystone_test::fixture_path(name));
    EXPECT_TRUE(r.instance) << r.error;
    return r.instance ? *r.instance : keystone::Instance{};
}

keystone::Instance read_text(const std::string& text) {
    keystone::ReadOutcome r = keystone::read_instance_text(text);
    EXPECT_TRUE(r.instance) << r.error;
    return r.instance ? *r.instance : keystone::Instance{};
}

class LocalSearchTest : public ::testing::Test {
protected:
    keystone::StopControl stop_;
};

struct FixtureCase {
    const char* file;
    keystone::Weight optimum;
};

class LocalSearchOnFixtures : public LocalSearchTest, public ::testing::WithParamInterface<FixtureCase> {};

// From the all-false assignment (infeasible for the max-clique instance),
// a try must come back with a feasible assignment whose cost the instance
// confirms, and reach the known optimum on these small instances.
TEST_P(LocalSearchOnFixtures, FindsACheckedFeasibleAssignment) {
    keystone::Instance inst = read_fixture(GetParam().file);
    ASSERT_TRUE(keystone::LocalSearch::suits(inst));
    keystone::LocalSearch search(inst);
    keystone::Assignment start(size_t(inst.num_vars) + 1, 0);
    auto found = search.run_try(&start, 0, 30.0, 0, stop_);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->values.size(), size_t(inst.num_vars) + 1);
    std::optional<keystone::Weight> cost = inst.cost_of(found->values);
    ASSERT_TRUE(cost);
    EXPECT_EQ(*cost, found->cost);
    EXPECT_EQ(found->cost, GetParam().optimum);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LocalSearchOnFixtures,
                         ::testing::Values(FixtureCase{"johnson8_2_4.wcnf", 24},
                                           FixtureCase{"msakai_weighted-partial-maxsat.wcnf", 0},
                                           FixtureCase{"uf75-01.cnf", 0}),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find_first_of(".-"));
                         });

// The fixed cost of empty soft clauses is part of the returned cost, and a
// target at or above the start's cost ends the try at once with the start.
TEST_F(LocalSearchTest, CountsTheFixedCostAndStopsAtTheTarget) {
    keystone::Instance inst = read_text("p wcnf 3 5 100\n7 0\n100 1 2 0\n5 -1 0\n5 -2 0\n3 3 0\n");
    keystone::LocalSearch search(inst);
    keystone::Assignment start = {0, 1, 0, 0};  // costs 7 + 5 + 3
    auto at_once = search.run_try(&start, 0, 30.0, 15, stop_);
    ASSERT_TRUE(at_once);
    EXPECT_EQ(at_once->cost, 15);
    EXPECT_EQ(at_once->values, start);
    auto best = search.run_try(&start, 0, 30.0, 0, stop_);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->cost, 12);  // the fixed 7 and one of the 5s
}

// Same instance, same start: the same result, try after try and from one
// engine to the next (the engine's random stream is reseeded).
TEST_F(LocalSearchTest, RepeatsItselfForTheSameStart) {
    keystone::Instance inst = read_fixture("file_rwms_wcnf_L2_V100_C300_0.wcnf");
    keystone::Assignment start(size_t(inst.num_vars) + 1, 1);
    auto run_once = [&] {
        keystone::LocalSearch search(inst);
        return search.run_try(&start, 2000, 30.0, 0, stop_);
    };
    auto a = run_once();
    auto b = run_once();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->values, b->values);
    EXPECT_EQ(a->cost, b->cost);
}

// Infeasible hard clauses: the try meets no feasible assignment and says so.
TEST_F(LocalSearchTest, ReturnsNothingWhenNoAssignmentIsFeasible) {
    keystone::Instance inst = read_text("p wcnf 1 3 9\n9 1 0\n9 -1 0\n1 1 0\n");
    keystone::LocalSearch search(inst);
    EXPECT_FALSE(search.run_try(nullptr, 5000, 30.0, 0, stop_));
}

// The engine is process-wide: while one search holds it, no other suits;
// nor does an instance without soft clauses or without variables.
TEST_F(LocalSearchTest, OnlyOneSearchHoldsTheEngine) {
    keystone::Instance inst = read_fixture("johnson8_2_4.wcnf");
    {
        keystone::LocalSearch search(inst);
        EXPECT_FALSE(keystone::LocalSearch::suits(inst));
    }
    EXPECT_TRUE(keystone::LocalSearch::suits(inst));
    EXPECT_FALSE(keystone::LocalSearch::suits(read_text("p wcnf 2 1 5\n5 1 2 0\n")));
    EXPECT_FALSE(keystone::LocalSearch::suits(read_text("p cnf 0 1\n0\n")));
}

// Searches made at once in several threads: exactly one holds the engine
// and finds an assignment, the others find nothing, and once all are gone
// the engine is free again.
TEST_F(LocalSearchTest, SearchesInSeveralThreadsShareOneEngine) {
    keystone::Instance inst = read_fixture("johnson8_2_4.wcnf");
    const int threads = 8;
    std::mutex lock;
    std::condition_variable all_made;
    int made = 0;
    std::vector<int> found(threads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            keystone::LocalSearch search(inst);
            {
                // Every search exists before any runs or goes away.
                std::unique_lock<std::mutex> hold(lock);
                if (++made == threads) all_made.notify_all();
                all_made.wait(hold, [&] { return made == threads; });
            }
            keystone::Assignment start(size_t(inst.num_vars) + 1, 0);
            found[size_t(t)] = search.run_try(&start, 0, 30.0, 0, stop_) ? 1 : 0;
        });
    }
    for (std::thread& th : pool) th.join();
    int holders = 0;
    for (int f : found) holders += f;
    EXPECT_EQ(holders, 1);
    EXPECT_TRUE(keystone::LocalSearch::suits(inst));
}

}  // namespace
