// The engine's door: an instance loaded from memory is the instance a file
// gives (same store, same problem kind, same search), tries run from a
// given assignment under a target and a stop request, the record can be
// read and forgotten, bad entries from memory are refused, and one caller
// at a time holds the engine.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "quern_engine.h"
#include "state.h"
#include "test_support.h"

using namespace quern;

namespace {

using ints = std::vector<int>;

struct entry {
    long long weight;
    ints lits;
};

// Loads the entries from memory; fails the test when the engine refuses.
void load_from_memory(int vars, long long top, const std::vector<entry>& entries) {
    std::string why;
    ASSERT_TRUE(engine_begin_load(vars, int(entries.size()), top, &why)) << why;
    for (const entry& e : entries) ASSERT_TRUE(engine_load_clause(e.weight, e.lits.data(), e.lits.size(), &why)) << why;
    ASSERT_TRUE(engine_end_load(&why)) << why;
}

// What the store holds, to compare two loads.
struct store_copy {
    int vars, clauses, kind;
    long long total_soft;
    std::vector<ints> clause_vars, occurrences, neighbors;
    std::vector<long long> weights;
    unsigned max_flips_value;
    float smooth;
    bool operator==(const store_copy& o) const {
        return vars == o.vars && clauses == o.clauses && kind == o.kind && total_soft == o.total_soft &&
               clause_vars == o.clause_vars && occurrences == o.occurrences && neighbors == o.neighbors &&
               weights == o.weights && max_flips_value == o.max_flips_value && smooth == o.smooth;
    }
};

store_copy copy_store() {
    store_copy s{num_vars, num_clauses, probtype, total_soft_weight, {}, {}, {}, {}, max_flips, smooth_probability};
    for (int c = 0; c < num_clauses; ++c) {
        s.clause_vars.emplace_back(clause_lit[c], clause_lit[c] + clause_lit_count[c] + 1);
        s.weights.push_back(org_clause_weight[c]);
    }
    for (int v = 1; v <= num_vars; ++v) {
        s.occurrences.emplace_back(var_lit[v], var_lit[v] + var_lit_count[v] + 1);
        s.neighbors.emplace_back(var_neighbor[v], var_neighbor[v] + var_neighbor_count[v] + 1);
    }
    return s;
}

class EngineTest : public testing::Test {};

// The same instance written as a file and given from memory (repeats and a
// tautology included) loads into the same store, problem kind and
// parameters, and the same seed gives the same tries.
TEST_F(EngineTest, MemoryLoadMatchesTheFile) {
    const std::vector<entry> entries = {{9, {1, 2, 1}}, {3, {-1, 3}}, {4, {2, -2}}, {9, {-3, -2}}, {3, {}}};
    std::string text = "p wcnf 3 5 9\n";
    for (const entry& e : entries) {
        text += std::to_string(e.weight);
        for (int l : e.lits) text += " " + std::to_string(l);
        text += " 0\n";
    }
    std::string path = write_temp_file(text);
    std::string error_line;
    ASSERT_TRUE(engine_load_file(path.c_str(), &error_line)) << error_line;
    unlink(path.c_str());
    const store_copy from_file = copy_store();
    engine_seed(5);
    engine_run_try(nullptr, engine_try_limits{});
    const std::vector<int> file_record(engine_record(), engine_record() + num_vars + 1);
    reset_state();

    ASSERT_NO_FATAL_FAILURE(load_from_memory(3, 9, entries));
    EXPECT_TRUE(copy_store() == from_file);
    engine_seed(5);
    engine_run_try(nullptr, engine_try_limits{});
    EXPECT_EQ(std::vector<int>(engine_record(), engine_record() + num_vars + 1), file_record);
}

// The problem kind follows one rule whichever way the instance comes: with
// a top weight, 3 when every soft clause weighs the same (hard clauses or
// not), else 4; the kinds 1 and 2 belong to files without a top weight.
TEST_F(EngineTest, ProblemKindOfAnInstanceWithATopWeight) {
    struct kind_case {
        long long top;
        std::vector<entry> entries;
        int kind;
    };
    const kind_case cases[] = {
        {11, {{5, {1}}, {5, {2}}}, 3},          // no hard clause, equal weights
        {13, {{5, {1}}, {7, {2}}}, 4},          // no hard clause, weights differ
        {100, {{100, {1}}, {5, {2}}}, 3},       // a hard clause, one soft weight
        {100, {{100, {1}}, {100, {-1, 2}}}, 3}  // no soft clause
    };
    for (const kind_case& k : cases) {
        ASSERT_NO_FATAL_FAILURE(load_from_memory(2, k.top, k.entries));
        EXPECT_EQ(probtype, k.kind);
        free_memory();
    }
    ASSERT_TRUE(load_instance("p wcnf 2 2 10\n5 1 0\n5 2 0\n"));
    EXPECT_EQ(probtype, 3);
}

// A try from a given start that is already good enough ends at step 1 with
// the start recorded; without a target it searches on to cost 0. The record
// carries over to the next try unless forgotten.
TEST_F(EngineTest, TriesFromAStartUnderATarget) {
    // Hard: x1 or x2. Soft: -x1 (4), -x2 (3), x3 (2).
    ASSERT_NO_FATAL_FAILURE(load_from_memory(3, 10, {{10, {1, 2}}, {4, {-1}}, {3, {-2}}, {2, {3}}}));
    engine_seed(1);
    const int start[] = {0, 1, 0, 0};  // costs 4 + 2
    engine_try_limits limits;
    limits.target = 6;
    EXPECT_EQ(engine_run_try(start, limits), 1u);
    ASSERT_TRUE(engine_has_record());
    EXPECT_EQ(engine_record_cost(), 6);
    EXPECT_EQ(ints(engine_record() + 1, engine_record() + 4), (ints{1, 0, 0}));

    limits.target = engine_no_target;
    engine_run_try(start, limits);
    EXPECT_EQ(engine_record_cost(), 3);  // x2 true, x3 true
    engine_run_try(start, limits);
    EXPECT_EQ(engine_record_cost(), 3);
    engine_forget_record();
    EXPECT_FALSE(engine_has_record());
}

// The stop request is asked every engine_stop_period steps and ends the try
// at the first true answer.
TEST_F(EngineTest, StopRequestEndsTheTry) {
    // Infeasible: the try would run to its step bound.
    ASSERT_NO_FATAL_FAILURE(load_from_memory(2, 9, {{9, {1}}, {9, {-1}}, {1, {2}}}));
    engine_seed(1);
    struct counter {
        int asked = 0, answer_after = 3;
    } c;
    engine_try_limits limits;
    limits.max_steps = 100000;
    limits.context = &c;
    limits.stop = [](void* context) {
        counter* k = static_cast<counter*>(context);
        return ++k->asked >= k->answer_after;
    };
    EXPECT_EQ(engine_run_try(nullptr, limits), 3 * engine_stop_period);
    EXPECT_EQ(c.asked, 3);
    EXPECT_FALSE(engine_has_record());
    limits.stop = nullptr;
    limits.max_steps = 1000;
    EXPECT_EQ(engine_run_try(nullptr, limits), 1000u);  // 999 flips
}

// Entries from memory are checked: literals within the announced
// variables, no more entries than announced. After a refusal the engine is
// released and loads again.
TEST_F(EngineTest, RefusesBadEntriesFromMemory) {
    struct bad_case {
        ints lits;
        const char* why;
    };
    const bad_case cases[] = {{{1, 3}, "literal 3 outside the 2 variables announced"},
                              {{-3}, "literal -3 outside the 2 variables announced"},
                              {{0}, "literal 0 outside the 2 variables announced"}};
    for (const bad_case& k : cases) {
        std::string why;
        ASSERT_TRUE(engine_begin_load(2, 1, 5, &why));
        EXPECT_FALSE(engine_load_clause(1, k.lits.data(), k.lits.size(), &why));
        EXPECT_EQ(why, k.why);
        engine_release();
    }
    std::string why;
    const int one[] = {1};
    ASSERT_TRUE(engine_begin_load(2, 1, 5, &why));
    ASSERT_TRUE(engine_load_clause(1, one, 1, &why));
    EXPECT_FALSE(engine_load_clause(1, one, 1, &why));
    EXPECT_EQ(why, "more clauses than the 1 announced");
    engine_release();
    ASSERT_NO_FATAL_FAILURE(load_from_memory(2, 5, {{1, {1}}}));
}

// One claim succeeds at a time, among threads too.
TEST(EngineClaim, OneHolderAtATime) {
    ASSERT_TRUE(engine_claim());
    EXPECT_TRUE(engine_claimed());
    EXPECT_FALSE(engine_claim());
    engine_unclaim();
    EXPECT_FALSE(engine_claimed());

    const int threads = 8;
    std::vector<int> got(threads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back([&got, t] { got[size_t(t)] = engine_claim() ? 1 : 0; });
    for (std::thread& th : pool) th.join();
    int holders = 0;
    for (int g : got) holders += g;
    EXPECT_EQ(holders, 1);
    engine_unclaim();
}

}  // namespace
