// The formula store and the instance reader: clause, occurrence and
// neighbour lists with their terminators, header variants and problem
// kinds, the handling of repeated literals and tautologies, the weights,
// and every kind of rejected input with its message.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <random>

#include <string>
#include <utility>
#include <vector>

#include "random_source.h"
#include "state.h"
#include "state_checker.h"
#include "test_support.h"

using namespace quern;

namespace {

// Checks the instance reader by loading small DIMACS-style texts and looking at the global formula
// arrays and counters they leave. A text goes through load_instance() where it must be accepted,
// or through read_instance_text() where the printed output or a refusal matters, and the helpers
// below turn the packed arrays into plain vectors to compare. Because the store is global, a test
// that loads again after an accepted instance first calls free_memory(), while after a refusal the
// next load follows directly. Two tables drive the parameterized tests, one of accepted headers
// and weights and one of refused input. The last test damages entries at random and also runs
// init() and the state checker on what was accepted.
class ReaderTest : public testing::Test {};

// (variable, sense) pairs of clause c, read up to its terminator.
std::vector<std::pair<int, int>> clause_literals(int c) {
    std::vector<std::pair<int, int>> out;
    for (int j = 0; j < clause_lit_count[c]; ++j)
        out.emplace_back(lit_var(clause_lit[c][j]), lit_sense(clause_lit[c][j]));
    // The slot after the last literal must exist and hold 0, which no literal can equal because
    // variables are numbered from 1. A mismatch is reported, but the pairs are still returned to
    // the caller.
    EXPECT_EQ(clause_lit[c][clause_lit_count[c]], 0u) << "clause " << c;
    return out;
}

// (clause, sense) pairs of the occurrences of v.
std::vector<std::pair<int, int>> occurrences(int v) {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < var_lit_count[v]; ++i) out.emplace_back(occ_clause(var_lit[v][i]), occ_sense(var_lit[v][i]));
    // Clause indices start at 0, so these lists close with a mark of their own, occ_end.
    EXPECT_EQ(var_lit[v][var_lit_count[v]], occ_end) << "variable " << v;
    return out;
}

// Copies the neighbours in stored order, without the closing 0, so the comparisons below pin the
// order as well as the set.
std::vector<int> neighbors(int v) {
    std::vector<int> out(var_neighbor[v], var_neighbor[v] + var_neighbor_count[v]);
    EXPECT_EQ(var_neighbor[v][var_neighbor_count[v]], 0) << "variable " << v;
    return out;
}

using lits = std::vector<std::pair<int, int>>;
using ints = std::vector<int>;

TEST_F(ReaderTest, StoreExampleListsInOrderWithTerminators) {
    ASSERT_TRUE(load_instance("p cnf 4 3\n1 -2 3 0\n-4 1 0\n2 4 0\n"));
    ASSERT_EQ(num_vars, 4);
    ASSERT_EQ(num_clauses, 3);
    EXPECT_EQ(clause_literals(0), (lits{{1, 1}, {2, 0}, {3, 1}}));
    EXPECT_EQ(clause_literals(1), (lits{{4, 0}, {1, 1}}));
    EXPECT_EQ(clause_literals(2), (lits{{2, 1}, {4, 1}}));

    EXPECT_EQ(occurrences(1), (lits{{0, 1}, {1, 1}}));
    EXPECT_EQ(occurrences(2), (lits{{0, 0}, {2, 1}}));
    EXPECT_EQ(occurrences(3), (lits{{0, 1}}));
    EXPECT_EQ(occurrences(4), (lits{{1, 0}, {2, 1}}));

    // Neighbours come in the order they are first met, going through the variable's clauses: for
    // variable 1, clause 0 gives 2 and 3, then clause 1 gives 4.
    EXPECT_EQ(neighbors(1), (ints{2, 3, 4}));
    EXPECT_EQ(neighbors(2), (ints{1, 3, 4}));
    EXPECT_EQ(neighbors(3), (ints{1, 2}));
    EXPECT_EQ(neighbors(4), (ints{1, 2}));
    // The marks must all be back at 0 once the lists are built.
    for (int v = 1; v <= num_vars; ++v) EXPECT_EQ(neighbor_flag[v], 0);
}

// The packed literals keep variable, clause and sense apart over the whole
// range of indices the reader admits (below 2^31), and no occurrence can be
// taken for the terminator.
TEST(PackedLiteralTest, RoundTripsAtTheEndsOfTheRange) {
    // 2^30 is the first number that needs a 31st bit. With the sense added, the numbers from there
    // up to INT32_MAX need all 32 bits, so a signed shift or a lost top bit would show here.
    const int numbers[] = {0, 1, 2, (1 << 30) - 1, 1 << 30, INT32_MAX - 1, INT32_MAX};
    for (int n : numbers) {
        for (int sense = 0; sense <= 1; ++sense) {
            EXPECT_EQ(lit_var(pack_lit(n, sense)), n);
            EXPECT_EQ(lit_sense(pack_lit(n, sense)), sense);
            EXPECT_EQ(occ_clause(pack_occ(n, sense)), n);
            EXPECT_EQ(occ_sense(pack_occ(n, sense)), sense);
            // A clause index is below the clause count, itself at most INT32_MAX, so INT32_MAX is
            // never an index and may share its code with the terminator.
            if (n < INT32_MAX) {
                EXPECT_NE(pack_occ(n, sense), occ_end) << "clause " << n;
            }
            // Variable 0 does not exist, which leaves the code 0 free to end a clause. Both senses
            // of each real variable must stay clear of it.
            if (n > 0) {
                EXPECT_NE(pack_lit(n, sense), 0u) << "variable " << n;
            }
        }
    }
}

TEST_F(ReaderTest, EmptyClauseUnitClauseAndUnusedVariable) {
    // The first entry has a weight and no literals. It is kept as clause 0, and it is hard because
    // its weight equals the top, 10.
    ASSERT_TRUE(load_instance("p wcnf 4 3 10\n10 0\n5 2 0\n3 1 3 0\n"));
    ASSERT_EQ(num_clauses, 3);
    EXPECT_EQ(clause_lit_count[0], 0);
    EXPECT_TRUE(clause_literals(0).empty());
    EXPECT_EQ(is_hard_clause[0], 1);
    EXPECT_EQ(clause_literals(1), (lits{{2, 1}}));
    EXPECT_EQ(occurrences(2), (lits{{1, 1}}));
    EXPECT_TRUE(neighbors(2).empty()) << "a unit clause gives no neighbour";
    EXPECT_EQ(neighbors(1), (ints{3}));
    EXPECT_EQ(neighbors(3), (ints{1}));
    // Variable 4 occurs in no clause, yet it still needs lists that can be read: count 0 with the
    // terminator in the first slot.
    EXPECT_EQ(var_lit_count[4], 0);
    EXPECT_TRUE(occurrences(4).empty());
    EXPECT_EQ(var_neighbor_count[4], 0);
    EXPECT_TRUE(neighbors(4).empty());
    // The soft weights 5 and 3 differ, hence kind 4.
    EXPECT_EQ(probtype, 4);
}

TEST_F(ReaderTest, VariablesSharingSeveralClausesListEachOtherOnce) {
    ASSERT_TRUE(load_instance("p cnf 3 3\n1 2 0\n2 1 3 0\n-1 -2 0\n"));
    EXPECT_EQ(neighbors(1), (ints{2, 3}));
    EXPECT_EQ(neighbors(2), (ints{1, 3}));
    // The order is that of the literals in "2 1 3", not ascending. The other two clauses hold only
    // variables 1 and 2, so they add nothing here, and they do not make 1 and 2 list each other
    // again.
    EXPECT_EQ(neighbors(3), (ints{2, 1}));
}

TEST_F(ReaderTest, NoVariablesNoClauses) {
    ASSERT_TRUE(load_instance("p cnf 0 0\n"));
    EXPECT_EQ(num_vars, 0);
    EXPECT_EQ(num_clauses, 0);
    EXPECT_EQ(probtype, 2);
    EXPECT_EQ(total_soft_weight, 0);
    // With no soft clause the total is 0, and the starting value is one more than that.
    EXPECT_EQ(opt_unsat_weight, 1);
}

// Header forms and the values they leave.
struct header_case {
    const char* name;
    const char* text;
    // The clause count is the number kept, which can be below the one in the header: tautologies
    // are dropped, and a header cut short may leave the count at 0.
    int vars, clauses, probtype, weighted;
    // A header without a top weight leaves -1 here.
    long long top, total_soft;
    // One element for each kept clause, in index order, as is the hard flag below.
    std::vector<long long> weights;
    std::vector<int> hard;
};

// GoogleTest finds this by argument type, so it has to stay in the namespace of header_case.
// Failures then show the case name instead of the bytes of the struct.
void PrintTo(const header_case& k, std::ostream* os) { *os << k.name; }

class HeaderTest : public testing::TestWithParam<header_case> {};

TEST_P(HeaderTest, ReadsCountsKindAndWeights) {
    const header_case& k = GetParam();
    ASSERT_TRUE(load_instance(k.text));
    EXPECT_EQ(num_vars, k.vars);
    EXPECT_EQ(num_clauses, k.clauses);
    EXPECT_EQ(probtype, k.probtype);
    EXPECT_EQ(problem_weighted, k.weighted);
    EXPECT_EQ(top_clause_weight, k.top);
    // Dropped tautologies still count here. In the first case three entries weigh 1 each, so the
    // total is 3 although only two clauses remain.
    EXPECT_EQ(total_soft_weight, k.total_soft);
    // One above the sum of the soft weights, a cost no assignment can reach when the weights are
    // not negative. The sum must leave room for this step: 2^63 - 2 is accepted in the table
    // below, while 2^63 - 1 is among the refused inputs.
    EXPECT_EQ(opt_unsat_weight, k.total_soft + 1);
    EXPECT_EQ(best_soln_feasible, 0);
    // Must stop the test on a mismatch, since the loop indexes both expected vectors by clause
    // number.
    ASSERT_EQ(size_t(num_clauses), k.weights.size());
    for (int c = 0; c < num_clauses; ++c) {
        EXPECT_EQ(org_clause_weight[c], k.weights[c]) << "clause " << c;
        EXPECT_EQ(is_hard_clause[c], k.hard[c]) << "clause " << c;
    }
}

// Without a top weight the kind is 2 for the exact word "cnf" and 1 for another word; with one it
// is 3 or 4, and weights are read even under "cnf". A clause is hard when its weight equals the
// top, so -1 marks a hard clause where the top is missing, and a weight above the top is soft. In
// "pcnf 2 1" the first word is "pcnf" and the format word is "2", so 1 becomes the variable count,
// no clause count follows and the kind is 1.
const header_case header_cases[] = {
    {"CnfTwoCountsIsUnweighted", "p cnf 3 3\n1 2 0\n1 -1 0\n-3 0\n", 3, 2, 2, 0, -1, 3, {1, 1}, {0, 0}},
    {"WcnfTwoCountsIsWeightedWithoutTop", "p wcnf 3 2\n4 1 0\n7 -1 2 0\n", 3, 2, 1, 1, -1, 11, {4, 7}, {0, 0}},
    {"MinusOneWithoutTopIsHard", "p wcnf 3 2\n4 1 0\n-1 -1 2 0\n", 3, 2, 1, 1, -1, 4, {4, -1}, {0, 1}},
    {"CapitalCnfIsWeighted", "p CNF 2 1\n7 1 2 0\n", 2, 1, 1, 1, -1, 7, {7}, {0}},
    {"CnfWithTopReadsWeights", "p cnf 2 2 10\n10 1 0\n5 2 0\n", 2, 2, 3, 1, 10, 5, {10, 5}, {1, 0}},
    {"OneCountOnly", "p cnf 3\n1 2 0\n", 3, 0, 2, 0, -1, 0, {}, {}},
    {"NoCounts", "p wcnf\n1 2 0\n", 0, 0, 1, 1, -1, 0, {}, {}},
    // The header's fields are taken like "%s %s %d %d %lld": a number ends
    // at its first non-digit, and the fields after the first one that does
    // not convert are missing.
    {"CountFollowedByLettersEndsTheHeader", "p cnf 2x 1\n-1 0\n", 2, 0, 2, 0, -1, 0, {}, {}},
    {"FormatWordJoinedToTheP", "pcnf 2 1\n1 0\n", 1, 0, 1, 1, -1, 0, {}, {}},
    {"TopFollowedByLetters", "p wcnf 2 1 5x\n5 -1 0\n", 2, 1, 3, 1, 5, 0, {5}, {1}},
    {"TopNotANumberLeavesNoTop", "p cnf 2 1 x\n-1 0\n", 2, 1, 2, 0, -1, 1, {1}, {0}},
    {"FieldsAfterTheTopIgnored", "p cnf 2 1 5 9\n5 -1 0\n", 2, 1, 3, 1, 5, 0, {5}, {1}},
    {"SignedAndZeroPaddedNumbers", "p\tcnf +2 002\n+1 0\n-02 0\n", 2, 2, 2, 0, -1, 2, {1, 1}, {0, 0}},
    {"NoSoftClauseIsKind3", "p wcnf 2 2 9\n9 1 0\n9 2 0\n", 2, 2, 3, 1, 9, 0, {9, 9}, {1, 1}},
    {"EqualSoftWithHardBetweenIsKind3",
     "p wcnf 3 5 100\n5 1 0\n100 1 2 0\n5 2 0\n100 -3 0\n5 3 0\n",
     3,
     5,
     3,
     1,
     100,
     15,
     {5, 100, 5, 100, 5},
     {0, 1, 0, 1, 0}},
    {"DifferentSoftIsKind4", "p wcnf 2 2 100\n5 1 0\n7 2 0\n", 2, 2, 4, 1, 100, 12, {5, 7}, {0, 0}},
    {"FirstSoftAfterHardIsTheReference",
     "p wcnf 2 3 100\n100 1 0\n7 2 0\n7 -2 0\n",
     2,
     3,
     3,
     1,
     100,
     14,
     {100, 7, 7},
     {1, 0, 0}},
    {"LastSoftDiffers",
     "p wcnf 2 4 100\n100 1 0\n7 2 0\n7 -2 0\n8 1 2 0\n",
     2,
     4,
     4,
     1,
     100,
     22,
     {100, 7, 7, 8},
     {1, 0, 0, 0}},
    {"DroppedEntryTakesNoPartInKind", "p wcnf 2 3 100\n5 1 0\n9 1 -1 0\n5 2 0\n", 2, 2, 3, 1, 100, 19, {5, 5}, {0, 0}},
    {"WeightAboveTopIsSoft", "p wcnf 1 2 10\n11 1 0\n10 -1 0\n", 1, 2, 3, 1, 10, 11, {11, 10}, {0, 1}},
    {"WeightsAbove32Bits",
     "p wcnf 2 2 100000000000\n100000000000 1 0\n4294967297 2 0\n",
     2,
     2,
     3,
     1,
     100000000000LL,
     4294967297LL,
     {100000000000LL, 4294967297LL},
     {1, 0}},
    {"SoftSumAtTheLimit",
     "p wcnf 1 2 1\n4611686018427387903 1 0\n4611686018427387903 -1 0\n",
     1,
     2,
     3,
     1,
     1,
     9223372036854775806LL,
     {4611686018427387903LL, 4611686018427387903LL},
     {0, 0}},
    {"TopAtMaximum",
     "p wcnf 1 1 9223372036854775807\n9223372036854775807 1 0\n",
     1,
     1,
     3,
     1,
     9223372036854775807LL,
     0,
     {9223372036854775807LL},
     {1}},
    {"NegativeSoftWeights", "p wcnf 2 2 10\n-3 1 0\n-3 2 0\n", 2, 2, 3, 1, 10, -6, {-3, -3}, {0, 0}},
    {"CarriageReturns", "c x\r\np wcnf 2 2 10\r\n5 1 -2 0\r\n10 2 0\r\n", 2, 2, 3, 1, 10, 5, {5, 10}, {0, 1}},
    {"PreambleSkipped", "\nsome text\n p cnf 9 9\nc comment\np wcnf 2 1 10\n5 1 2 0\n", 2, 1, 3, 1, 10, 5, {5}, {0}},
    {"CommentStartingWithPIsTheHeader", "please read me\np cnf 3 1\n1 0\n", 0, 0, 1, 1, -1, 0, {}, {}},
    {"CommentLinesBetweenEntries",
     "p wcnf 2 2 10\nc hello 1 2\n5 1 0\n  c x 1 2\n10 2 0\nc\n",
     2,
     2,
     3,
     1,
     10,
     5,
     {5, 10},
     {0, 1}},
    {"NothingAfterTheLastEntryIsRead", "p cnf 1 1\n1 0\ngarbage ### 1.5 p\n", 1, 1, 2, 0, -1, 1, {1}, {0}},
    {"EntriesSpanLinesAndShareLines",
     "p wcnf 3 3 10\n5 1\n 2\n 0 6 -3 0 10\n3\t0\n",
     3,
     3,
     4,
     1,
     10,
     11,
     {5, 6, 10},
     {0, 0, 1}},
    {"LastLineWithoutLineFeed", "p wcnf 2 1 10\n5 1 2 0", 2, 1, 3, 1, 10, 5, {5}, {0}},
};

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Headers, HeaderTest, testing::ValuesIn(header_cases),
                         [](const testing::TestParamInfo<header_case>& i) { return std::string(i.param.name); });

TEST_F(ReaderTest, RepeatedLiteralIsDroppedKeepingFirstOrder) {
    ASSERT_TRUE(load_instance("p cnf 3 2\n2 1 2 0\n3 -1 3 -1 2 0\n"));
    ASSERT_EQ(num_clauses, 2);
    // From 2 1 2 the second 2 goes and the first keeps its place.
    EXPECT_EQ(clause_literals(0), (lits{{2, 1}, {1, 1}}));
    EXPECT_EQ(clause_literals(1), (lits{{3, 1}, {1, 0}, {2, 1}}));
    // Clause 1 names -1 twice but must appear once among the occurrences of variable 1, in step
    // with the shortened clause.
    EXPECT_EQ(occurrences(1), (lits{{0, 1}, {1, 0}}));
}

TEST_F(ReaderTest, TautologyIsDroppedAndNextEntryTakesItsIndex) {
    // The first retained literal takes part in the test too (-1 ... 1), and
    // the literals after the clash are read and discarded.
    ASSERT_TRUE(load_instance("p wcnf 3 5 10\n4 1 -1 0\n6 -1 2 1 3 0\n7 2 0\n10 2 2 -2 0\n10 -3 1 0\n"));
    // The entries weighing 4 and 6 and the first one weighing 10 are tautologies. The third and
    // fifth entries become clauses 0 and 1, and their weights and hard flags must move with them.
    ASSERT_EQ(num_clauses, 2);
    EXPECT_EQ(clause_literals(0), (lits{{2, 1}}));
    EXPECT_EQ(org_clause_weight[0], 7);
    EXPECT_EQ(is_hard_clause[0], 0);
    EXPECT_EQ(clause_literals(1), (lits{{3, 0}, {1, 1}}));
    EXPECT_EQ(org_clause_weight[1], 10);
    EXPECT_EQ(is_hard_clause[1], 1);
    // The soft tautologies add their 4 and 6, but the dropped hard entry adds nothing.
    EXPECT_EQ(total_soft_weight, 4 + 6 + 7);
    EXPECT_EQ(opt_unsat_weight, 18);
    // Two dropped entries also held variable 2, and neither may leave an occurrence behind.
    EXPECT_EQ(occurrences(2), (lits{{0, 1}}));
    EXPECT_EQ(occurrences(3), (lits{{1, 0}}));
    EXPECT_EQ(occurrences(1), (lits{{1, 1}}));
    // Only kept clauses decide the kind: 7 is the one soft weight left. Counting the dropped 4 and
    // 6 would give 4.
    EXPECT_EQ(probtype, 3);
}

TEST_F(ReaderTest, OverlongPreambleLineIsSkippedWhole) {
    // Continuations that begin with "p" at the places where a fixed line
    // buffer would cut the line must not be taken as the header.
    for (size_t xs : {size_t(10237), size_t(10238), size_t(20000)}) {
        // With 10237 x's the false header starts after 10239 characters, exactly what fgets()
        // takes into a buffer of 10240 bytes; 10238 moves it on by one. A reader fooled by the cut
        // would report 9 variables instead of 2.
        std::string text = "c " + std::string(xs, 'x') + "p wcnf 9 9 9\np cnf 2 1\n1 2 0\n";
        read_outcome r = read_instance_text(text);
        ASSERT_FALSE(r.quit) << r.output;
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(num_vars, 2) << xs;
        EXPECT_EQ(num_clauses, 1) << xs;
        EXPECT_EQ(probtype, 2) << xs;
        free_memory();
    }
}

TEST_F(ReaderTest, ReadsTheSameInstanceAgainAfterRelease) {
    const char* text = "p wcnf 3 2 10\n10 1 -2 0\n3 2 3 0\n";
    ASSERT_TRUE(load_instance(text));
    free_memory();
    ASSERT_TRUE(load_instance(text));
    // A total carried over from the first load would make this 6.
    EXPECT_EQ(total_soft_weight, 3);
    EXPECT_EQ(neighbors(2), (ints{1, 3}));
}

// Input that is refused: the message and, where it matters, its line.
struct bad_case {
    const char* name;
    // Held as a string because one row builds its text from thousands of repeated characters.
    std::string text;
    std::vector<std::string> message_parts;
};

void PrintTo(const bad_case& k, std::ostream* os) { *os << k.name; }

class BadInputTest : public testing::TestWithParam<bad_case> {};

TEST_P(BadInputTest, RefusedWithOneErrorLine) {
    const bad_case& k = GetParam();
    read_outcome r = read_instance_text(k.text);
    ASSERT_TRUE(r.quit) << "accepted; output: " << r.output;
    // Searching backwards from position 0 can only match at the very start, so this tests the
    // prefix.
    EXPECT_EQ(r.output.rfind("c error", 0), 0u) << r.output;
    // Guards back() below, which is undefined on an empty string.
    ASSERT_FALSE(r.output.empty());
    EXPECT_EQ(r.output.back(), '\n');
    // The first line feed is also the last character, so there is exactly one line.
    EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << "one line expected: " << r.output;
    for (const std::string& part : k.message_parts)
        EXPECT_NE(r.output.find(part), std::string::npos) << "'" << part << "' not in " << r.output;
}

// Line numbers count from 1 at the top of the file, preamble included. The soft limit applies to
// the sum of magnitudes: -2^62 and 2^62 - 1 add up to only -1, yet they are refused because their
// magnitudes reach 2^63 - 1. The literals beyond 32 bits are chosen to look valid if cut short:
// 4294967297 would become 1 and -4294967298 would become -2. Literals after a clash are still
// checked, so the 7 in "1 -1 7" is refused although the entry is a tautology.
const bad_case bad_cases[] = {
    {"EmptyFile", "", {"header"}},
    {"OnlyPreamble", "c a comment\n\n p cnf 1 1\n", {"header"}},
    {"OnlyPreambleWithoutLineFeed", "c a comment", {"header"}},
    {"LongLineContinuationIsNoHeader", "c " + std::string(10237, 'x') + "p wcnf 1 1 1\n", {"header"}},
    {"EofBetweenEntriesUnweighted", "p cnf 2 3\n1 0\n2 0\n", {"c error: line 3 ", "end"}},
    {"EofBetweenEntriesWeighted", "c\np wcnf 2 2 10\n5 1 0\n", {"c error: line 3 ", "weight"}},
    {"EofInsideEntry", "p wcnf 2 2 10\n5 1 0\n5 2", {"c error: line 3", "literal"}},
    {"EofAfterWeight", "p wcnf 2 2 10\n5 1 0\n\n5\n", {"c error: line 4 ", "literal"}},
    {"TokenWithLetter", "c\nc\np wcnf 2 2 10\n5 1 0\n5 1x 0\n", {"c error: line 5", "1x"}},
    {"WordAsWeight", "p wcnf 2 1 10\nabc 1 0\n", {"c error: line 2", "abc"}},
    {"DecimalFraction", "p wcnf 2 1 10\n1.5 1 0\n", {"c error: line 2", "1.5"}},
    {"HeaderInsideEntries", "p wcnf 2 2 10\n5 1 0\np wcnf 2 2 10\n", {"c error: line 3"}},
    {"WeightBeyond64Bits", "p wcnf 2 1 10\n\n99999999999999999999 1 0\n", {"c error: line 3", "99999999999999999999"}},
    {"LiteralBeyond32Bits", "p wcnf 2 1 10\n5 1 4294967297 0\n", {"c error: line 2"}},
    {"NegativeLiteralBeyond32Bits", "p wcnf 2 1 10\n5 -4294967298 0\n", {"c error: line 2"}},
    {"LiteralAtSmallest64BitValue", "p wcnf 2 1 10\n5 -9223372036854775808 0\n", {"c error: line 2"}},
    {"LiteralBeyond64Bits", "p cnf 2 1\n1 -99999999999999999999 0\n", {"c error: line 2"}},
    {"VariableAboveCount", "p cnf 2 2\n1 2 0\n\n-3 1 0\n", {"c error: line 4", "3"}},
    {"VariableAboveCountInTautology", "p cnf 2 1\n1 -1 7 0\n", {"c error: line 2", "7"}},
    {"NegativeVariableCount", "c\np cnf -1 2\n", {"c error: line 2", "negative"}},
    {"NegativeClauseCount", "p cnf 2 -3\n", {"c error: line 1", "negative"}},
    {"HeaderWithoutFormatWord", "c\np\n1 0\n", {"c error: line 2", "format"}},
    {"VariableCountOutOfRange", "p cnf 2147483648 1\n", {"c error: line 1"}},
    {"TopOutOfRange", "p wcnf 1 1 9223372036854775808\n", {"c error: line 1"}},
    {"HugeCountsRefused", "p cnf 2147483647 2147483647\n", {"c error", "memory"}},
    {"SoftSumBeyondLimit", "p wcnf 1 2 1\n4611686018427387904 1 0\n4611686018427387903 -1 0\n", {"c error: line 3"}},
    {"NegativeSoftSumBeyondLimit",
     "p wcnf 1 3 1\n-4611686018427387904 1 0\n1 1 0\n-4611686018427387903 -1 0\n",
     {"c error: line 4"}},
    {"SoftMagnitudesBeyondLimit",
     "p wcnf 1 2 1\n-4611686018427387904 1 0\n4611686018427387903 -1 0\n",
     {"c error: line 3"}},
    {"SmallestWeightAsSoft", "p wcnf 1 1 1\n-9223372036854775808 1 0\n", {"c error: line 2"}},
    {"DroppedEntryCountsInSoftSum",
     "p wcnf 1 2 1\n4611686018427387904 1 -1 0\n4611686018427387903 -1 0\n",
     {"c error: line 3"}},
};

INSTANTIATE_TEST_SUITE_P(Reader, BadInputTest, testing::ValuesIn(bad_cases),
                         [](const testing::TestParamInfo<bad_case>& i) { return std::string(i.param.name); });

// Counts directory entries, so "." and ".." and the descriptor opendir() itself uses are included.
// Only the difference between two calls means something. The result is 0 if the directory cannot
// be opened.
int open_descriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

// A refusal is a value: the program decides what happens next, so the
// instance file must not stay open, whatever the reason.
TEST(ReaderRefusalTest, InstanceFileIsClosedAfterEveryRefusal) {
    // The texts fail at different stages: no header, no format word, a bad token in an entry,
    // counts too large to allocate, and a soft sum over the limit.
    const char* const refused[] = {
        "c only a comment\n",
        "p\n",
        "p cnf 2 1\n1 x 0\n",
        "p cnf 2147483647 2147483647\n",
        "p wcnf 1 2 1\n4611686018427387904 1 0\n4611686018427387903 -1 0\n",
    };
    for (const char* text : refused) {
        // Taken anew for each text, so a file left open is blamed on the text that caused it.
        const int before = open_descriptors();
        read_outcome r = read_instance_text(text);
        EXPECT_TRUE(r.quit) << text;
        EXPECT_EQ(open_descriptors(), before) << "still open after: " << r.output;
    }
}

TEST(UnreadableFileTest, ExactMessage) {
    const std::string path = "/nonexistent-quern-dir/missing instance.wcnf";
    std::string error_line;
    // build_instance() must print nothing itself and hand the message back through error_line.
    std::string out = captured_output([&] { EXPECT_FALSE(build_instance(path.c_str(), &error_line)); });
    EXPECT_EQ(out, "");
    // Unlike the messages for bad content, this one does not begin with "c error". The path, with
    // its space, must come through unchanged.
    EXPECT_EQ(error_line, "c the input filename " + path + " is invalid, please input the correct filename.");
}

// Damaged clause entries are either read into a sound formula or refused
// with one error line; never a crash or a read outside the arrays.
TEST(ReaderRobustnessTest, DamagedEntriesAreReadOrRefused) {
    // The header stays undamaged and announces exactly the eight entries of the body, so a refusal
    // has to come from an entry and name a line.
    const std::string header = "c damaged\np wcnf 6 8 50\n";
    const std::string body =
        "50 1 -2 3 0\n7 -1 0\n50 2 4 -5 0\nc note\n3 6 0\n50 0\n9 -6 5 0\n50 1 2 3 4 5 6 0\n"
        "2 -3 0\n";
    // Characters that mean something to the reader: blanks and line ends, digits and signs, and
    // the letters that begin comments and headers.
    const std::string alphabet = " \n\r\t-0123456789cxp+";
    // A fixed seed, with plain remainders instead of library distributions, gives the same damaged
    // texts on every run and standard library.
    std::mt19937 gen(12345);
    int accepted = 0, refused = 0;
    for (int round = 0; round < 400; ++round) {
        std::string damaged = body;
        const int edits = 1 + int(gen() % 4);
        for (int e = 0; e < edits && !damaged.empty(); ++e) {
            const size_t at = gen() % damaged.size();
            const char ch = alphabet[gen() % alphabet.size()];
            switch (gen() % 4) {
            case 0: damaged[at] = ch; break;
            case 1: damaged.erase(at, 1); break;
            case 2: damaged.insert(at, 1, ch); break;
            // Repeats up to 11 characters at the same place; substr() stops at the end of the
            // text, and a length of 0 changes nothing.
            default: damaged.insert(at, damaged.substr(at, gen() % 12)); break;
            }
        }
        read_outcome r = read_instance_text(header + damaged);
        if (r.quit) {
            ++refused;
            EXPECT_EQ(r.output.rfind("c error: line ", 0), 0u) << r.output;
            // Nothing was loaded, so there are no arrays to check.
            continue;
        }
        ++accepted;
        EXPECT_EQ(r.output, "");
        // Each kept literal must be matched by one occurrence, so the two totals agree. The name
        // hides the helper occurrences() inside this block.
        long long literals = 0, occurrences = 0;
        for (int c = 0; c < num_clauses; ++c) {
            literals += clause_lit_count[c];
            for (int j = 0; j < clause_lit_count[c]; ++j) {
                EXPECT_GE(lit_var(clause_lit[c][j]), 1);
                EXPECT_LE(lit_var(clause_lit[c][j]), num_vars);
            }
        }
        for (int v = 1; v <= num_vars; ++v) occurrences += var_lit_count[v];
        EXPECT_EQ(literals, occurrences);
        // Seeding by round makes a failure repeatable. Seed 0 gives the same sequence as seed 1,
        // so without the + 1 the first two rounds would draw the same numbers.
        seed_random(unsigned(round) + 1);
        init();
        // The checker looks at the search state that init() builds from the loaded formula, and an
        // empty answer means it found nothing wrong.
        EXPECT_EQ(check_search_state(), "") << header + damaged;
        free_memory();
    }
    // Both outcomes must have occurred, or the loop would have exercised only one of its branches.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
