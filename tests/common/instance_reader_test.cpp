// The shared instance reader, through a consumer that records what it is
// handed: header variants and format detection, the 2022 format and its
// equivalence with the old one, every refused input with its message,
// compressed streams made by the real tools, pipes, binary files, and stop
// requests while waiting for input.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "instance_reader.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wcnf_convert.h"

using namespace quern;

namespace {

// Records the header and the entries as one line of text.
class recording_sink final : public wcnf_sink {
public:
    // Writes the header as the text to which clause() then appends, so the two together give one
    // comparable line. The error string is left unnamed because this sink does not refuse a
    // header.
    bool begin(const wcnf_instance_header& h, std::string*) override {
        std::ostringstream o;
        // For "p cnf 3 2" followed by well-formed entries this gives "old f=4 w=cnf v=3 n=2 top=-1
        // weighted=0 |". The expected strings in the tables are compared whole, so a change to a
        // label, the order or the spacing here means changing them as well.
        o << (h.format == wcnf_format::dimacs ? "old" : "2022") << " f=" << h.fields << " w=" << h.format_word
          << " v=" << h.num_vars << " n=" << h.num_clauses << " top=" << h.top << " weighted=" << h.weighted << " |";
        text = o.str();
        return true;
    }
    // Appends one entry as a space, "h" if it is hard, the weight, a colon and the literals joined
    // by commas. A hard entry of weight 10 over 1 and 2 becomes " h10:1,2", and an empty soft
    // clause of weight 2 becomes " 2:". The hard flag is printed as handed over, not worked out
    // from the weight, so the tables check the reader's own decision.
    bool clause(int64_t weight, bool hard, const int32_t* lits, size_t count, std::string*) override {
        text += " " + std::string(hard ? "h" : "") + std::to_string(weight) + ":";
        for (size_t i = 0; i < count; ++i) text += (i ? "," : "") + std::to_string(lits[i]);
        return true;
    }
    std::string text;
};

// The per-variable and per-clause sizes stand behind the refusals for want of memory. At 104 bytes
// each, the 2000000000 variables of 2022_huge_variable come to 208 GB, and the counts of
// huge_header_counts come to about 352 GB. On a machine with more memory than that, those cases
// need not be refused.
wcnf_read_options quern_like() {
    wcnf_read_options o;
    o.bytes_per_var = 104;
    o.bytes_per_clause = 60;
    return o;
}

// What reading `bytes` gives: the recorded instance or the error message.
std::string read_text(const std::string& bytes, const wcnf_read_options& options = quern_like()) {
    recording_sink sink;
    wcnf_read_result r = read_wcnf_memory(bytes.data(), bytes.size(), sink, options);
    // On a refusal the part the sink recorded before the error is dropped and just the message
    // comes back. A recorded instance begins with "old " or "2022 ", which is how callers tell the
    // two outcomes apart.
    return r.ok() ? sink.text : r.message;
}

// One row of the accepted and refused tables. The name also becomes part of the gtest test name,
// so it must be unique within its table and hold only letters, digits and underscores.
struct read_case {
    const char* name;
    std::string text;
    std::string expected;  // the recorded instance, or the error message
};

// gtest finds this by argument-dependent lookup and uses it to print a parameter in its output.
// Without it the struct would be shown as a dump of its raw bytes.
void PrintTo(const read_case& c, std::ostream* os) { *os << c.name; }

// Both tables are instantiated on this fixture, and both TEST_P bodies below belong to it, so a
// row added to either table is run with the default options and again with the consumer on a
// second thread.
class ReaderTable : public testing::TestWithParam<read_case> {};

TEST_P(ReaderTable, ReadsAsExpected) { EXPECT_EQ(read_text(GetParam().text), GetParam().expected); }

// Options that hand every old-format entry to the consumer on a second thread.
wcnf_read_options consumer_on_second_thread() {
    wcnf_read_options o = quern_like();
    // A threshold of zero entries leaves no file too small for the second thread, so even the
    // one-entry rows of the tables go that way.
    o.consumer_thread_min_entries = 0;
    return o;
}

// The expected text is the same as in the test above, which pins down that threading changes
// neither the order of entries nor the line and entry numbers in a message.
TEST_P(ReaderTable, ReadsTheSameWithTheConsumerOnASecondThread) {
    EXPECT_EQ(read_text(GetParam().text, consumer_on_second_thread()), GetParam().expected);
}

// The rows fix how hardness is decided in the old format: an entry is hard when its weight equals
// the top weight, not when it exceeds it. With top 2, the weight 9223372036854775805 stays soft;
// with no top given, top is -1 and the weight -1 is hard. Weights are read unless the format word
// is exactly "cnf" and no top follows, so "6 1 2 0" under "CNF" is weight 6 over 1 and 2. For a
// 2022 file top is the soft sum plus one: 3 + 4 + 1 = 8.
const read_case accepted_cases[] = {
    // The old format.
    {"cnf_all_soft_weight_one", "p cnf 3 2\n1 -2 0\n2 3 0\n", "old f=4 w=cnf v=3 n=2 top=-1 weighted=0 | 1:1,-2 1:2,3"},
    {"wcnf_with_top", "p wcnf 2 2 10\n10 1 2 0\n3 -1 0\n", "old f=5 w=wcnf v=2 n=2 top=10 weighted=1 | h10:1,2 3:-1"},
    {"wcnf_without_top_minus_one_is_hard", "p wcnf 2 2\n-1 1 0\n5 2 0\n",
     "old f=4 w=wcnf v=2 n=2 top=-1 weighted=1 | h-1:1 5:2"},
    {"cnf_word_with_top_reads_weights", "p cnf 2 1 10\n10 1 2 0\n",
     "old f=5 w=cnf v=2 n=1 top=10 weighted=1 | h10:1,2"},
    {"format_word_compared_with_case", "p CNF 2 1\n6 1 2 0\n", "old f=4 w=CNF v=2 n=1 top=-1 weighted=1 | 6:1,2"},
    {"literals_handed_on_as_read", "p cnf 2 2\n2 1 2 1 0\n1 -1 0\n",
     "old f=4 w=cnf v=2 n=2 top=-1 weighted=0 | 1:2,1,2,1 1:1,-1"},
    {"preamble_of_any_text_skipped", "c comment\n\nsome text\n p cnf 9 9\n1 2 0\np cnf 2 1\n1 2 0\n",
     "old f=4 w=cnf v=2 n=1 top=-1 weighted=0 | 1:1,2"},
    {"comment_beginning_with_p_is_the_header", "pfoo bar 2 1\n7 1 0\n",
     "old f=4 w=bar v=2 n=1 top=-1 weighted=1 | 7:1"},
    {"indented_p_is_not_a_header", "c x\n  p cnf 9 9\np cnf 1 1\n1 0\n",
     "old f=4 w=cnf v=1 n=1 top=-1 weighted=0 | 1:1"},
    {"missing_counts_are_zero", "p cnf\n1 2 0\n", "old f=2 w=cnf v=0 n=0 top=-1 weighted=0 |"},
    {"crlf_line_ends", "c x\r\np wcnf 2 2 5\r\n5 1 2 0\r\n3 -1 0\r\n",
     "old f=5 w=wcnf v=2 n=2 top=5 weighted=1 | h5:1,2 3:-1"},
    {"entries_span_and_share_lines", "p cnf 3 3\n1\n2\n0 -1 0 3\n 0\n",
     "old f=4 w=cnf v=3 n=3 top=-1 weighted=0 | 1:1,2 1:-1 1:3"},
    {"comments_between_entries", "p cnf 2 2\n1 0\nc a comment 1 2 x\n  c indented\n2 0\n",
     "old f=4 w=cnf v=2 n=2 top=-1 weighted=0 | 1:1 1:2"},
    {"nothing_after_the_last_entry_is_read", "p cnf 1 1\n1 0\ngarbage x y\n",
     "old f=4 w=cnf v=1 n=1 top=-1 weighted=0 | 1:1"},
    {"soft_weights_taken_as_read", "p wcnf 1 2 9\n0 1 0\n-4 -1 0\n",
     "old f=5 w=wcnf v=1 n=2 top=9 weighted=1 | 0:1 -4:-1"},
    {"soft_magnitude_at_the_limit", "p wcnf 1 2 2\n9223372036854775805 1 0\n1 -1 0\n",
     "old f=5 w=wcnf v=1 n=2 top=2 weighted=1 | 9223372036854775805:1 1:-1"},
    // The 2022 format: the header is that of the converted file.
    {"2022_hard_and_soft", "c new\nh 1 2 0\n3 -1 0\n4 -2 0\n",
     "2022 f=5 w=wcnf v=2 n=3 top=8 weighted=1 | h8:1,2 3:-1 4:-2"},
    {"2022_first_line_soft", "5 1 0\nh -3 0\n", "2022 f=5 w=wcnf v=3 n=2 top=6 weighted=1 | 5:1 h6:-3"},
    {"2022_only_hard", "h 1 0\nh -1 2 0\n", "2022 f=5 w=wcnf v=2 n=2 top=1 weighted=1 | h1:1 h1:-1,2"},
    {"2022_empty_and_tautological_clauses", "h 0\n2 0\n3 1 -1 0\nh 2 2 0\n",
     "2022 f=5 w=wcnf v=2 n=4 top=6 weighted=1 | h6: 2: 3:1,-1 h6:2,2"},
    {"2022_entries_span_lines_and_comments_between", "h 1\n 2\nc between\n0 7 3 0 h\n-2 0\n",
     "2022 f=5 w=wcnf v=3 n=3 top=8 weighted=1 | h8:1,2 7:3 h8:-2"},
    {"2022_crlf_and_blank_lines", "c x\r\n\r\nh 1 2 0\r\n\r\n1 -1 0\r\n",
     "2022 f=5 w=wcnf v=2 n=2 top=2 weighted=1 | h2:1,2 1:-1"},
    {"2022_no_final_line_feed", "h 1 0\n2 -1 0", "2022 f=5 w=wcnf v=1 n=2 top=3 weighted=1 | h3:1 2:-1"},
    {"2022_indented_first_entry", "c x\n   h 1 0\n", "2022 f=5 w=wcnf v=1 n=1 top=1 weighted=1 | h1:1"},
    {"2022_unused_low_variables", "1 5 0\n", "2022 f=5 w=wcnf v=5 n=1 top=2 weighted=1 | 1:5"},
    {"2022_no_variables", "h 0\n", "2022 f=5 w=wcnf v=0 n=1 top=1 weighted=1 | h1:"},
    {"2022_largest_weight_sum", "9223372036854775806 1 0\nh -1 0\n",
     "2022 f=5 w=wcnf v=1 n=2 top=9223372036854775807 weighted=1 | 9223372036854775806:1 h9223372036854775807:-1"},
    {"2022_tab_after_h", "h\t1 0\n", "2022 f=5 w=wcnf v=1 n=1 top=1 weighted=1 | h1:1"},
};
// The generator names a test after its row, as in
// Accepted/ReaderTable.ReadsAsExpected/wcnf_with_top, instead of by index, so one row can be
// picked out with a filter and keeps its name when rows are added. The explicit std::string is
// there because the generator has to return that type.
INSTANTIATE_TEST_SUITE_P(Accepted, ReaderTable, testing::ValuesIn(accepted_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The soft limit counts magnitudes: 4611686018427387904 and 4611686018427387903 add up to
// 9223372036854775807, one over the limit, although the first weight is negative. Old-format
// messages say "entry 2 of 2", while 2022 messages say just "entry 2", since that format declares
// no count. Rows holding NUL bytes pass an explicit length to std::string, which would otherwise
// stop at the first NUL; the length must be kept in step with the literal, as in 10 characters of
// header line plus 5 bytes making 15.
const read_case refused_cases[] = {
    {"empty_input", "",
     "the file ends after 0 lines without a header line (a line beginning with \"p\") or a clause entry"},
    {"only_comments", "c only\nc comments\n",
     "the file ends after 2 lines without a header line (a line beginning with \"p\") or a clause entry"},
    {"preamble_text_then_no_header", "some text\nh 1 0\n",
     "the file ends after 2 lines without a header line (a line beginning with \"p\") or a clause entry"},
    {"long_line_continuation_is_no_header", "c " + std::string(10237, 'x') + "p wcnf 1 1 1\n",
     "the file ends after 1 line without a header line (a line beginning with \"p\") or a clause entry"},
    {"no_format_word", "c x\np\n", "line 2: the header line has no format word"},
    {"negative_variable_count", "p cnf -1 0\n", "line 1: the header declares a negative number of variables"},
    {"negative_clause_count", "p cnf 1 -2\n", "line 1: the header declares a negative number of clauses"},
    {"variable_count_too_big", "p cnf 2147483648 1\n", "line 1: the header's variable count is out of range"},
    {"clause_count_too_big", "p cnf 1 99999999999\n", "line 1: the header's clause count is out of range"},
    {"top_weight_too_big", "p wcnf 1 1 99999999999999999999\n", "line 1: the header's top weight is out of range"},
    {"huge_header_counts", "p cnf 2147483647 2147483647\n",
     "the header declares 2147483647 variables and 2147483647 clauses, more than this machine's memory can "
     "hold"},
    {"input_ends_between_entries", "p cnf 2 2\n1 0\n",
     "line 2 (clause entry 2 of 2): the file ends where a literal or 0 was expected"},
    {"input_ends_inside_an_entry", "p wcnf 2 1 9\n3 1 2",
     "line 2 (clause entry 1 of 1): the file ends where a literal or 0 was expected"},
    {"input_ends_before_a_weight", "p wcnf 2 2 9\n3 1 2 0\n\n\n",
     "line 4 (clause entry 2 of 2): the file ends where a clause weight was expected"},
    {"token_not_an_integer", "p cnf 2 1\n1 x2 0\n",
     "line 2 (clause entry 1 of 1): expected a literal or 0, found \"x2\", which is not a decimal integer"},
    {"fractional_weight_old_format", "p wcnf 2 1 10\n1.5 1 0\n",
     "line 2 (clause entry 1 of 1): expected a clause weight, found \"1.5\", which is not a decimal integer"},
    {"literal_above_num_vars", "p cnf 2 2\n1 0\n\n-3 0\n",
     "line 4 (clause entry 2 of 2): literal -3 names a variable above the 2 declared in the header"},
    {"weight_beyond_64_bits", "p wcnf 1 1\n99999999999999999999 1 0\n",
     "line 2 (clause entry 1 of 1): expected a clause weight, found \"99999999999999999999\", which does not "
     "fit in 64 bits"},
    {"soft_magnitudes_beyond_limit", "p wcnf 1 2 1\n-4611686018427387904 1 0\n4611686018427387903 -1 0\n",
     "line 3 (clause entry 2 of 2): the soft clause weights add up to more than 9223372036854775806, beyond "
     "64-bit arithmetic"},
    {"header_inside_entries", "p wcnf 2 2 10\n5 1 0\np wcnf 2 2 10\n",
     "line 3 (clause entry 2 of 2): expected a clause weight, found \"p\", which is not a decimal integer"},
    {"comment_word_inside_entry_is_not_a_comment", "p cnf 2 1\n1 c 0\n",
     "line 2 (clause entry 1 of 1): expected a literal or 0, found \"c\", which is not a decimal integer"},
    // The 2022 format.
    {"2022_zero_weight", "h 1 0\n0 1 0\n",
     "line 2 (clause entry 2): clause weight 0 is not a positive integer (soft weights are 1 to 2^63 - 1)"},
    {"2022_negative_weight", "-3 1 0\n",
     "line 1 (clause entry 1): clause weight -3 is not a positive integer (soft weights are 1 to 2^63 - 1)"},
    {"2022_fractional_weight", "c\n0.8 -1 -2 0\n",
     "line 2 (clause entry 1): expected \"h\" or a clause weight, found \"0.8\": a weight must be a positive "
     "decimal integer"},
    {"2022_weight_of_2_to_the_63", "9223372036854775808 1 0\n",
     "line 1 (clause entry 1): clause weight \"9223372036854775808\" does not fit in 64 bits (it must be below "
     "2^63)"},
    {"2022_soft_sum_beyond_limit", "9223372036854775806 1 0\n1 -1 0\n",
     "line 2 (clause entry 2): the soft clause weights add up to more than 9223372036854775806, beyond 64-bit "
     "arithmetic"},
    {"2022_p_line_after_entries", "h 1 0\np wcnf 1 1 1\n",
     "line 2 (clause entry 2): a \"p\" header line after clause entries; a file has either a \"p\" line before "
     "its entries (the old format) or none (the 2022 format)"},
    {"2022_line_of_another_kind", "h 1 0\nx 1 0\n",
     "line 2 (clause entry 2): expected \"h\" or a clause weight, found \"x\": a weight must be a positive "
     "decimal integer"},
    {"2022_h_glued_to_literal", "h 1 0\nh1 0\n",
     "line 2 (clause entry 2): expected \"h\" or a clause weight, found \"h1\": a weight must be a positive "
     "decimal integer"},
    {"2022_last_entry_without_zero", "h 1 0\n3 1 2\n",
     "line 2 (clause entry 2): the file ends inside a clause entry: its terminating 0 is missing"},
    {"2022_h_alone_at_end", "h 1 0\nh",
     "line 2 (clause entry 2): the file ends inside a clause entry: its terminating 0 is missing"},
    {"2022_literal_beyond_32_bits", "h 2147483648 0\n",
     "line 1 (clause entry 1): literal 2147483648 is out of range (variables go up to 2147483647)"},
    {"2022_huge_variable", "h 1 0\n1 2000000000 0\n",
     "line 2 (clause entry 2): variable 2000000000 needs more memory than this machine has for the arrays of "
     "its variables"},
    {"2022_letter_inside_entry", "h 1 a 0\n",
     "line 1 (clause entry 1): expected a literal or 0, found \"a\", which is not a decimal integer"},
    // Neither text nor a stream we read.
    {"binary_with_nul_bytes", std::string("p cnf 1 1\n\0\0\0\1\2", 15),
     "the input is not a text file (it holds NUL bytes): an instance must be DIMACS CNF/WCNF text, plain or "
     "compressed with gzip, xz, bzip2 or zstd"},
    {"zip_archive", std::string("PK\3\4\x14\0\0\0", 8),
     "the input is a zip archive, not an instance; extract the instance file from it first (gzip, xz, bzip2 and "
     "zstd files are read directly)"},
    {"seven_zip_archive", std::string("7z\xbc\xaf\x27\x1c\0\4", 8),
     "the input is a 7z archive, not an instance; extract the instance file from it first (gzip, xz, bzip2 and "
     "zstd files are read directly)"},
};
// Refused rows go through the same comparison as accepted ones, because read_text returns the
// message in place of the instance. A row wrongly accepted therefore fails by showing the recorded
// instance next to the expected message.
INSTANTIATE_TEST_SUITE_P(Refused, ReaderTable, testing::ValuesIn(refused_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ strict reading
// A file that the default reading takes in a way of its own (what QUERN
// reads, and must go on reading, byte for byte) and that strict reading
// refuses, naming the line and what was expected; and well-formed files,
// which read the same both ways.
struct strict_case {
    // Used as the gtest test name, under the same limits as in read_case: unique in the table,
    // with letters, digits and underscores only.
    const char* name;
    std::string text;
    // For the well-formed rows this equals the lenient text, which shows that strictness costs a
    // correct file nothing.
    std::string strict;   // the refusal, or the recorded instance when accepted
    // Pins the tolerant behaviour even where it looks odd, so that a change made for strict
    // reading cannot quietly alter the default one.
    std::string lenient;  // the recorded instance under the default reading
};

void PrintTo(const strict_case& c, std::ostream* os) { *os << c.name; }

// Strictness is laid over the two option sets already in use, so strict and lenient runs differ in
// this one setting and a difference in outcome can be put down to it.
wcnf_read_options strict_options(bool consumer_thread) {
    wcnf_read_options o = consumer_thread ? consumer_on_second_thread() : quern_like();
    o.strict = true;
    return o;
}

class StrictReaderTable : public testing::TestWithParam<strict_case> {};

// Four reads per row: strict and lenient, each with and without the second thread. The strict
// message names a line, so the threaded run also checks that line counting survives the handover
// between threads.
TEST_P(StrictReaderTable, RefusesWhatTheDefaultReadingTakesInItsOwnWay) {
    EXPECT_EQ(read_text(GetParam().text, strict_options(false)), GetParam().strict);
    EXPECT_EQ(read_text(GetParam().text, strict_options(true)), GetParam().strict);
    EXPECT_EQ(read_text(GetParam().text), GetParam().lenient);
    EXPECT_EQ(read_text(GetParam().text, consumer_on_second_thread()), GetParam().lenient);
}

// The instance that many strict rows give once their oddity is ignored: two soft unit clauses, 1
// and -1. It has to be defined before strict_cases, because the rows copy it during dynamic
// initialization, which runs in order of definition within a source file.
const std::string two_units_cnf = "old f=4 w=cnf v=3 n=2 top=-1 weighted=0 | 1:1 1:-1";
// The lenient column shows how loosely header fields are taken. In "pcnf 3 2" the glued word
// stands for the "p", so 3 becomes the format word, 2 the variable count, and the clause count is
// missing and zero. In "p cnf 3 2x" the digits before the letter count, giving 2. A top of "1.5"
// is read as 1, which makes both entries of weight 1 hard. A top of 5 on a cnf header turns
// weights on, so "1 0" is weight 1 with an empty clause, recorded as "1:".
const strict_case strict_cases[] = {
    // The header.
    {"header_without_counts", "p cnf\n1 0\n-1 0\n",
     "line 1: the header line ends where the variable count was expected", "old f=2 w=cnf v=0 n=0 top=-1 weighted=0 |"},
    {"header_with_one_count", "p cnf 3\n1 0\n-1 0\n",
     "line 1: the header line ends where the clause count was expected", "old f=3 w=cnf v=3 n=0 top=-1 weighted=0 |"},
    {"format_word_glued_to_p", "pcnf 3 2\n1 0\n-1 0\n",
     "line 1: expected the header line \"p cnf VARS CLAUSES\" or \"p wcnf VARS CLAUSES [TOP]\", found \"pcnf\"",
     "old f=3 w=3 v=2 n=0 top=-1 weighted=1 |"},
    {"other_format_word", "p sat 3 2\n1 0\n-1 0\n",
     "line 1: expected the format word \"cnf\" or \"wcnf\", found \"sat\"",
     "old f=4 w=sat v=3 n=2 top=-1 weighted=1 | 1: h-1:"},
    {"format_word_in_capitals", "c x\np CNF 3 2\n1 0\n-1 0\n",
     "line 2: expected the format word \"cnf\" or \"wcnf\", found \"CNF\"",
     "old f=4 w=CNF v=3 n=2 top=-1 weighted=1 | 1: h-1:"},
    {"top_weight_on_a_cnf_header", "p cnf 3 2 5\n1 0\n-1 0\n",
     "line 1: expected the end of the header line after the clause count, found \"5\" (a \"p cnf\" header has no top "
     "weight)",
     "old f=5 w=cnf v=3 n=2 top=5 weighted=1 | 1: -1:"},
    {"text_after_the_top_weight", "p wcnf 3 2 5 x\n5 1 0\n1 -1 0\n",
     "line 1: expected the end of the header line after the top weight, found \"x\"",
     "old f=5 w=wcnf v=3 n=2 top=5 weighted=1 | h5:1 1:-1"},
    {"text_after_the_counts_of_a_wcnf_header", "p wcnf 3 2 x\n5 1 0\n1 -1 0\n",
     "line 1: expected the top weight, found \"x\", which is not a decimal integer",
     "old f=4 w=wcnf v=3 n=2 top=-1 weighted=1 | 5:1 1:-1"},
    {"count_glued_to_text", "p cnf 3 2x\n1 0\n-1 0\n",
     "line 1: expected the clause count, found \"2x\", which is not a decimal integer", two_units_cnf},
    {"count_not_a_number", "p cnf three 2\n1 0\n",
     "line 1: expected the variable count, found \"three\", which is not a decimal integer",
     "old f=2 w=cnf v=0 n=0 top=-1 weighted=0 |"},
    {"fractional_top_weight", "p wcnf 3 2 1.5\n1 1 0\n1 -1 0\n",
     "line 1: expected the top weight, found \"1.5\", which is not a decimal integer",
     "old f=5 w=wcnf v=3 n=2 top=1 weighted=1 | h1:1 h1:-1"},
    // After the entries.
    {"more_entries_than_declared", "p cnf 3 2\n1 0\n-1 0\n2 0\n",
     "line 4: more clause entries than the 2 the header declares", two_units_cnf},
    {"text_after_the_last_entry_on_its_line", "p cnf 3 2\n1 0\n-1 0 x\n",
     "line 3: expected the end of the file after the 2 clause entries the header declares, found \"x\"", two_units_cnf},
    {"trailer_after_the_entries", "p cnf 3 2\n1 0\n-1 0\n%\n0\n",
     "line 4: expected the end of the file after the 2 clause entries the header declares, found \"%\"", two_units_cnf},
    {"entry_after_an_empty_instance", "p cnf 0 0\n0\n", "line 2: more clause entries than the 0 the header declares",
     "old f=4 w=cnf v=0 n=0 top=-1 weighted=0 |"},
    // Before the header: a file that is not an instance.
    {"text_before_the_header", "some text\np cnf 3 2\n1 0\n-1 0\n",
     "line 1: expected a comment line (beginning with \"c\"), the header line \"p cnf VARS CLAUSES\" or \"p wcnf VARS "
     "CLAUSES [TOP]\", or a clause entry; found \"some\"",
     two_units_cnf},
    {"a_document_with_a_line_beginning_with_p", "c Title\n\nplain words 7 here\n1 0\n",
     "line 3: expected the header line \"p cnf VARS CLAUSES\" or \"p wcnf VARS CLAUSES [TOP]\", found \"plain\"",
     "old f=3 w=words v=7 n=0 top=-1 weighted=1 |"},
    {"a_markdown_file", "# Title\n\nA line.\npretty much anything\n",
     "line 1: expected a comment line (beginning with \"c\"), the header line \"p cnf VARS CLAUSES\" or \"p wcnf VARS "
     "CLAUSES [TOP]\", or a clause entry; found \"#\"",
     "old f=2 w=much v=0 n=0 top=-1 weighted=1 |"},
    {"long_word_shown_cut", std::string(60, 'x') + "\np cnf 0 0\n",
     "line 1: expected a comment line (beginning with \"c\"), the header line \"p cnf VARS CLAUSES\" or \"p wcnf VARS "
     "CLAUSES [TOP]\", or a clause entry; found \"" +
         std::string(40, 'x') + "...\"",
     "old f=4 w=cnf v=0 n=0 top=-1 weighted=0 |"},
    {"indented_header", "c x\n  p cnf 9 9\np cnf 3 2\n1 0\n-1 0\n",
     "line 2: a header line must begin with \"p\" in its first column", two_units_cnf},
    // Well-formed files read the same both ways.
    {"blanks_tabs_and_cr_around_header_fields", "c x\n\n  c indented\np\tcnf  3 2 \t\r\n1 0\n-1 0\n", two_units_cnf,
     two_units_cnf},
    {"wcnf_with_and_without_top", "p wcnf 2 2 +9\n9 1 0\n2 -2 0\n",
     "old f=5 w=wcnf v=2 n=2 top=9 weighted=1 | h9:1 2:-2", "old f=5 w=wcnf v=2 n=2 top=9 weighted=1 | h9:1 2:-2"},
    {"wcnf_without_top", "p wcnf 2 1\n3 1 0\n", "old f=4 w=wcnf v=2 n=1 top=-1 weighted=1 | 3:1",
     "old f=4 w=wcnf v=2 n=1 top=-1 weighted=1 | 3:1"},
    {"comments_and_blank_lines_after_the_entries", "p cnf 3 2\n1 0\n-1 0\nc end\n\n  \n c x 1 2\n", two_units_cnf,
     two_units_cnf},
    {"2022_file", "c x\nh 1 0\n2 -1 0\n", "2022 f=5 w=wcnf v=1 n=2 top=3 weighted=1 | h3:1 2:-1",
     "2022 f=5 w=wcnf v=1 n=2 top=3 weighted=1 | h3:1 2:-1"},
};
// Kept as a suite of its own because its rows carry two expected texts, one for each way of
// reading, which the read_case tables have no room for.
INSTANTIATE_TEST_SUITE_P(Strict, StrictReaderTable, testing::ValuesIn(strict_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Takes the reader through three settings on one options object that is changed along the way, so
// the order of the steps matters: the refusal of non-positive weights stays on when the limit is
// raised later.
TEST(ReaderPolicy, ExactStageRefusesNonPositiveSoftWeights) {
    wcnf_read_options o = quern_like();
    o.refuse_nonpositive_soft = true;
    EXPECT_EQ(read_text("p wcnf 1 2 10\n10 1 0\n0 1 0\n", o),
              "line 3 (clause entry 2 of 2): soft clause weight 0 is not positive");
    // The weight -1 equals the absent top of -1, so the entry is hard. The rule concerns soft
    // weights only and must let it through, even though the number is negative.
    EXPECT_EQ(read_text("p wcnf 1 1\n-1 1 0\n", o), "old f=4 w=wcnf v=1 n=1 top=-1 weighted=1 | h-1:1");
    // Raises the old-format limit by one. The next file's soft weights are 9223372036854775806 and
    // 1, which add up to exactly INT64_MAX; under the default limit of 9223372036854775806 they
    // would be refused. The top of 2 equals neither weight, so both entries stay soft.
    o.max_soft_magnitude = INT64_MAX;
    EXPECT_EQ(read_text("p wcnf 1 2 2\n9223372036854775806 1 0\n1 -1 0\n", o),
              "old f=5 w=wcnf v=1 n=2 top=2 weighted=1 | 9223372036854775806:1 1:-1");
    // A 2022 file's top weight is the sum plus one: the sum stays below 2^63 - 1.
    EXPECT_EQ(read_text("9223372036854775806 1 0\n1 -1 0\n", o),
              "line 2 (clause entry 2): the soft clause weights add up to more than 9223372036854775806, beyond "
              "64-bit arithmetic");
}

TEST(ReaderPolicy, ConsumerRefusalIsReportedWithItsMessage) {
    // Accepts the header and refuses the first entry, so the only possible source of the refusal
    // is the consumer and not the parser.
    struct refusing final : wcnf_sink {
        bool begin(const wcnf_instance_header&, std::string*) override { return true; }
        bool clause(int64_t, bool, const int32_t*, size_t, std::string* why) override {
            *why = "full";
            return false;
        }
    } sink;
    const std::string text = "p cnf 1 1\n1 0\n";
    wcnf_read_result r = read_wcnf_memory(text.data(), text.size(), sink, quern_like());
    EXPECT_EQ(r.status, wcnf_read_status::refused);
    EXPECT_EQ(r.message, "full");
}

// A consumer that refuses (or throws out of memory at) entry `fail_at`,
// recording what it took.
class failing_sink final : public wcnf_sink {
public:
    // Entries are counted from 1, so a fail_at of 0 matches none and gives a sink that takes the
    // whole file.
    failing_sink(int64_t fail_at, bool throws) : fail_at_(fail_at), throws_(throws) {}
    bool begin(const wcnf_instance_header&, std::string*) override { return true; }
    bool clause(int64_t weight, bool, const int32_t* lits, size_t count, std::string* why) override {
        // The count goes up before the comparison, so the failing entry is included in taken but
        // not in sum. If entry 3 fails, taken is 3 and sum covers entries 1 and 2.
        if (++taken == fail_at_) {
            if (throws_) throw std::bad_alloc();
            *why = "refused entry " + std::to_string(taken);
            return false;
        }
        sum += weight;
        // Multiplying by the entry's number makes the sum depend on order. The one-literal entries
        // 2 and 3 give 2*1 + 3*2 = 8, but 3*1 + 2*2 = 7 when swapped. The 64-bit factor keeps the
        // product from being computed in 32 bits.
        for (size_t i = 0; i < count; ++i) sum += lits[i] * int64_t(taken);
        return true;
    }
    int64_t taken = 0;
    int64_t sum = 0;

private:
    int64_t fail_at_;
    bool throws_;
};

// With the consumer on a second thread the first failure in entry order is
// still the one reported: a refused (or throwing) entry before a malformed
// one wins, a malformed one before it wins, and the consumer never sees an
// entry past the malformed one. The file spans many of the batches that go
// from thread to thread.
TEST(ReaderPolicy, FirstFailureInEntryOrderWinsWithTheConsumerOnASecondThread) {
    const int entries = 60000;
    std::mt19937 gen(5);
    std::vector<std::string> lines;
    for (int e = 0; e < entries; ++e) {
        // Weights run from 1 to 9 and the header below declares a top of 10, so none of these
        // entries is hard.
        std::string line = std::to_string(1 + gen() % 9);
        // Counting down from a value between 0 and 11 to 0 inclusive gives 1 to 12 literals, so no
        // clause is empty. Variables stay within 1 to 300, matching the 300 in the header; a
        // larger one would be a parse error that the case did not ask for.
        for (int k = int(gen() % 12); k >= 0; --k)
            line += " " + std::to_string(int(1 + gen() % 300) * (gen() % 2 ? 1 : -1));
        lines.push_back(line + " 0\n");
    }
    // One combination of a consumer failure and a malformed line, both given as entry numbers
    // starting at 1 so that they can be compared directly.
    struct failure_case {
        int64_t consumer_fails_at;  // 0: never
        bool throws;
        int64_t malformed_at;  // 0: none
    };
    // The neighbouring pairs are the sharpest: with 30000 and 30001 the consumer's refusal comes
    // first, and with 30001 and 30000 the parse error does. The others put a failure at the first
    // or last entries, or several thousand entries apart, where the parser may have run far ahead
    // of the consumer.
    const failure_case cases[] = {{0, false, 0},         {1, false, 0},       {59999, false, 0}, {30000, false, 30001},
                                  {30001, false, 30000}, {0, false, 2},       {0, false, 60000}, {45000, true, 0},
                                  {45000, true, 50000},  {50000, true, 45000}};
    for (const failure_case& k : cases) {
        std::string text = "p wcnf 300 " + std::to_string(entries) + " 10\n";
        // The malformed entry replaces the original instead of being added, so the count still
        // matches the header's 60000. Entry e sits at index e - 1.
        for (int e = 1; e <= entries; ++e) text += e == k.malformed_at ? "3 1 x 0\n" : lines[size_t(e - 1)];
        std::string outcome[2];
        int64_t taken[2], sum[2];
        // Round 0 reads on one thread and serves as the reference for round 1. A fresh sink is
        // made for each read, as its counters would otherwise carry over.
        for (int threaded = 0; threaded < 2; ++threaded) {
            failing_sink sink(k.consumer_fails_at, k.throws);
            wcnf_read_result r =
                read_wcnf_memory(text.data(), text.size(), sink, threaded ? consumer_on_second_thread() : quern_like());
            // Status and message are joined so that one comparison covers both; a clean read gives
            // "0 ", the number of the success status and an empty message.
            outcome[threaded] = std::to_string(int(r.status)) + " " + r.message;
            taken[threaded] = sink.taken;
            sum[threaded] = sink.sum;
        }
        const std::string which = "consumer fails at " + std::to_string(k.consumer_fails_at) +
                                  (k.throws ? " (throws)" : "") + ", malformed at " + std::to_string(k.malformed_at);
        EXPECT_EQ(outcome[1], outcome[0]) << which;
        EXPECT_EQ(taken[1], taken[0]) << which;
        EXPECT_EQ(sum[1], sum[0]) << which;
        // Comparing the two runs only with each other would also pass if both failed alike. The
        // case with no failure is therefore checked against plain success.
        if (k.consumer_fails_at == 0 && k.malformed_at == 0) {
            EXPECT_EQ(outcome[0], "0 ") << which;
        }
    }
}

// A 2022 file must read exactly like its conversion to the old format.
TEST(Reader2022, ReadsLikeItsConversionOnRandomFiles) {
    // The seed is fixed, so a failing round comes up again on the next run of the same build. The
    // comparison is between two readings of the same text and does not rely on particular random
    // values.
    std::mt19937 gen(2022);
    for (int round = 0; round < 300; ++round) {
        const int vars = 1 + int(gen() % 12);
        std::string text = gen() % 2 ? "c random 2022 file\n" : "";
        const int entries = 1 + int(gen() % 10);
        for (int e = 0; e < entries; ++e) {
            text += gen() % 3 == 0 ? "h" : std::to_string(1 + gen() % 1000);
            // Lengths run from 0 to 4, so empty clauses occur, and since variables are drawn
            // independently a clause may repeat a literal or hold both signs of one.
            const int len = int(gen() % 5);
            for (int k = 0; k < len; ++k) {
                int v = 1 + int(gen() % unsigned(vars));
                // A quarter of the separators are line feeds instead of spaces, so entries run
                // over several lines, including between the weight and the first literal.
                text += (gen() % 4 == 0 ? "\n" : " ") + std::string(gen() % 2 ? "-" : "") + std::to_string(v);
            }
            text += gen() % 5 == 0 ? " 0\r\n" : " 0\n";
            if (gen() % 6 == 0) text += "c between\n";
        }
        std::string plain = read_text(text);
        std::string old = read_text(converted_to_old_format(text));
        // Checked before the prefixes are cut off: an error message on either side has no such
        // prefix, and cutting it blindly would compare meaningless remainders.
        ASSERT_EQ(plain.substr(0, 4), "2022") << text << "\n" << plain;
        ASSERT_EQ(old.substr(0, 3), "old") << converted_to_old_format(text) << "\n" << old;
        // Dropping "2022" (4 characters) and "old" (3) leaves both texts starting at " f=". What
        // is then compared includes the header fields, so the variable count, entry count and top
        // weight worked out from the 2022 file must equal those in the converted header.
        EXPECT_EQ(plain.substr(4), old.substr(3)) << text;
    }
}

// A 2022-format text is read as a 2022 file, into the same instance as its
// conversion to the old format.
void expect_read_like_its_old_format_conversion(const std::string& text) {
    const std::string plain = read_text(text);
    const std::string old = read_text(converted_to_old_format(text));
    // A failed ASSERT leaves only this helper, not the calling test, which is enough here because
    // the callers do nothing afterwards. The output is cut to 200 characters since these instances
    // run to millions.
    ASSERT_EQ(plain.substr(0, 4), "2022") << plain.substr(0, 200);
    // The strings are compared inside EXPECT_TRUE so that a mismatch reports a plain false.
    // EXPECT_EQ would print both texts in full and try to work out a difference between them.
    EXPECT_TRUE(plain.substr(4) == old.substr(3));
}

// Entries longer than the reader's storage blocks, and entries that start
// near a block's end, are handed on whole and in order.
TEST(Reader2022, LongEntriesAcrossStorageBlocks) {
    std::mt19937 gen(11);
    std::string text;
    for (int e = 0; e < 12; ++e) {
        // Tiny entries are mixed with very long ones, so that short ones land right after a long
        // one and the reverse. As 32-bit literals, 1300000 of them take 5.2 MB in a single entry.
        // The 0 adds empty clauses between the long ones.
        const int lengths[] = {1, 3, 700000, 1300000, 0, 2};
        const int n = lengths[gen() % 6];
        text += gen() % 2 ? "h" : std::to_string(1 + gen() % 9);
        for (int k = 0; k < n; ++k) text += " " + std::to_string((gen() % 2 ? -1 : 1) * int(1 + gen() % 5000));
        text += " 0\n";
    }
    expect_read_like_its_old_format_conversion(text);
}

// The storage starts with a small block and doubles: many entries of
// middling length fill every size of block in turn, and some of them move
// when they outgrow the block they started in.
TEST(Reader2022, ManyEntriesThroughGrowingBlocks) {
    std::mt19937 gen(12);
    std::string text;
    for (int e = 0; e < 1500; ++e) {
        // Between 0 and 2599 literals, about 1300 on average; over 1500 entries that is near two
        // million literals, or some 8 MB at four bytes each.
        const int n = int(gen() % 2600);
        text += gen() % 3 ? std::to_string(1 + gen() % 9) : "h";
        for (int k = 0; k < n; ++k) text += " " + std::to_string((gen() % 2 ? -1 : 1) * int(1 + gen() % 900));
        text += " 0\n";
    }
    expect_read_like_its_old_format_conversion(text);
}

// Damaged input is read or refused with one message, never anything else.
TEST(ReaderRobustness, DamagedFilesOfBothFormatsAreReadOrRefused) {
    // Two valid texts with the same clauses, one per format, each with a comment line, an empty
    // hard clause and entries of different lengths, so that a single edit can hit a different kind
    // of token.
    const std::string bases[] = {"c x\np wcnf 3 4 9\n9 1 -2 0\n4 3 0\n9 0\n2 -3 1 0\n",
                                 "c x\nh 1 -2 0\n4 3 0\nh 0\n2 -3 1 0\n"};
    const std::string alphabet = " \n\r\t-0123456789chp+x\0";
    std::mt19937 gen(7);
    for (const std::string& base : bases) {
        int accepted = 0, refused = 0;
        for (int round = 0; round < 400; ++round) {
            std::string damaged = base;
            // One to four edits per round. The loop stops once the text is empty, because the
            // position below is taken modulo the size and a modulo by zero is undefined.
            for (int e = 0, edits = 1 + int(gen() % 4); e < edits && !damaged.empty(); ++e) {
                const size_t at = gen() % damaged.size();
                const char ch = alphabet[gen() % alphabet.size()];
                switch (gen() % 3) {
                case 0: damaged[at] = ch; break;
                case 1: damaged.erase(at, 1); break;
                default: damaged.insert(at, 1, ch); break;
                }
            }
            std::string got = read_text(damaged);
            // Damaged text must give the same outcome with and without the second thread, whether
            // that is an instance or a message, so the threaded path is exercised on malformed
            // input too.
            EXPECT_EQ(read_text(damaged, consumer_on_second_thread()), got) << damaged;
            if (got.rfind("old ", 0) == 0 || got.rfind("2022 ", 0) == 0) {
                ++accepted;
            } else {
                ++refused;
                // A refusal has to stay on one line even when the offending token sits next to
                // line feeds or carriage returns put in by the edits.
                EXPECT_EQ(got.find('\n'), std::string::npos) << got;
            }
        }
        // Guards the test itself: if the edits made one outcome disappear for this base text, half
        // of the checks above would pass without having run.
        EXPECT_GT(accepted, 0);
        EXPECT_GT(refused, 0);
    }
}

// ------------------------------------------------------------ real streams
class ReaderFiles : public testing::Test {
protected:
    std::string write(const std::string& name, const std::string& bytes) { return tmp_.write(name, bytes); }
    static std::string slurp(const std::string& path) { return test_support::read_file(path); }
    // Compresses with the real command-line tool (its name and options in
    // `tool`), written beside the plain file; "" when the tool is missing.
    std::string compressed(const std::string& tool, const std::string& plain_path, const std::string& suffix) {
        // Splits on blanks: the first word is the program and the rest are its arguments. There is
        // no quoting, so an option containing a space cannot be written this way.
        std::istringstream words(tool);
        std::string program;
        words >> program;
        test_support::run_options options;
        for (std::string w; words >> w;) options.args.push_back(w);
        options.stdin_path = plain_path;
        test_support::run_result packing = test_support::run_program(program, options);
        // An empty string stands for failure, and callers that need a clear report assert that the
        // result is not empty before using it.
        if (packing.exit_code != 0) return "";
        test_support::write_file(plain_path + suffix, packing.out);
        return packing.out;
    }
    // The return value follows read_text, instance or message. The optional result hands out what
    // the text does not show, such as the status, the detected compression and the system's error
    // text.
    std::string read_path(const std::string& path, wcnf_read_result* result = nullptr) {
        recording_sink sink;
        wcnf_read_result r = read_wcnf_path(path.c_str(), sink, quern_like());
        if (result) *result = r;
        return r.ok() ? sink.text : r.message;
    }
    // Reads the bytes from a pipe that a second thread fills in pieces of
    // 997 bytes, so that reads return less than they ask for.
    static std::string read_pipe(const std::string& bytes) {
        int fds[2];
        if (pipe(fds) != 0) return "pipe failed";
        // The descriptor is captured by value, while the bytes are captured by reference; that is
        // sound because the thread is joined before this function returns. A separate thread is
        // needed since a pipe holds a limited amount, and writing a large text before reading
        // would block for good.
        std::thread writer([&bytes, fd = fds[1]] {
            for (size_t at = 0; at < bytes.size();) {
                size_t n = std::min<size_t>(997, bytes.size() - at);
                ssize_t w = ::write(fd, bytes.data() + at, n);
                if (w <= 0) break;
                at += size_t(w);
            }
            // Closing the write end is what lets the reader see the end of the input. If it stayed
            // open, a read after the last byte would wait forever.
            close(fd);
        });
        recording_sink sink;
        wcnf_read_result r = read_wcnf_descriptor(fds[0], sink, quern_like());
        writer.join();
        return r.ok() ? sink.text : r.message;
    }

    // Must stay declared before dir_, which is initialized from it; members are initialized in
    // order of declaration.
    test_support::temp_dir tmp_{"reader_test"};
    std::string dir_ = tmp_.path();
};

// Big enough to span many read blocks and decoder calls.
std::string large_instance(bool format_2022) {
    std::mt19937 gen(99);
    // The counts here are tied to the generator below: 60000 passes of the loop and variables from
    // 1 to 5000. Only the old format has this line, as a 2022 file carries no header.
    std::string text = format_2022 ? "c large\n" : "c large\np wcnf 5000 60000 1000000\n";
    for (int c = 0; c < 60000; ++c) {
        // Entries 0, 7, 14 and so on are hard, written as "h" or as the top weight 1000000. The
        // others weigh 1 to 50, so they cannot equal the top and turn hard by accident.
        text += (c % 7 == 0) ? (format_2022 ? "h" : "1000000") : std::to_string(1 + gen() % 50);
        for (int k = 0; k < 3; ++k) text += " " + std::string(gen() % 2 ? "-" : "") + std::to_string(1 + gen() % 5000);
        text += " 0\n";
    }
    return text;
}

// Ties a command line to the suffix used for its output and to the name that stream_kind_name must
// return for the detected format.
struct tool_case {
    const char* tool;
    const char* suffix;
    const char* name;  // as messages say it
};
const tool_case tools[] = {
    {"gzip -c", ".gz", "gzip"}, {"xz -c", ".xz", "xz"}, {"bzip2 -c", ".bz2", "bzip2"}, {"zstd -q -c", ".zst", "zstd"}};

TEST_F(ReaderFiles, CompressedStreamsReadLikeThePlainFile) {
    for (bool format_2022 : {false, true}) {
        const std::string plain_path = write(format_2022 ? "big2022.wcnf" : "big.wcnf", large_instance(format_2022));
        const std::string expected = read_path(plain_path);
        // Makes sure the reference is a real instance. Otherwise a plain file refused for some
        // reason could be matched by compressed files refused with the same message.
        ASSERT_EQ(expected.rfind(format_2022 ? "2022" : "old", 0), 0u) << expected.substr(0, 200);
        for (const tool_case& t : tools) {
            const std::string bytes = compressed(t.tool, plain_path, t.suffix);
            ASSERT_FALSE(bytes.empty()) << t.tool << " is not installed";
            // The name says nothing: a compressed file named .wcnf reads the same.
            const std::string disguised = write(std::string("disguised_") + t.name + ".wcnf", bytes);
            wcnf_read_result r;
            EXPECT_EQ(read_path(disguised, &r), expected) << t.name;
            // Checks that the reader recognised the format from the content, which the .wcnf name
            // does not give away.
            EXPECT_STREQ(stream_kind_name(r.compression), t.name);
        }
    }
}

TEST_F(ReaderFiles, TruncatedOrCorruptCompressedStreamsAreErrors) {
    const std::string plain_path = write("t.wcnf", large_instance(false));
    for (const tool_case& t : tools) {
        const std::string bytes = compressed(t.tool, plain_path, t.suffix);
        ASSERT_FALSE(bytes.empty()) << t.tool << " is not installed";
        // Cut in the data, in the checksum trailer, and in the first header.
        for (size_t keep : {bytes.size() / 2, bytes.size() - 1, size_t(8)}) {
            const std::string cut = write(std::string("cut_") + t.name, bytes.substr(0, keep));
            const std::string got = read_path(cut);
            // Either wording is accepted because where the cut falls decides whether a decoder
            // runs out of data or finds something inconsistent first. The three cuts leave half
            // the stream, all but its last byte, and its first 8 bytes.
            EXPECT_TRUE(got.find("data ends early") != std::string::npos || got.find("corrupt") != std::string::npos)
                << t.name << " cut to " << keep << ": " << got.substr(0, 200);
        }
        // Damage may decode to text that the parser refuses first; either
        // way the file is refused.
        std::string damaged = bytes;
        // Flips bits in 64 bytes starting a third of the way in. XOR with a nonzero value is
        // certain to change a byte, and the length stays the same, so this is damage without
        // truncation.
        for (size_t i = damaged.size() / 3; i < damaged.size() / 3 + 64; ++i) damaged[i] = char(damaged[i] ^ 0x5a);
        const std::string bad = write(std::string("bad_") + t.name, damaged);
        wcnf_read_result r;
        const std::string got = read_path(bad, &r);
        EXPECT_FALSE(r.ok()) << t.name << ": " << got.substr(0, 200);
    }
}

TEST_F(ReaderFiles, ConcatenatedStreamsReadAsOne) {
    // The header promises 3 entries but the first piece holds one, so a reader that stopped at the
    // end of the first compressed stream would report missing input instead of giving the
    // instance.
    const std::string head = "p cnf 3 3\n1 2 0\n", tail = "-1 3 0\n2 -3 0\n";
    const std::string a = write("a.cnf", head), b = write("b.cnf", tail);
    for (const tool_case& t : tools) {
        const std::string joined = compressed(t.tool, a, t.suffix) + compressed(t.tool, b, t.suffix);
        EXPECT_EQ(read_path(write(std::string("joined_") + t.name, joined)),
                  "old f=4 w=cnf v=3 n=3 top=-1 weighted=0 | 1:1,2 1:-1,3 1:2,-3")
            << t.name;
    }
}

#if !defined(__SANITIZE_ADDRESS__)
// Reads path with the address space limited to what is mapped now and 12 MB
// more, then exits: 0 when the read was refused for want of memory, 1 when
// it succeeded, 2 on another error, 3 when no limit could be set.
[[noreturn]] void read_with_little_memory(const std::string& path) {
    long long mapped_kb = 0;
    std::ifstream status("/proc/self/status");
    // Looks for the VmSize line, which gives the mapped address space in kB. The number starts
    // after the 7 characters of "VmSize:", and atoll skips the blanks before it. If the line is
    // not found the value stays 0 and the function leaves with 3.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) mapped_kb = std::atoll(line.c_str() + 7);
    // Kilobytes are turned into bytes and 12 * 2^20 = 12582912 bytes are added. The margin is
    // measured from what is already mapped, because a fixed limit could lie below the size of the
    // process itself and make the outcome depend on the build.
    const rlim_t bytes = rlim_t(mapped_kb) * 1024 + (rlim_t(12) << 20);
    rlimit limit{bytes, bytes};
    if (mapped_kb <= 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    recording_sink sink;
    wcnf_read_result r = read_wcnf_path(path.c_str(), sink, quern_like());
    // Status and message are both required, so a refusal for being too large that came from
    // another check, such as the one on variable count, does not pass for this one.
    const bool refused =
        r.status == wcnf_read_status::too_large && r.message == "not enough memory to read the instance";
    // Uses _exit so that no exit handlers or static destructors run in a process that has almost
    // no address space left.
    _exit(refused ? 0 : r.ok() ? 1 : 2);
}
#endif

// A 2022 file is held in memory until its end: when memory runs out on the
// way, the read is refused with its message, neither a crash nor an abort.
// The read runs in a fresh process (a death test in the "threadsafe" style
// starts the test binary anew) whose address space is limited; the limit
// cannot work under AddressSanitizer, which reserves a huge address space.
TEST_F(ReaderFiles, RunningOutOfMemoryIsARefusal) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
#else
    // 1000 entries of 5000 literals make 5000000 literals, which at four bytes each take 20 MB,
    // well above the 12 MB margin. Only variables 1 and 2 occur, so it is the stored literals that
    // use up the memory and not the variable count.
    std::string text;
    for (int e = 0; e < 1000; ++e) {
        text += e % 2 ? "h" : "3";
        for (int k = 0; k < 5000; ++k) text += k % 2 ? " 1" : " -2";
        text += " 0\n";
    }
    const std::string path = dir_ + "/large_2022.wcnf";  // 10 MB of text, 20 MB held
    test_support::write_file(path, text);
    // In this style the child runs this test again from its start up to EXPECT_EXIT, so it writes
    // the large file for itself before the limit is set. gtest restores its flags when the test
    // ends, so later tests keep their own style.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(read_with_little_memory(path), testing::ExitedWithCode(0), "")
        << "exit 1: read whole, 2: another error, 3: no limit set";
#endif
}

TEST_F(ReaderFiles, MissingFileIsCannotOpen) {
    wcnf_read_result r;
    // The returned text is ignored; what matters is that the failure to open has a status of its
    // own, with the system's reason kept apart from the message.
    read_path(dir_ + "/missing.wcnf", &r);
    EXPECT_EQ(r.status, wcnf_read_status::cannot_open);
    EXPECT_EQ(r.os_error, "No such file or directory");
}

// A pipe delivers in small pieces and cannot seek; compressed data too.
// A comment line and a clause each far longer than the first read buffer.
std::string long_lines_instance() {
    std::string text = "c " + std::string(300000, 'x') + "\nh";
    // Multiples of three are negated, giving "h 1 2 -3 4 5 -6" and so on up to 40000, all in one
    // clause on one line.
    for (int k = 1; k <= 40000; ++k) text += " " + std::string(k % 3 ? "" : "-") + std::to_string(k);
    return text + " 0\n5 -7 0\nc " + std::string(70000, 'y') + "\n3 7 0\n";
}

TEST_F(ReaderFiles, PipesDeliverTheSameInstance) {
    const std::string text = large_instance(true);
    const std::string plain_path = write("p.wcnf", text);
    const std::string expected = read_path(plain_path);
    ASSERT_EQ(expected.rfind("2022", 0), 0u) << expected.substr(0, 200);
    EXPECT_EQ(read_pipe(text), expected);
    // The compressed bytes also arrive in pieces of 997, so the format has to be recognised and
    // the stream decoded without seeking back.
    EXPECT_EQ(read_pipe(compressed("xz -c", plain_path, ".xz")), expected);
    // Lines far longer than the first read buffer cross many short reads.
    const std::string long_text = long_lines_instance();
    // The file reading serves as the reference, and the check on the next line makes sure that it
    // is an instance and not an error that the pipe could merely repeat.
    const std::string long_expected = read_path(write("long.wcnf", long_text));
    ASSERT_EQ(long_expected.rfind("2022", 0), 0u) << long_expected.substr(0, 200);
    EXPECT_EQ(read_pipe(long_text), long_expected);
}

// A FIFO without a writer blocks open() and then read(): a stop request
// ends the wait, whichever of the two it is in.
TEST_F(ReaderFiles, StopRequestEndsAWaitForInput) {
    // It is static because the handler is a lambda without captures and could not reach an
    // automatic variable. The type volatile sig_atomic_t is the one a signal handler may portably
    // write.
    static volatile std::sig_atomic_t stop = 0;
    struct sigaction sa {};
    sa.sa_handler = [](int) { stop = 1; };
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: the blocked call returns
    struct sigaction old {};
    // The handler must be in place before a signal is sent, since the default action of SIGUSR1
    // ends the process. The former action is kept in old and put back at the end of the test.
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);

    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (bool with_writer : {false, true}) {
        // Cleared for each round, because the first round leaves it at 1 and the second read would
        // then find a stop already requested.
        stop = 0;
        int writer_fd = -1;
        std::thread opener;
        if (with_writer) {  // a writer that never writes: the reader waits in read()
            // Opening a FIFO for writing blocks until a reader opens it, so this needs its own
            // thread; the two opens release each other, and the reader goes on to wait for data
            // that does not come.
            opener = std::thread([&] { writer_fd = ::open(fifo.c_str(), O_WRONLY); });
        }
        // Taken here, on the thread that will do the reading, and passed by value. The signal has
        // to be aimed at this thread, as one sent to the process could be delivered to another
        // thread and leave the blocked call undisturbed.
        const pthread_t reader_thread = pthread_self();
        std::thread signaller([reader_thread] {
            // Gives the reader time to open the FIFO and settle into its wait before the signal
            // comes.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            pthread_kill(reader_thread, SIGUSR1);
        });
        wcnf_read_options o = quern_like();
        o.stop_flag = &stop;
        recording_sink sink;
        const auto t0 = std::chrono::steady_clock::now();
        wcnf_read_result r = read_wcnf_path(fifo.c_str(), sink, o);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        signaller.join();
        // Joining comes before writer_fd is looked at, since the opener thread writes it and the
        // join makes that value visible here. The descriptor stays open until the read is over,
        // because closing it earlier would end the input and the reader would not be waiting.
        if (opener.joinable()) opener.join();
        if (writer_fd >= 0) close(writer_fd);
        EXPECT_EQ(r.status, wcnf_read_status::stopped) << r.message;
        // The signal comes after 0.2 seconds, so the bound leaves ample room on a slow machine
        // while still showing that the reader returned because of the request.
        EXPECT_LT(seconds, 2.0);
    }
    sigaction(SIGUSR1, &old, nullptr);
}

}  // namespace
