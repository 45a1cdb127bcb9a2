// The QUERN result file is only believed after checking: its last result
// line must give one value per variable, satisfy the hard clauses and cost
// exactly what it says.
#include <gtest/gtest.h>

#include "result_file.h"
#include "support.h"

namespace keystone {
namespace {

// x1 v x2 hard; soft: -x1 (4), -x2 v x3 (3).
const char* const three_vars = "p wcnf 3 3 10\n10 1 2 0\n4 -1 0\n3 -2 3 0\n";

// The file is a std::string while the instance is a plain C string, because one case has a NUL
// byte inside the file that a C string would end at.
struct ResultCase {
    const char* name;
    const char* instance;
    std::string file;
    bool accepted;
    // Wider than 32 bits on purpose of the huge_cost row, whose cost is 4294967297, one more than
    // 2^32.
    long long cost;    // when accepted
    const char* bits;  // when accepted
    const char* note;  // when refused: expected note text
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

// Both parameterized tests below run on this fixture, so every row is checked once as a whole and
// once in pieces.
class ChecksResultFile : public ::testing::TestWithParam<ResultCase> {};

TEST_P(ChecksResultFile, AsExpected) {
    const ResultCase& c = GetParam();
    ReadOutcome r = read_instance_text(c.instance);
    // Must stop the test here, because the next line dereferences the instance.
    ASSERT_TRUE(r.instance) << r.error;
    StartingSolution s = check_result_text(c.file, *r.instance);
    EXPECT_EQ(s.accepted, c.accepted) << s.note;
    // The cost and bits of a refused row are placeholders and are not compared; for those the note
    // has to match word for word.
    if (c.accepted) {
        EXPECT_EQ(s.cost, c.cost);
        std::string bits;
        // Slot 0 belongs to no variable, so the string starts at variable 1. An instance without
        // variables gives an empty string.
        for (size_t v = 1; v < s.values.size(); ++v) bits += s.values[v] ? '1' : '0';
        EXPECT_EQ(bits, c.bits);
    } else {
        EXPECT_EQ(s.note, c.note);
    }
}

// Split in two because "\010" in one literal would be read as a single octal escape. Ended after
// "\0", the first part holds a NUL byte and the digits 1 and 0 follow as text.
const char nul_in_values[] =
    "# QUERN\n1 0 3 010\n2 0 7 1\0"
    "10\n";

// With three_vars, 010 falsifies only -2 3 and costs 3, 110 also falsifies -1 and costs 7, and 001
// breaks the hard clause. The rows keep two kinds of bad last line apart. A malformed one, such as
// "2  0 7 110" with two blanks, is passed over and the line before it counts. A well-formed one
// with the wrong number of values, such as "2 0 3 01", is the last result line and gets the file
// refused, even though a good line precedes it.
const ResultCase cases[] = {
    {"last_good_line_taken", three_vars, "# QUERN\n1 0 7 110\n2 0 3 010\n", true, 3, "010", ""},
    {"last_line_wins_even_if_worse", three_vars, "# QUERN\n1 0 3 010\n2 0 7 110\n", true, 7, "110", ""},
    {"crlf_line_ends", three_vars, "# QUERN\r\n1 0 3 010\r\n", true, 3, "010", ""},
    {"lying_cost", three_vars, "# QUERN\n1 0 2 010\n", false, 0, "",
     "result file not used: it claims cost 2 but the assignment costs 3"},
    {"lying_cost_higher", three_vars, "# QUERN\n1 0 5 010\n", false, 0, "",
     "result file not used: it claims cost 5 but the assignment costs 3"},
    {"too_few_values", three_vars, "# QUERN\n1 0 3 01\n", false, 0, "",
     "result file not used: its assignment has 2 values for 3 variables"},
    {"too_many_values", three_vars, "# QUERN\n1 0 3 0101\n", false, 0, "",
     "result file not used: its assignment has 4 values for 3 variables"},
    {"truncated_last_line", three_vars, "# QUERN\n1 0 3 010\n2 0 3 01", false, 0, "",
     "result file not used: its assignment has 2 values for 3 variables"},
    {"nothing_recorded_form", three_vars, "# QUERN\n1 0 11 000\n", false, 0, "",
     "result file not used: QUERN recorded no feasible assignment"},
    {"hard_clause_falsified", three_vars, "# QUERN\n1 0 0 001\n", false, 0, "",
     "result file not used: its assignment falsifies a hard clause"},
    {"garbage", three_vars, "hello world\n1 0 3 010\n", false, 0, "",
     "result file not used: it is not a QUERN result file"},
    {"quern_error_message", three_vars, "c the input filename x is invalid, please input the correct filename.\n",
     false, 0, "", "result file not used: it is not a QUERN result file"},
    {"header_only", three_vars, "# QUERN\n", false, 0, "", "result file not used: it holds no result line"},
    {"malformed_lines_only", three_vars, "# QUERN\n1 1 3 010\nx 0 3 010\n1 0 3 012\n", false, 0, "",
     "result file not used: it holds no result line"},
    {"empty", three_vars, "", false, 0, "", "result file not used: it is empty"},
    {"no_variables_nothing_recorded_but_cost_zero_holds", "p cnf 0 0\n", "# QUERN\n1 0 0 \n", true, 0, "", ""},
    {"no_variables_empty_soft_clause_costs_one", "p cnf 0 1\n0\n", "# QUERN\n1 0 0 \n", false, 0, "",
     "result file not used: it claims cost 0 but the assignment costs 1"},
    {"huge_cost", "p wcnf 1 1 1\n4294967297 -1 0\n", "# QUERN\n1 0 4294967297 1\n", true, 4294967297, "1", ""},
    // The fields are 64-bit integers followed by exactly one blank.
    {"leading_zeros", three_vars, "# QUERN\n000000000000000000000000001 -0 3 010\n", true, 3, "010", ""},
    {"smallest_try_number", three_vars, "# QUERN\n-9223372036854775808 0 3 010\n", true, 3, "010", ""},
    {"try_number_out_of_range", three_vars, "# QUERN\n1 0 3 010\n9223372036854775808 0 7 110\n", true, 3, "010", ""},
    {"cost_beyond_64_bits", three_vars, "# QUERN\n1 0 3 010\n2 0 99999999999999999999 110\n", true, 3, "010", ""},
    {"two_blanks", three_vars, "# QUERN\n1 0 3 010\n2  0 7 110\n", true, 3, "010", ""},
    {"sign_alone", three_vars, "# QUERN\n1 0 3 010\n- 0 7 110\n", true, 3, "010", ""},
    {"no_blank_after_cost", three_vars, "# QUERN\n1 0 3 010\n2 0 7\n", true, 3, "010", ""},
    // One carriage return may end a line; anywhere else it spoils the line.
    {"carriage_return_inside", three_vars, "# QUERN\n1 0 3 010\n2 0 7 1\r10\n", true, 3, "010", ""},
    {"two_carriage_returns", three_vars, "# QUERN\n1 0 3 010\n2 0 7 110\r\r\n", true, 3, "010", ""},
    {"header_with_two_carriage_returns", three_vars, "# QUERN\r\r\n1 0 3 010\n", false, 0, "",
     "result file not used: it is not a QUERN result file"},
    {"header_longer", three_vars, "# QUERNS\n1 0 3 010\n", false, 0, "",
     "result file not used: it is not a QUERN result file"},
    {"header_without_line_feed", three_vars, "# QUERN", false, 0, "", "result file not used: it holds no result line"},
    {"only_a_line_feed", three_vars, "\n", false, 0, "", "result file not used: it is not a QUERN result file"},
    {"nul_in_values", three_vars, std::string(nul_in_values, sizeof nul_in_values - 1), true, 3, "010", ""},
    // A line far longer than the instance allows is counted, not kept.
    {"overlong_last_line", three_vars, "# QUERN\n1 0 3 010\n2 0 3 0100000000000000000000000000000000000000\n", false, 0,
     "", "result file not used: its assignment has 40 values for 3 variables"},
    {"overlong_line_then_good_one", three_vars, "# QUERN\n1 0 3 0101010101010101010101010101010101\n2 0 3 010\n", true,
     3, "010", ""},
};
// The file is read in pieces; where a piece ends must not matter.
TEST_P(ChecksResultFile, SameVerdictInPiecesOfAnySize) {
    const ResultCase& c = GetParam();
    ReadOutcome r = read_instance_text(c.instance);
    ASSERT_TRUE(r.instance) << r.error;
    // The verdict on the undivided text is the reference here; whether that verdict is right is
    // the business of AsExpected.
    StartingSolution whole = check_result_text(c.file, *r.instance);
    // Small sizes put the cuts in awkward places: size 1 splits every field and every CR LF pair,
    // and size 7 ends the first piece between "# QUERN" and its line feed.
    for (size_t piece = 1; piece <= 9; ++piece) {
        // A scanner carries its position in the text from one feed() to the next, so each piece
        // size starts with a new one. It needs the variable count up front, but the instance
        // itself only in finish(), where the verdict is given.
        ResultFileScanner scanner(r.instance->num_vars);
        // The last piece may be shorter: "# QUERN\n1 0 3 010\n" has 18 bytes and goes in as 7, 7
        // and 4 for size 7. For the empty file the loop body never runs, and finish() alone must
        // report that it is empty.
        for (size_t at = 0; at < c.file.size(); at += piece)
            scanner.feed(c.file.data() + at, std::min(piece, c.file.size() - at));
        StartingSolution s = scanner.finish(*r.instance);
        EXPECT_EQ(s.accepted, whole.accepted) << "pieces of " << piece;
        EXPECT_EQ(s.note, whole.note) << "pieces of " << piece;
        // For accepted rows the note says little, so the values are compared as well; they would
        // show a bit lost or doubled at a cut.
        EXPECT_EQ(s.values, whole.values) << "pieces of " << piece;
    }
}

// The rows are attached to the fixture and not to a single test, so this one instantiation covers
// both TEST_P bodies, including the one defined after the table.
INSTANTIATE_TEST_SUITE_P(Table, ChecksResultFile, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that cannot be opened comes back as an ordinary refusal with a note, in the same form as
// bad content, so a caller has only accepted to look at.
TEST(ReadResultFile, MissingFileIsRefusedWithANote) {
    ReadOutcome r = read_instance_text(three_vars);
    ASSERT_TRUE(r.instance);
    StartingSolution s = read_result_file("/nonexistent/quern_res_1_2", *r.instance);
    EXPECT_FALSE(s.accepted);
    EXPECT_EQ(s.note, "result file not used: cannot open it");
}

// Takes the path through a real file, which the table cases skip by passing text directly. The
// claimed cost 3 is right for 010, as only -2 3 is falsified.
TEST(ReadResultFile, ReadsAFileFromDisk) {
    ReadOutcome r = read_instance_text(three_vars);
    ASSERT_TRUE(r.instance);
    test_support::temp_dir dir;
    std::string path = dir.write("res", "# QUERN\n1 0 3 010\n");
    StartingSolution s = read_result_file(path, *r.instance);
    EXPECT_TRUE(s.accepted) << s.note;
    EXPECT_EQ(s.cost, 3);
}

}  // namespace
}  // namespace keystone
