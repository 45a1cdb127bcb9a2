// wcnf-check against costs worked out by hand on small bundled instances:
// each input format, both ways of writing an assignment, infeasible
// assignments, and assignments it must refuse; then solver output as it
// is (MaxSAT Evaluation and QUERN), whose claims it checks.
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
     "c error: v line 1: '?' is neither a 0/1 string nor a literal"},
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const check_case& c, std::ostream* os) { *os << c.name; }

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

// A solver's output read as it is: the assignment from the last "v" block
// (or QUERN's last result line), the last "o" cost and the "s" line checked
// against it. msakai_weighted-partial-maxsat.wcnf as above: 1000 costs 0,
// 1111 costs 8, 0000 costs 3, 0100 is infeasible.
const check_case outputs[] = {
    {"keystone_style", "msakai_weighted-partial-maxsat.wcnf", "c keystone\no 3\no 0\ns OPTIMUM FOUND\nv 1000\n", 0,
     "0"},
    {"satisfiable_literals_over_lines", "msakai_weighted-partial-maxsat.wcnf", "o 8\ns SATISFIABLE\nv 1 2\nv 3 4 0\n",
     0, "8"},
    {"crlf_lines", "msakai_weighted-partial-maxsat.wcnf", "o 0\r\ns OPTIMUM FOUND\r\nv 1000\r\n", 0, "0"},
    {"later_v_block_counts", "msakai_weighted-partial-maxsat.wcnf", "v 0100\nc better\no 8\nv 1111\n", 0, "8"},
    {"lying_cost", "msakai_weighted-partial-maxsat.wcnf", "o 2\ns SATISFIABLE\nv 1000\n", 2, "0"},
    {"only_the_last_o_line_counts", "msakai_weighted-partial-maxsat.wcnf", "o 0\no 3\nv 1000\n", 2, "0"},
    {"optimum_found_infeasible", "msakai_weighted-partial-maxsat.wcnf", "o 0\ns OPTIMUM FOUND\nv 0100\n", 2,
     "infeasible"},
    {"cost_claimed_for_infeasible", "msakai_weighted-partial-maxsat.wcnf", "o 5\nv 0100\n", 2, "infeasible"},
    {"unsatisfiable_but_feasible", "msakai_weighted-partial-maxsat.wcnf", "s UNSATISFIABLE\nv 1000\n", 2, "0"},
    {"optimum_without_assignment", "msakai_weighted-partial-maxsat.wcnf", "o 0\ns OPTIMUM FOUND\n", 2, "none"},
    {"infeasible_without_claim", "msakai_weighted-partial-maxsat.wcnf", "s UNKNOWN\nv 0100\n", 1, "infeasible"},
    {"unsatisfiable_alone", "msakai_weighted-partial-maxsat.wcnf", "c no model\ns UNSATISFIABLE\n", 3, "none"},
    {"cost_without_assignment", "msakai_weighted-partial-maxsat.wcnf", "o 3\n", 3, "none"},
    {"empty_v_line_no_variables", "pumpkin_trivially_false.cnf", "o 1\ns OPTIMUM FOUND\nv \n", 0, "1"},
    {"two_s_lines", "msakai_weighted-partial-maxsat.wcnf", "s SATISFIABLE\ns OPTIMUM FOUND\nv 1000\n", 255,
     "c error: 2 s lines"},
    {"unknown_status", "msakai_weighted-partial-maxsat.wcnf", "s OPTIMAL\nv 1000\n", 255,
     "c error: 's OPTIMAL' is no status line"},
    {"line_of_no_kind", "msakai_weighted-partial-maxsat.wcnf", "o 0\nsolution found\nv 1000\n", 255,
     "c error: line 2: 'solution found' is not a c, o, s or v line"},
    {"unreadable_cost", "msakai_weighted-partial-maxsat.wcnf", "o 0x\nv 1000\n", 255,
     "c error: line 1: 'o 0x' is no cost line"},
    {"v_line_too_short", "msakai_weighted-partial-maxsat.wcnf", "o 0\nv 100\n", 255,
     "c error: v line 2: the assignment has 3 values"},
    // QUERN's output: the last result line, its cost a claim.
    {"quern_output", "msakai_weighted-partial-maxsat.wcnf", "# QUERN\n1 0 3 0000\n2 0 0 1000\n", 0, "0"},
    {"quern_negative_try_number", "msakai_weighted-partial-maxsat.wcnf", "# QUERN\n-1 0 0 1000\n", 0, "0"},
    {"quern_lying_line", "msakai_weighted-partial-maxsat.wcnf", "# QUERN\n1 0 1 1000\n", 2, "0"},
    {"quern_nothing_recorded", "msakai_weighted-partial-maxsat.wcnf", "# QUERN\n1 0 17 0000\n", 3, "none"},
    {"quern_header_only", "msakai_weighted-partial-maxsat.wcnf", "# QUERN\n", 3, "none"},
    {"quern_last_line_cut", "msakai_weighted-partial-maxsat.wcnf", "# QUERN\n1 0 0 1000\n2 0 0 10", 255,
     "c error: the assignment has 2 values, the instance has 4 variables"},
};

INSTANTIATE_TEST_SUITE_P(solver_output, wcnf_check, ::testing::ValuesIn(outputs),
                         [](const ::testing::TestParamInfo<check_case>& info) { return info.param.name; });

// The output may come through a pipe, as "-" or /dev/stdin; a wrong claim
// is explained on a "c wrong:" line before the result.
TEST(wcnf_check_input, output_from_standard_input) {
    const std::string instance = std::string(FIXTURES_DIR) + "/msakai_weighted-partial-maxsat.wcnf";
    for (const char* path : {"-", "/dev/stdin"}) {
        test_support::run_options options;
        options.args = {instance, path};
        options.stdin_text = "o 1\ns OPTIMUM FOUND\nv 1111\n";
        run_result run = run_program(WCNF_CHECK_PATH, options);
        EXPECT_EQ(run.exit_code, 2) << path;
        EXPECT_EQ(run.out, "c variables 4 clauses 5 top 16\nc wrong: claims cost 1, the assignment costs 8\n8\n")
            << path;
    }
}

// keystone's output piped straight in, as a user would: its o, s and v
// lines all check.
TEST(wcnf_check_input, keystone_output_through_a_pipe) {
    if (std::string(KEYSTONE_PATH).empty()) GTEST_SKIP() << "keystone is not built";
    for (const char* name : {"johnson8_2_4.wcnf", "msakai_weighted-partial-maxsat.wcnf", "pumpkin_empty.cnf"}) {
        const std::string instance = std::string(FIXTURES_DIR) + "/" + name;
        for (const char* path : {"-", "/dev/stdin"}) {
            const std::string command =
                std::string(KEYSTONE_PATH) + " -q " + instance + " | " + WCNF_CHECK_PATH + " " + instance + " " + path;
            run_result run = run_program("/bin/sh", {"-c", command});
            EXPECT_EQ(run.exit_code, 0) << name << " " << path << ": " << run.out;
            EXPECT_EQ(run.out.find("wrong"), std::string::npos) << run.out;
        }
    }
}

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
        {{std::string(FIXTURES_DIR) + "/pumpkin_simple.wcnf", dir + "/missing"}, "c error: cannot read the output"},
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
        // Soft, as the format says; a note tells that other solvers differ.
        {"p wcnf 2 3 5\n7 -1 0\n6 2 0\n5 1 0\n", 0,
         "c variables 2 clauses 3 top 5\nc 2 soft clauses weigh more than the top weight\n13\n"},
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

// What a solver printed costs wcnf-check memory in proportion to the
// instance, whatever its size: one value per variable of the last "v"
// block, a line longer than the instance needs counted, not kept. The
// output is made by a pipeline in the test's shell, and wcnf-check runs
// under an address-space limit of 64 MiB (the instance has 4 variables);
// each case holds at least 64 MB. AddressSanitizer reserves terabytes of
// address space, so no such limit fits it.
TEST(wcnf_check_input, output_costs_memory_in_proportion_to_the_instance) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit does not fit AddressSanitizer";
#endif
    const std::string instance = std::string(FIXTURES_DIR) + "/msakai_weighted-partial-maxsat.wcnf";
    const std::string bits_64m = "head -c 67108864 /dev/zero | tr '\\0' 1";
    struct {
        const char* name;
        std::string output;  // shell commands writing the output
        int status;
        std::string last_line;
    } cases[] = {
        {"long_v_line", "printf 'c a long line\\nv '; " + bits_64m + "; echo", 255,
         "c error: v line 2: the assignment has 67108864 values, the instance has 4 variables"},
        {"long_v_line_unended", "printf 'v '; " + bits_64m, 255,
         "c error: v line 1: the assignment has 67108864 values, the instance has 4 variables"},
        {"long_bare_line", bits_64m, 255, "c error: the assignment has 67108864 values, the instance has 4 variables"},
        {"many_v_lines", "yes 'v 1' | head -n 20000000", 0, "0"},
        {"many_o_lines_then_v", "yes 'o 3' | head -n 20000000; echo 'v 1000'", 2, "0"},
        {"long_literal_line", "printf 'v '; yes '1 -2' | head -n 20000000 | tr '\\n' ' '; echo 0", 0, "0"},
        {"many_blocks", "yes 'v 1111\nc between' | head -n 20000000; echo 'v 1000'", 0, "0"},
    };
    for (const auto& c : cases) {
        test_support::run_options options;
        options.args = {"-c", "ulimit -v 65536 && { " + c.output + "; } | exec \"$0\" \"$1\" -", WCNF_CHECK_PATH,
                        instance};
        options.time_limit = std::chrono::seconds(120);
        run_result run = run_program("/bin/sh", options);
        EXPECT_EQ(run.exit_code, c.status) << c.name << ": " << run.out << run.err;
        EXPECT_EQ(last_line(run.out), c.last_line) << c.name;
    }
}
