// The search repeats itself: for the same instance and options, every run
// reports the same costs in the same order, the same lower bound and the
// same final assignment. Local search, sliced SAT calls and disjoint-core
// rounds all take part from the start here, since each of them decides
// when it runs and for how long.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "instance.h"
#include "oll.h"
#include "output.h"
#include "stop.h"
#include "support.h"

namespace {

struct SearchRun {
    std::string output;  // the "o" lines, then the "s" and "v" lines
    keystone::SolveOutcome outcome;
    std::uint64_t sat_calls = 0;
    std::uint64_t conflicts = 0;
};

SearchRun solve_once(const keystone::Instance& inst, const keystone::OllOptions& options) {
    SearchRun run;
    std::FILE* out = std::tmpfile();
    EXPECT_NE(out, nullptr);
    if (!out) return run;
    {
        keystone::StopControl stop;
        keystone::Output o(out, true);
        keystone::OllSolver solver(inst, stop, o, options);
        run.outcome = solver.run();
        run.sat_calls = solver.sat_calls();
        run.conflicts = solver.conflicts();
        o.finish(run.outcome.status, run.outcome.best.empty() ? nullptr : &run.outcome.best);
    }
    std::rewind(out);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) run.output.append(buffer, n);
    std::fclose(out);
    return run;
}

struct ReproCase {
    const char* file;
    int slice_conflicts;
};

class SearchRepeatsItself : public ::testing::TestWithParam<ReproCase> {};

TEST_P(SearchRepeatsItself, SameCostsBoundsAndAnswer) {
    keystone::ReadOutcome read = keystone::read_instance_file(keystone_test::fixture_path(GetParam().file));
    ASSERT_TRUE(read.instance) << read.error;
    keystone::OllOptions options;
    options.local_search_after_work = 0;
    options.disjoint_conflicts_per_call = 0;
    options.first_slice_conflicts = GetParam().slice_conflicts;
    SearchRun first = solve_once(*read.instance, options);
    SearchRun second = solve_once(*read.instance, options);
    ASSERT_EQ(first.outcome.status, keystone::Status::optimum);
    EXPECT_EQ(first.output, second.output);
    EXPECT_EQ(first.outcome.cost, second.outcome.cost);
    EXPECT_EQ(first.outcome.lower_bound, second.outcome.lower_bound);
    EXPECT_EQ(first.outcome.best, second.outcome.best);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SearchRepeatsItself,
                         ::testing::Values(ReproCase{"file_rwms_wcnf_L2_V100_C300_0.wcnf", 20},
                                           ReproCase{"johnson8_2_4.wcnf", 1}, ReproCase{"ph5.cnf", 10}),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find_first_of(".-"));
                         });

// A core whose least weight closes the gap between the bounds ends the
// search as it is: neither minimising nor exhausting it can change the
// answer, so the search makes no SAT call after the one that found it.
struct ClosingCase {
    const char* name;
    const char* text;
    keystone::Weight optimum;
};

class ClosingCore : public ::testing::TestWithParam<ClosingCase> {};

TEST_P(ClosingCore, IsRelaxedWithoutFurtherSatCalls) {
    keystone::ReadOutcome read = keystone::read_instance_text(GetParam().text);
    ASSERT_TRUE(read.instance) << read.error;
    keystone::OllOptions options;
    options.at_most_one = false;  // the core must come from a SAT call
    options.local_search = false;
    SearchRun run = solve_once(*read.instance, options);
    ASSERT_EQ(run.outcome.status, keystone::Status::optimum);
    EXPECT_EQ(run.outcome.cost, GetParam().optimum);
    // One call settles the hard clauses, one finds the core.
    EXPECT_EQ(run.sat_calls, 2u);
}

INSTANTIATE_TEST_SUITE_P(Instances, ClosingCore,
                         ::testing::Values(
                             // Two soft units, at most one of which can hold.
                             ClosingCase{"two_units", "p wcnf 2 3 10\n10 -1 -2 0\n1 1 0\n1 2 0\n", 1},
                             // Four soft clauses over two variables, one of them always false:
                             // the first core has four terms.
                             ClosingCase{"four_clauses", "p cnf 2 4\n1 2 0\n1 -2 0\n-1 2 0\n-1 -2 0\n", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// With many distinct weights, a stratum takes the weights close to its
// heaviest one together: the search then saves the SAT call that ends each
// of the strata it does not make, and finds the same optimum.
TEST(Strata, CloseWeightsShareAStratum) {
    // Forty soft units of distinct weights 1000..1039 and hard clauses that
    // let at most one of each pair (x1, x2), (x3, x4), ... hold.
    std::string text = "p wcnf 40 60 100000\n";
    for (int v = 1; v <= 40; ++v) text += std::to_string(1000 + v - 1) + " " + std::to_string(v) + " 0\n";
    for (int v = 1; v <= 40; v += 2) text += "100000 -" + std::to_string(v) + " -" + std::to_string(v + 1) + " 0\n";
    keystone::ReadOutcome read = keystone::read_instance_text(text);
    ASSERT_TRUE(read.instance) << read.error;
    keystone::Weight optimum = 0;
    for (int v = 1; v <= 40; v += 2) optimum += 1000 + v - 1;  // the lighter of each pair fails

    auto calls = [&](bool merged) {
        keystone::OllOptions options;
        options.at_most_one = false;     // the cores must come from SAT calls
        options.prepass_conflicts = -1;  // and from the strata's calls
        options.local_search = false;
        if (!merged) options.exact_strata_up_to = 1 << 30;
        SearchRun run = solve_once(*read.instance, options);
        EXPECT_EQ(run.outcome.status, keystone::Status::optimum);
        EXPECT_EQ(run.outcome.cost, optimum);
        return run.sat_calls;
    };
    const std::uint64_t per_weight = calls(false), merged = calls(true);
    // Both make the same cores; a stratum per weight makes 40 strata, the
    // merged search 2 (1039 alone, then 1038 down to 1000).
    EXPECT_GE(per_weight, 40u);
    EXPECT_LE(merged + 30, per_weight);
}

// Minimum sum colouring: colour c costs c, so the stratum of weights c and
// above asks whether the graph can be coloured with c - 1 colours, a
// refutation that is hard near the chromatic number. With the strata off
// for weights 1, 2, ..., k the first cores ("each vertex takes a colour")
// come from propagation; the same optimum costs the SAT solver a fraction
// of the conflicts (some 1800 against 11000 here).
TEST(Strata, EvenWeightsGoWithoutStrata) {
    keystone::ReadOutcome read = keystone::read_instance_file(keystone_test::fixture_path("sumcol-n24-p20-s2.wcnf"));
    ASSERT_TRUE(read.instance) << read.error;
    auto conflicts = [&](bool without_strata) {
        keystone::OllOptions options;
        options.even_weight_strata = !without_strata;
        options.prepass_conflicts = -1;  // the strata's calls alone
        SearchRun run = solve_once(*read.instance, options);
        EXPECT_EQ(run.outcome.status, keystone::Status::optimum) << without_strata;
        EXPECT_EQ(run.outcome.cost, 45) << without_strata;
        EXPECT_EQ(run.outcome.lower_bound, 45) << without_strata;
        return run.conflicts;
    };
    const std::uint64_t stratified = conflicts(false), unstratified = conflicts(true);
    EXPECT_LE(4 * unstratified, stratified) << unstratified << " against " << stratified;
}

// Facility location with dear facilities: the strata first ask which
// facilities can stay closed, a covering question, before any customer's
// distance counts. Each customer's clause "served from some facility" is a
// choice of which one costs, so the search first takes the cores every term
// assumed gives within a few conflicts, and the strata follow; the same
// optimum costs a fraction of the conflicts (some 40 against 1300 here).
TEST(Strata, ChoicesGiveTheirCoresBeforeTheStrata) {
    keystone::ReadOutcome read = keystone::read_instance_file(keystone_test::fixture_path("ufl-f8-c20-o600-s2.wcnf"));
    ASSERT_TRUE(read.instance) << read.error;
    auto conflicts = [&](int prepass_conflicts) {
        keystone::OllOptions options;
        options.prepass_conflicts = prepass_conflicts;
        SearchRun run = solve_once(*read.instance, options);
        EXPECT_EQ(run.outcome.status, keystone::Status::optimum) << prepass_conflicts;
        EXPECT_EQ(run.outcome.cost, 1084) << prepass_conflicts;
        EXPECT_EQ(run.outcome.lower_bound, 1084) << prepass_conflicts;
        return run.conflicts;
    };
    const std::uint64_t with = conflicts(10), without = conflicts(-1);
    EXPECT_LE(8 * with, without) << with << " against " << without;
}

}  // namespace

namespace {

// Records when each progress comment came.
class TimedListener final : public keystone::SearchListener {
public:
    explicit TimedListener(const keystone::StopControl& stop) : stop_(stop) {}
    void new_solution(keystone::Weight, const keystone::Assignment&) override {}
    bool wants_comments() const override { return true; }
    void comment(const std::string&) override { times.push_back(stop_.elapsed_seconds()); }
    void warning(const std::string&) override {}
    std::vector<double> times;

private:
    const keystone::StopControl& stop_;
};

// Progress lines come on time even while a single SAT call runs on: here
// the first call, which asks whether the hard clauses hold at all, is a
// refutation of pigeons into too few holes that outlasts the time limit.
TEST(SearchProgress, ComesOnTimeWithinOneLongSatCall) {
    const int holes = 11, pigeons = holes + 1;
    keystone::Instance inst;
    auto var = [](int p, int h) { return p * holes + h + 1; };
    inst.num_vars = inst.used_vars = pigeons * holes;
    for (int p = 0; p < pigeons; ++p) {
        keystone::Clause c;
        for (int h = 0; h < holes; ++h) c.push_back(var(p, h));
        inst.hard.push_back(c);
    }
    for (int h = 0; h < holes; ++h)
        for (int p = 0; p < pigeons; ++p)
            for (int q = p + 1; q < pigeons; ++q) inst.hard.push_back({-var(p, h), -var(q, h)});
    inst.soft.push_back(keystone::SoftClause{1, {1}});

    keystone::StopControl stop;
    stop.set_time_limit(1.0);
    keystone::OllOptions options;
    options.progress_interval = 0.05;
    keystone::SatOracle oracle(inst.used_vars, &stop);
    for (const keystone::Clause& c : inst.hard) oracle.add_clause(c);
    keystone::Objective objective;
    keystone::load_soft_clause(inst.soft[0], oracle, objective);
    TimedListener listener(stop);
    keystone::OllSearch::Setup setup(oracle, inst, std::move(objective), stop, listener, options);
    setup.local_search = false;
    keystone::OllSearch search(std::move(setup));
    keystone::SolveOutcome outcome = search.run();
    EXPECT_EQ(outcome.status, keystone::Status::unknown);
    EXPECT_EQ(oracle.solve_calls(), 1u);
    ASSERT_GE(listener.times.size(), 5u);
    for (size_t i = 1; i < listener.times.size(); ++i)
        EXPECT_LT(listener.times[i] - listener.times[i - 1], 0.5) << "gap before comment " << i;
}

}  // namespace
