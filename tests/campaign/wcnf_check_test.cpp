// wcnf-check against costs worked out by hand on small bundled instances:
// each input format, both ways of writing an assignment, infeasible
// assignments, and assignments it must refuse.
#include <gtest/gtest.h>

#include <string>

#include "support/process.h"

namespace {

using test_support::run_program;
using test_support::run_result;
using test_support::temp_dir;
using test_support::write_file;

struct check_case {
    const char* name;
    const char* instance;    // file in tests/fixtures
    std::string assignment;  // content of the assignment file
    int status;              // 0 cost, 1 infeasible, 255 refused
    const char* output;      // last line printed (cost, "infeasible", or part of the error)
};

// msakai_weighted-partial-maxsat.wcnf: p wcnf 4 5 16; hard (1 -2 4), (-1 -2 3);
// soft 8 (-2 -4), 4 (-3 2), 3 (1 3).
// msakai_maxsat.cnf: p cnf 3 4; (1 -2), (-1 2 -3), (-3 2), (1 3), weight 1 each.
// msakai_weighted-maxsat.wcnf: p wcnf 3 4 (no top); 10 (1 -2), 3 (-1 2 -3), 8 (-3 2), 5 (1 3).
// pumpkin_simple.wcnf: p wcnf 1 2 2; soft 1 (1), hard (-1).
// pumpkin_trivially_false.cnf: no variable, one empty soft clause.
// wcnf2022/rustsat_small.wcnf: 2022 format; hard (1 2), (2 3), (3 4); soft 4 (-2), 3 (-3), 2 (-1), 15 (-4).
// wcnf2022/pacose_emptyClause.wcnf: 2022 format, no variable, one empty hard clause.
const check_case cases[] = {
    {"partial_all_false", "msakai_weighted-partial-maxsat.wcnf", "0000\n", 0, "3"},
    {"partial_optimum", "msakai_weighted-partial-maxsat.wcnf", "1000\n", 0, "0"},
    {"partial_all_true", "msakai_weighted-partial-maxsat.wcnf", "1111", 0, "8"},
    {"partial_hard_falsified", "msakai_weighted-partial-maxsat.wcnf", "0100\n", 1, "infeasible"},
    {"partial_literals", "msakai_weighted-partial-maxsat.wcnf", "v 1 -2 -3 -4 0\n", 0, "0"},
    {"partial_literals_over_lines", "msakai_weighted-partial-maxsat.wcnf", "v 1 2\nv 3 4 0\n", 0, "8"},
    {"partial_literals_missing_are_false", "msakai_weighted-partial-maxsat.wcnf", "-1\n", 0, "3"},
    {"partial_v_line_bits", "msakai_weighted-partial-maxsat.wcnf", "c from a solver\nv 1000\n", 0, "0"},
    {"cnf_all_false", "msakai_maxsat.cnf", "000", 0, "1"},
    {"cnf_all_true", "msakai_maxsat.cnf", "111", 0, "0"},
    {"cnf_two_falsified", "msakai_maxsat.cnf", "010", 0, "2"},
    {"weighted_no_top", "msakai_weighted-maxsat.wcnf", "010", 0, "15"},
    {"weighted_no_top_single", "msakai_weighted-maxsat.wcnf", "001", 0, "8"},
    {"top_weight_clause_is_hard", "pumpkin_simple.wcnf", "1", 1, "infeasible"},
    {"soft_falsified", "pumpkin_simple.wcnf", "0", 0, "1"},
    {"empty_soft_clause_always_costs", "pumpkin_trivially_false.cnf", "", 0, "1"},
    {"no_variables", "pumpkin_empty.cnf", "\n", 0, "0"},
    {"wcnf2022_optimum", "wcnf2022/rustsat_small.wcnf", "1010", 0, "5"},
    {"wcnf2022_costly", "wcnf2022/rustsat_small.wcnf", "v 0101", 0, "19"},
    {"wcnf2022_hard_falsified", "wcnf2022/rustsat_small.wcnf", "0000", 1, "infeasible"},
    {"wcnf2022_empty_hard_clause", "wcnf2022/pacose_emptyClause.wcnf", "", 1, "infeasible"},
    {"wcnf2022_negative_weight_refused", "wcnf2022/torso_simple2.wcnf", "000", 255, "c error: instance "},
    {"too_short", "msakai_weighted-partial-maxsat.wcnf", "000", 255,
     "c error: the assignment has 3 values, the instance has 4 variables"},
    {"too_long", "msakai_weighted-partial-maxsat.wcnf", "00000", 255,
     "c error: the assignment has 5 values, the instance has 4 variables"},
    {"not_bits", "msakai_weighted-partial-maxsat.wcnf", "0a00", 255,
     "c error: '0a00' is neither a 0/1 string nor a literal"},
    {"literal_out_of_range", "msakai_weighted-partial-maxsat.wcnf", "1 -5 0", 255,
     "c error: literal -5 names a variable above the instance's 4"},
    {"contradicting_literals", "msakai_weighted-partial-maxsat.wcnf", "1 -1 0", 255,
     "c error: variable 1 is given both values"},
    {"text_after_end", "msakai_weighted-partial-maxsat.wcnf", "1 0 2", 255, "c error: text after the terminating 0"},
    // A NUL byte is no blank: it spoils the word that holds it.
    {"nul_inside_bits", "msakai_weighted-partial-maxsat.wcnf",
     std::string("10\0"
                 "00",
                 5),
     255, "c error: '10?00' is neither a 0/1 string nor a literal"},
    {"nul_alone", "msakai_weighted-partial-maxsat.wcnf", std::string("v -1 \0 0\n", 9), 255,
     "c error: '?' is neither a 0/1 string nor a literal"},
};

class wcnf_check : public ::testing::TestWithParam<check_case> {
protected:
    temp_dir tmp_;
    std::string dir_ = tmp_.path();
};

std::string last_line(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    size_t nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

TEST_P(wcnf_check, prints_the_recomputed_cost_or_the_reason) {
    const check_case& c = GetParam();
    std::string path = dir_ + "/assignment";
    write_file(path, c.assignment);
    run_result run = run_program(WCNF_CHECK_PATH, {std::string(FIXTURES_DIR) + "/" + c.instance, path});
    EXPECT_EQ(run.exit_code, c.status) << run.out;
    std::string line = last_line(run.out);
    if (c.status == 255)
        EXPECT_EQ(line.rfind(c.output, 0), 0u) << run.out;
    else
        EXPECT_EQ(line, c.output) << run.out;
}

INSTANTIATE_TEST_SUITE_P(known_costs, wcnf_check, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<check_case>& info) { return info.param.name; });

// The same instance compressed by each tool the reader knows gives the same
// cost, and the first line tells its size and top weight.
TEST(wcnf_check_input, compressed_instances) {
    temp_dir tmp;
    std::string dir = tmp.path();
    std::string assignment = dir + "/a";
    write_file(assignment, "1111");
    std::string plain = std::string(FIXTURES_DIR) + "/msakai_weighted-partial-maxsat.wcnf";
    for (const char* tool : {"gzip", "xz", "bzip2", "zstd"}) {
        std::string packed = dir + "/inst." + tool;
        test_support::run_options compress;
        compress.args = {"-c"};
        compress.stdin_path = plain;
        run_result packing = run_program(tool, compress);
        ASSERT_EQ(packing.exit_code, 0) << tool << " is needed for this test";
        write_file(packed, packing.out);
        run_result run = run_program(WCNF_CHECK_PATH, {packed, assignment});
        EXPECT_EQ(run.exit_code, 0) << tool << ": " << run.out;
        EXPECT_EQ(run.out, "c variables 4 clauses 5 top 16\n8\n") << tool;
    }
}

TEST(wcnf_check_input, refuses_unusable_inputs_with_one_line) {
    temp_dir tmp;
    std::string dir = tmp.path();
    std::string assignment = dir + "/a";
    write_file(assignment, "0");
    std::string malformed = dir + "/bad.wcnf";
    write_file(malformed, "p wcnf 1 1 5\n3 x 0\n");
    struct {
        std::vector<std::string> args;
        const char* starts;
    } refusals[] = {
        {{"/no/such.wcnf", assignment}, "c error: instance /no/such.wcnf: "},
        {{malformed, assignment}, "c error: instance "},
        {{std::string(FIXTURES_DIR) + "/pumpkin_simple.wcnf", dir + "/missing"}, "c error: cannot read the assignment"},
        {{assignment}, "c usage: "},
    };
    for (const auto& r : refusals) {
        run_result run = run_program(WCNF_CHECK_PATH, r.args);
        EXPECT_EQ(run.exit_code, 255) << run.out;
        EXPECT_EQ(run.out.rfind(r.starts, 0), 0u) << run.out;
        EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line: " << run.out;
    }
}

// An instance may name a huge variable: the assignment costs memory for the
// variables it names, not for every number up to the largest one.
TEST(wcnf_check_input, huge_variable_numbers_cost_no_memory) {
    temp_dir tmp;
    std::string dir = tmp.path();
    std::string instance = dir + "/sparse.wcnf";
    write_file(instance, "h 1 2147483647 0\n3 -2147483647 0\n4 -1 0\n");
    struct {
        const char* assignment;
        int status;
        const char* output;
    } cases[] = {
        {"v 1 0\n", 0, "c variables 2147483647 clauses 3 top 8\n4\n"},
        {"v -1 0\n", 1,
         "c variables 2147483647 clauses 3 top 8\nc hard clause at entry 1 of 3 is falsified\ninfeasible\n"},
    };
    for (const auto& c : cases) {
        std::string assignment = dir + "/a";
        write_file(assignment, c.assignment);
        run_result run = run_program(WCNF_CHECK_PATH, {instance, assignment});
        EXPECT_EQ(run.exit_code, c.status) << run.out;
        EXPECT_EQ(run.out, c.output);
        EXPECT_LT(run.max_rss_kb, 64 * 1024) << c.assignment;
    }
}

// Soft weights that add up to 2^63 - 1, the most keystone accepts: its
// answers on such an instance can be checked too. One more is refused.
TEST(wcnf_check_input, soft_weights_up_to_the_largest_64_bit_sum) {
    temp_dir tmp;
    std::string dir = tmp.path();
    std::string assignment = dir + "/a";
    write_file(assignment, "10");
    struct {
        const char* instance;
        int status;
        const char* output;
    } cases[] = {
        {"p wcnf 2 2\n9223372036854775806 1 0\n1 -1 0\n", 0, "c variables 2 clauses 2 top -1\n1\n"},
        {"p wcnf 2 2\n9223372036854775806 -1 0\n1 -1 0\n", 0, "c variables 2 clauses 2 top -1\n9223372036854775807\n"},
        {"p wcnf 2 3\n9223372036854775806 1 0\n1 -1 0\n1 2 0\n", 255, "c error: instance "},
    };
    for (const auto& c : cases) {
        std::string instance = dir + "/limit.wcnf";
        write_file(instance, c.instance);
        run_result run = run_program(WCNF_CHECK_PATH, {instance, assignment});
        EXPECT_EQ(run.exit_code, c.status) << run.out;
        if (c.status == 255)
            EXPECT_EQ(run.out.rfind(c.output, 0), 0u) << run.out;
        else
            EXPECT_EQ(run.out, c.output);
    }
}

}  // namespace
