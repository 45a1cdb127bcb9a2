// Reading instances: what the formula becomes (hard/soft split, merged and
// dropped literals, empty clauses) and every way the input can be refused.
#include <gtest/gtest.h>

#include <sstream>

#include "instance.h"

namespace keystone {
namespace {

// A compact picture of an instance: "v=N h=[..] s=[w:..] f=FIXED e=EMPTYHARD t=TOTAL".
std::string describe(const Instance& inst) {
    // Literals are joined by single spaces and clauses by "|", in the order the reader stored
    // them, so a case fails on a changed order as well as on changed content.
    std::ostringstream o;
    auto clause = [&o](const Clause& c) {
        for (size_t i = 0; i < c.size(); ++i) o << (i ? " " : "") << c[i];
    };
    o << "v=" << inst.num_vars << " h=[";
    for (size_t i = 0; i < inst.hard.size(); ++i) {
        o << (i ? "|" : "");
        clause(inst.hard[i]);
    }
    o << "] s=[";
    for (size_t i = 0; i < inst.soft.size(); ++i) {
        o << (i ? "|" : "") << inst.soft[i].weight << ":";
        clause(inst.soft[i].lits);
    }
    // The total includes the fixed cost and dropped clauses. In the case
    // empty_soft_clause_is_fixed_cost the empty clauses of weight 4 and 2 give f=6, and the
    // remaining clause of weight 1 brings t to 7.
    o << "] f=" << inst.fixed_cost << " e=" << inst.has_empty_hard << " t=" << inst.total_soft_weight;
    return o.str();
}

// One row serves both tables. A picture starts with "v=" and a refusal with "error:", so neither
// can pass for the other. The name becomes part of a test name, so it may hold only letters,
// digits and underscores and must be unique within its table.
struct ReadCase {
    const char* name;
    const char* text;
    const char* expected;  // describe() of the instance, or the error text
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// Carries the row and no state of its own; both tables below are instantiated on it, so a new case
// needs only a new row.
class ReadsInstance : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadsInstance, AsExpected) {
    const ReadCase& c = GetParam();
    ReadOutcome r = read_instance_text(c.text);
    // Both outcomes are folded into one string. If an input that should be refused is accepted,
    // the failure message shows the instance that was read instead of a bare true/false mismatch.
    std::string got = r.instance ? describe(*r.instance) : r.error;
    EXPECT_EQ(got, c.expected);
}

// In tautologies_dropped_weight_still_counted the top weight is 9: the soft clause 1 -1 of weight
// 4 and the hard clause 2 -2 1 both vanish, yet t is 4 + 5 = 9. In format_2022_like_its_conversion
// the hard clause 2 2 -2 vanishes, the empty clause gives f=4, and t is 3 + 4 + 2 = 9.
const ReadCase accepted[] = {
    {"unweighted_cnf_all_soft_weight_one", "p cnf 3 2\n1 -2 0\n2 3 0\n", "v=3 h=[] s=[1:1 -2|1:2 3] f=0 e=0 t=2"},
    {"wcnf_without_top_weight_minus_one_is_hard", "p wcnf 2 3\n3 1 0\n-1 -1 2 0\n5 -2 0\n",
     "v=2 h=[-1 2] s=[3:1|5:-2] f=0 e=0 t=8"},
    {"top_weight_equal_is_hard_above_is_soft", "p wcnf 2 3 10\n10 1 2 0\n11 -1 0\n4 -2 0\n",
     "v=2 h=[1 2] s=[11:-1|4:-2] f=0 e=0 t=15"},
    {"repeated_literals_merged_in_first_order", "p cnf 2 1\n2 1 2 1 0\n", "v=2 h=[] s=[1:2 1] f=0 e=0 t=1"},
    {"tautologies_dropped_weight_still_counted", "p wcnf 2 3 9\n4 1 -1 0\n9 2 -2 1 0\n5 2 0\n",
     "v=2 h=[] s=[5:2] f=0 e=0 t=9"},
    {"empty_soft_clause_is_fixed_cost", "p wcnf 1 3 9\n4 0\n2 0\n1 1 0\n", "v=1 h=[] s=[1:1] f=6 e=0 t=7"},
    {"empty_hard_clause_recorded", "p wcnf 1 2 9\n9 0\n1 1 0\n", "v=1 h=[] s=[1:1] f=0 e=1 t=1"},
    {"crlf_line_ends", "c x\r\np wcnf 2 2 5\r\n5 1 2 0\r\n3 -1 0\r\n", "v=2 h=[1 2] s=[3:-1] f=0 e=0 t=3"},
    {"entries_span_lines_and_share_lines", "p cnf 3 3\n1\n2\n0 -1 0 3\n 0\n",
     "v=3 h=[] s=[1:1 2|1:-1|1:3] f=0 e=0 t=3"},
    {"comment_lines_between_entries", "p cnf 2 2\n1 0\nc a comment 1 2 x\n2 0\n", "v=2 h=[] s=[1:1|1:2] f=0 e=0 t=2"},
    {"comments_and_blank_lines_around_the_entries", "c x\n\np cnf 1 1 \n1 0\n\nc end 1 0\n",
     "v=1 h=[] s=[1:1] f=0 e=0 t=1"},
    {"huge_weights", "p wcnf 1 2 -5\n1099511627776 1 0\n4611686018427387904 -1 0\n",
     "v=1 h=[] s=[1099511627776:1|4611686018427387904:-1] f=0 e=0 t=4611687117939015680"},
    {"format_2022_like_its_conversion", "c x\nh 1 2 0\n3 -1 0\nh 2 2 -2 0\n4 0\n2 1 1 0\n",
     "v=2 h=[1 2] s=[3:-1|2:1] f=4 e=0 t=9"},
    {"soft_sum_exactly_int64_max", "p wcnf 1 2 2\n9223372036854775806 1 0\n1 -1 0\n",
     "v=1 h=[] s=[9223372036854775806:1|1:-1] f=0 e=0 t=9223372036854775807"},
};
// The lambda turns the name field into the test's suffix; without it GoogleTest would number the
// cases, and adding a row in the middle would rename those after it.
INSTANTIATE_TEST_SUITE_P(Accepted, ReadsInstance, ::testing::ValuesIn(accepted),
                         [](const auto& info) { return std::string(info.param.name); });

// The format's own refusals are tested once, with the shared reader; these
// are keystone's policy: the reading is strict (a file that the lenient
// reading would take its own way is refused), soft weights must be
// positive, and their sum must fit in 64 bits.
const ReadCase refused[] = {
    {"preamble_text_before_the_header", "c comment\n\nsome text\np cnf 2 1\n1 2 0\n",
     "error: line 3: expected a comment line (beginning with \"c\"), the header line \"p cnf VARS CLAUSES\" or \"p "
     "wcnf VARS CLAUSES [TOP]\", or a clause entry; found \"some\""},
    {"indented_header", "c comment\n p cnf 9 9\np cnf 2 1\n1 2 0\n",
     "error: line 2: a header line must begin with \"p\" in its first column"},
    {"line_starting_with_p_that_is_no_header", "pfoo bar 2 1\n7 1 0\n",
     "error: line 1: expected the header line \"p cnf VARS CLAUSES\" or \"p wcnf VARS CLAUSES [TOP]\", found "
     "\"pfoo\""},
    {"cnf_header_with_a_top_weight", "p cnf 2 2 10\n10 1 2 0\n3 -1 0\n",
     "error: line 1: expected the end of the header line after the clause count, found \"10\" (a \"p cnf\" header "
     "has no top weight)"},
    {"format_word_in_capitals", "p CNF 2 1\n6 1 2 0\n",
     "error: line 1: expected the format word \"cnf\" or \"wcnf\", found \"CNF\""},
    {"text_after_the_last_entry", "p cnf 1 1\n1 0\ngarbage x y\n",
     "error: line 3: expected the end of the file after the 1 clause entry the header declares, found \"garbage\""},
    {"more_entries_than_declared", "p cnf 3 2\n1 0\n2 0\n-1 0\n",
     "error: line 4: more clause entries than the 2 the header declares"},
    {"header_without_counts", "p cnf\n1 2 0\n",
     "error: line 1: the header line ends where the variable count was expected"},
    {"header_without_clause_count", "p wcnf 3\n",
     "error: line 1: the header line ends where the clause count was expected"},
    {"zero_soft_weight", "p wcnf 1 2 10\n10 1 0\n0 1 0\n",
     "error: line 3 (clause entry 2 of 2): soft clause weight 0 is not positive"},
    {"negative_soft_weight", "p wcnf 1 1 10\n-3 1 0\n",
     "error: line 2 (clause entry 1 of 1): soft clause weight -3 is not positive"},
    {"negative_weight_without_top_other_than_minus_one", "p wcnf 1 1\n-2 1 0\n",
     "error: line 2 (clause entry 1 of 1): soft clause weight -2 is not positive"},
    {"soft_sum_overflows", "p wcnf 1 2 2\n9223372036854775807 1 0\n1 1 0\n",
     "error: line 3 (clause entry 2 of 2): the soft clause weights add up to more than 9223372036854775807, beyond "
     "64-bit arithmetic"},
    {"header_counts_beyond_memory", "p wcnf 2147483647 2147483647 1\n",
     "error: the header declares 2147483647 variables and 2147483647 clauses, more than this machine's memory can "
     "hold"},
    {"2022_fractional_weight", "h 1 2 0\n1.75 1 0\n",
     "error: line 2 (clause entry 2): expected \"h\" or a clause weight, found \"1.75\": a weight must be a positive "
     "decimal integer"},
};
INSTANTIATE_TEST_SUITE_P(Refused, ReadsInstance, ::testing::ValuesIn(refused),
                         [](const auto& info) { return std::string(info.param.name); });

// The tail of the message is the system's own text for a missing file, so the expected string
// depends on the platform's wording as well as on the reader.
TEST(ReadInstanceFile, UnopenableFileIsReportedWithItsPath) {
    ReadOutcome r = read_instance_file("/nonexistent/dir/instance.wcnf");
    EXPECT_FALSE(r.instance);
    EXPECT_EQ(r.error,
              "error: cannot open the instance file \"/nonexistent/dir/instance.wcnf\": No such file or directory");
    // Shown whole, however long, with bytes that are not printable ASCII as '?'.
    const std::string path = "/nonexistent/" + std::string(60, 'd') + "/in\tst\xc3\xa9.wcnf";
    r = read_instance_file(path);
    // The replacement goes byte by byte: the tab gives one '?', and the two bytes c3 a9, a single
    // accented letter in UTF-8, give two.
    EXPECT_EQ(r.error, "error: cannot open the instance file \"/nonexistent/" + std::string(60, 'd') +
                           "/in?st??.wcnf\": No such file or directory");
}

// Assignments are indexed by variable number, so slot 0 is padding and {0, 0, 1, 1} means x2 and
// x3 true. The empty soft clause of weight 2 is paid in every feasible row.
TEST(InstanceCost, CountsFalsifiedSoftWeightAndRejectsHardViolations) {
    ReadOutcome r = read_instance_text("p wcnf 3 4 100\n100 1 2 0\n7 -1 0\n5 -2 3 0\n2 0\n");
    ASSERT_TRUE(r.instance);
    const Instance& inst = *r.instance;
    EXPECT_EQ(inst.cost_of({0, 0, 0, 0}), std::nullopt);  // hard 1 2 falsified
    EXPECT_EQ(inst.cost_of({0, 0, 1, 1}), Weight(2));     // only the empty soft clause
    // x2 true with x3 false falsifies -2 3, which adds 5 to the fixed 2.
    EXPECT_EQ(inst.cost_of({0, 0, 1, 0}), Weight(5 + 2));
    EXPECT_EQ(inst.cost_of({0, 1, 0, 0}), Weight(7 + 2));
    // With x1 and x2 both true and x3 false, both soft clauses fail: 7 + 5 + 2 = 14.
    EXPECT_EQ(inst.cost_of({0, 1, 1, 0}), Weight(7 + 5 + 2));
}

}  // namespace
}  // namespace keystone
