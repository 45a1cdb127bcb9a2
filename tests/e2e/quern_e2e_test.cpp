// End-to-end tests of the QUERN program: command line, result lines, exit
// statuses, and the results themselves checked against the instance.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

using test_support::read_file;
using test_support::run_program;
using test_support::run_result;
using test_support::split_lines;
using test_support::write_file;

const std::string quern = QUERN_PATH;
const std::string fixtures = FIXTURES_DIR;

class QuernRun : public ::testing::Test {
protected:
    std::string instance(const std::string& text, const std::string& name = "instance.wcnf") {
        std::string path = dir + "/" + name;
        write_file(path, text);
        return path;
    }

    test_support::temp_dir tmp{"quern_e2e"};
    std::string dir = tmp.path();
};

// The C library's generator, as the solver's try start uses it: one draw per
// variable, in variable order, value = draw mod 2.
std::string starting_bits(int seed, int vars) {
    srand((unsigned)seed);
    std::string bits;
    for (int v = 0; v < vars; ++v) bits += char('0' + rand() % 2);
    return bits;
}

// ------------------------------------------------------------ command line

TEST_F(QuernRun, WrongArgumentCountPrintsUsageWithInvocationName) {
    std::string path = instance("p cnf 1 1\n1 0\n");
    const std::vector<std::vector<std::string>> argument_lists = {{}, {path}, {path, "1"}, {path, "1", "2", "3"}};
    for (const auto& args : argument_lists) {
        test_support::run_options options;
        options.args = args;
        options.argv0 = "my-quern";
        run_result run = run_program(quern, options);
        EXPECT_EQ(run.exit_code, 255) << args.size() << " arguments";
        EXPECT_EQ(run.out, "c Usage: my-quern <instance> <seed> <max_tries>\n") << args.size() << " arguments";
        EXPECT_EQ(run.err, "") << args.size() << " arguments";
    }
}

TEST_F(QuernRun, UnreadableInstanceIsReportedWithItsPath) {
    // The path goes into the line unchanged, format directives and line
    // breaks included.
    for (const std::string name : {"no such file.wcnf", "%s%d%n%%.wcnf", "two\nlines.wcnf"}) {
        std::string path = dir + "/" + name;
        run_result run = run_program(quern, {path, "1", "10"});
        EXPECT_EQ(run.exit_code, 255) << name;
        EXPECT_EQ(run.out, "c the input filename " + path + " is invalid, please input the correct filename.\n");
        EXPECT_EQ(run.err, "") << name;
    }
}

struct tries_case {
    const char* argument;
    int result_lines;
};

TEST_F(QuernRun, NumberOfTriesIsConvertedLikeTheDecimalConversion) {
    std::string path = instance("p cnf 0 0\n");
    const tries_case cases[] = {
        {"0", 0}, {"-3", 0}, {"10abc", 10}, {"abc", 1000}, {"  2", 2}, {"+3", 3}, {"", 1000},
    };
    for (const auto& c : cases) {
        run_result run = run_program(quern, {path, "1", c.argument});
        EXPECT_EQ(run.exit_code, 0) << c.argument;
        std::vector<std::string> lines = split_lines(run.out);
        ASSERT_FALSE(lines.empty()) << c.argument;
        EXPECT_EQ(lines[0], "# QUERN");
        EXPECT_EQ(int(lines.size()) - 1, c.result_lines) << "tries \"" << c.argument << "\"";
        for (int i = 1; i < int(lines.size()); ++i) EXPECT_EQ(lines[size_t(i)], std::to_string(i) + " 0 0 ");
    }
}

TEST_F(QuernRun, SeedIsConvertedLikeTheDecimalConversionAndDefaultsToOne) {
    std::string path = instance("p cnf 12 0\n");
    std::string with_seven = run_program(quern, {path, "7", "1"}).out;
    EXPECT_EQ(run_program(quern, {path, "7xyz", "1"}).out, with_seven);
    EXPECT_EQ(run_program(quern, {path, " +7", "1"}).out, with_seven);
    EXPECT_EQ(run_program(quern, {path, "banana", "1"}).out, run_program(quern, {path, "1", "1"}).out);
    EXPECT_EQ(with_seven, "# QUERN\n1 0 0 " + starting_bits(7, 12) + "\n");
}

// What the C library's "%d" conversion makes of text, or fallback when the
// text does not begin with an integer.
int converted_like_percent_d(const char* text, int fallback) {
    int value = fallback;
    if (sscanf(text, "%d", &value) != 1) value = fallback;
    return value;
}

// Signs, blanks and numbers beyond the 32-bit range: the seed and the number
// of tries are whatever the library's conversion makes of them (a seed of 0
// or 2^32 seeds the generator as 1 does).
TEST_F(QuernRun, ArgumentsBeyondTheIntRangeAreConvertedAsTheCLibraryDoes) {
    std::string seeded = instance("p cnf 16 0\n", "seeded.cnf");
    const char* const seeds[] = {"-5",  "4294967296", "4294967297", "2147483648", "-2147483649", "99999999999999999999",
                                 "\t7", "+-3",        "-0",         "0x10",       "1.9",         "0"};
    for (const char* text : seeds) {
        run_result run = run_program(quern, {seeded, text, "1"});
        EXPECT_EQ(run.exit_code, 0) << "seed \"" << text << "\"";
        EXPECT_EQ(run.out, "# QUERN\n1 0 0 " + starting_bits(converted_like_percent_d(text, 1), 16) + "\n")
            << "seed \"" << text << "\"";
    }

    // Only texts that convert to a few tries: "-2147483649", for one, gives
    // 2^31 - 1 of them.
    std::string empty = instance("p cnf 0 0\n", "empty.cnf");
    const char* const tries[] = {"4294967299", "2147483648", "99999999999999999999", "-0", "0x10", "1.9", "\t7"};
    for (const char* text : tries) {
        const int expected = converted_like_percent_d(text, 1000);
        ASSERT_LE(expected, 1000) << "tries \"" << text << "\"";
        run_result run = run_program(quern, {empty, "1", text});
        EXPECT_EQ(run.exit_code, 0) << "tries \"" << text << "\"";
        EXPECT_EQ(int(split_lines(run.out).size()) - 1, expected > 0 ? expected : 0) << "tries \"" << text << "\"";
    }
}

// A run whose output cannot be written says so on standard error and ends
// with 74, never 0: its result is lost. The refusals keep 255 (their line is
// lost as well, but the status already tells a failure).
TEST_F(QuernRun, StatusTellsWhetherTheOutputCouldBeWritten) {
    std::string path = instance("p wcnf 3 4 10\n10 1 2 0\n10 -1 0\n3 -2 3 0\n4 -3 0\n");
    const std::string lost = std::string("c error: cannot write the output: ") + std::strerror(ENOSPC) + "\n";
    struct full_case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const full_case cases[] = {
        {{path, "1", "50"}, 74, lost},
        {{path, "1", "0"}, 74, lost},
        {{path, "1"}, 255, ""},
        {{dir + "/missing.wcnf", "1", "5"}, 255, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-c", "exec \"$@\" > /dev/full", "sh", quern};
        args.insert(args.end(), c.args.begin(), c.args.end());
        run_result run = run_program("/bin/sh", args);
        EXPECT_EQ(run.exit_code, c.status) << c.args.size() << " arguments";
        EXPECT_EQ(run.err, c.err);
    }
}

// ------------------------------------------------- outputs derived by hand

struct golden_case {
    const char* name;
    const char* instance;
    const char* seed;
    const char* tries;
    const char* expected;
};

TEST_F(QuernRun, OutputsDerivedFromTheRules) {
    const golden_case cases[] = {
        // Hard x1 and hard -x1 can never both hold: nothing is ever recorded,
        // so each line carries top + 1 and zeros.
        {"infeasible", "p wcnf 2 3 9\n9 1 0\n9 -1 0\n1 2 0\n", "3", "2", "# QUERN\n1 0 10 00\n2 0 10 00\n"},
        // top + 1 is printed exactly even when it leaves the 64-bit range.
        {"infeasible with the largest top weight",
         "p wcnf 1 2 9223372036854775807\n9223372036854775807 1 0\n9223372036854775807 -1 0\n", "1", "1",
         "# QUERN\n1 0 9223372036854775808 0\n"},
        // The only feasible assignment is x1 = 1, costing 3; the search must
        // reach it within its 499 steps whatever it draws.
        {"forced", "p wcnf 1 2 10\n10 1 0\n3 -1 0\n", "5", "3", "# QUERN\n1 0 3 1\n2 0 3 1\n3 0 3 1\n"},
        // No variables: no step, nothing recorded; top + 1 = 0 without a top
        // weight; the line ends right after the cost's space.
        {"no variables, empty clauses", "p cnf 0 2\n0\n0\n", "1", "2", "# QUERN\n1 0 0 \n2 0 0 \n"},
        {"no variables, weighted empty soft clause", "p wcnf 0 1 5\n3 0\n", "1", "1", "# QUERN\n1 0 6 \n"},
        // Unit clauses x1 and x2 satisfied by 11 only, reached from any start.
        {"two units", "p cnf 2 2\n1 0\n2 0\n", "9", "2", "# QUERN\n1 0 0 11\n2 0 0 11\n"},
        // Only hard clauses, satisfied by 11 alone: cost 0 once reached.
        {"no soft clause", "p wcnf 2 2 9\n9 1 0\n9 2 0\n", "4", "2", "# QUERN\n1 0 0 11\n2 0 0 11\n"},
        // Without a top weight a weight of -1 is hard; x1 and -x1 cannot both
        // hold, and top + 1 is 0.
        {"hard -1 without top, infeasible", "p wcnf 1 2\n-1 1 0\n-1 -1 0\n", "1", "2", "# QUERN\n1 0 0 0\n2 0 0 0\n"},
        // An empty hard clause is never satisfied.
        {"empty hard clause", "p wcnf 2 2 5\n5 0\n3 1 0\n", "2", "1", "# QUERN\n1 0 6 00\n"},
    };
    for (const auto& c : cases) {
        std::string path = instance(c.instance);
        run_result run = run_program(quern, {path, c.seed, c.tries});
        EXPECT_EQ(run.exit_code, 0) << c.name;
        EXPECT_EQ(run.out, c.expected) << c.name;
        EXPECT_EQ(run.err, "") << c.name;
    }
}

TEST_F(QuernRun, OptimalStartingAssignmentIsRecordedWithoutAFlip) {
    // Without clauses every assignment costs 0: try 1 records its starting
    // assignment in step 1, and later tries keep it (equal cost never
    // replaces the record).
    std::string path = instance("p cnf 5 0\n");
    std::string bits = starting_bits(42, 5);
    EXPECT_EQ(run_program(quern, {path, "42", "3"}).out,
              "# QUERN\n1 0 0 " + bits + "\n2 0 0 " + bits + "\n3 0 0 " + bits + "\n");

    // A tautology is dropped but its weight still counts in the soft total;
    // the empty formula is then satisfied at once.
    std::string taut = instance("p cnf 1 1\n1 -1 0\n", "taut.cnf");
    EXPECT_EQ(run_program(quern, {taut, "3", "1"}).out, "# QUERN\n1 0 0 " + starting_bits(3, 1) + "\n");
}

TEST_F(QuernRun, EmptySoftClauseCostsItsWeightInEveryAssignment) {
    // Every assignment is feasible and costs 3: the starting assignment of
    // try 1 is recorded and never replaced, however long the tries search.
    std::string path = instance("p wcnf 2 1 5\n3 0\n");
    std::string bits = starting_bits(8, 2);
    EXPECT_EQ(run_program(quern, {path, "8", "2"}).out, "# QUERN\n1 0 3 " + bits + "\n2 0 3 " + bits + "\n");
}

// The cost field is the record's cost only while that is at most the total
// soft weight; with a negative soft weight a record of cost 0 exceeds the
// total, and the line shows top + 1 beside the recorded assignment.
TEST_F(QuernRun, CostFieldComparesTheRecordWithTheSoftTotal) {
    std::string path = instance("p wcnf 1 1 10\n-5 1 0\n");
    int seed_starting_true = 0, seed_starting_false = 0;
    for (int seed = 1; seed < 100 && (seed_starting_true == 0 || seed_starting_false == 0); ++seed)
        (starting_bits(seed, 1) == "1" ? seed_starting_true : seed_starting_false) = seed;
    ASSERT_NE(seed_starting_true, 0);
    ASSERT_NE(seed_starting_false, 0);
    // x1 = 1: cost 0, recorded, the try ends at once.
    EXPECT_EQ(run_program(quern, {path, std::to_string(seed_starting_true), "1"}).out, "# QUERN\n1 0 11 1\n");
    // x1 = 0: cost -5 is recorded; the flip to cost 0 is no improvement.
    EXPECT_EQ(run_program(quern, {path, std::to_string(seed_starting_false), "1"}).out, "# QUERN\n1 0 -5 0\n");
}

// ----------------------------------------- results checked on the instance

struct parsed_instance {
    int vars = 0;
    bool has_top = false;
    int64_t top = -1;
    std::vector<int64_t> weights;
    std::vector<std::vector<int>> clauses;
};

// A plain reader for well-formed test files, independent of the solver's.
parsed_instance parse_instance(const std::string& text) {
    parsed_instance inst;
    std::istringstream in(text);
    std::string line;
    int declared = 0;
    bool weighted = true;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != 'p') continue;
        std::istringstream header(line);
        std::string p, format;
        header >> p >> format >> inst.vars >> declared;
        if (header >> inst.top)
            inst.has_top = true;
        else
            inst.top = -1;
        weighted = inst.has_top || format != "cnf";
        break;
    }
    std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream body(rest);
    std::string token;
    for (int i = 0; i < declared; ++i) {
        int64_t w = 1;
        if (weighted) body >> w;
        std::vector<int> lits;
        long long l = 0;
        while (body >> token) {
            if (token[0] == 'c') {
                std::getline(body, token);
                continue;
            }
            l = std::stoll(token);
            if (l == 0) break;
            lits.push_back(int(l));
        }
        inst.weights.push_back(w);
        inst.clauses.push_back(lits);
    }
    return inst;
}

// Cost of an assignment given as 0/1 characters, or -1 when a hard clause
// is falsified.
int64_t cost_of(const parsed_instance& inst, const std::string& bits) {
    int64_t cost = 0;
    for (size_t c = 0; c < inst.clauses.size(); ++c) {
        bool sat = false;
        for (int l : inst.clauses[c]) {
            int v = l > 0 ? l : -l;
            if ((bits[size_t(v - 1)] == '1') == (l > 0)) sat = true;
        }
        if (sat) continue;
        if (inst.weights[c] == inst.top) return -1;
        cost += inst.weights[c];
    }
    return cost;
}

struct fixture_case {
    const char* file;
    int64_t optimum;  // proved optimum: no result may be cheaper
};

TEST(QuernResults, RecordedAssignmentsHaveTheirCostAndNeverGetWorse) {
    const fixture_case cases[] = {
        {"msakai_weighted-partial-maxsat.wcnf", 0},
        {"johnson8_2_4.wcnf", 24},
        {"file_rwms_wcnf_L2_V100_C300_0.wcnf", 40},
        {"uf75-01.cnf", 0},
    };
    for (const auto& c : cases) {
        std::string path = fixtures + "/" + c.file;
        parsed_instance inst = parse_instance(read_file(path));
        run_result run = run_program(quern, {path, "11", "4"});
        ASSERT_EQ(run.exit_code, 0) << c.file;
        std::vector<std::string> lines = split_lines(run.out);
        ASSERT_EQ(lines.size(), 5u) << c.file;
        EXPECT_EQ(lines[0], "# QUERN");
        int64_t previous = INT64_MAX;
        for (size_t i = 1; i < lines.size(); ++i) {
            std::istringstream fields(lines[i]);
            int try_number = 0, zero = -1;
            long long cost = 0;
            std::string bits;
            fields >> try_number >> zero >> cost >> bits;
            EXPECT_EQ(try_number, int(i)) << c.file;
            EXPECT_EQ(zero, 0);
            ASSERT_EQ(int(bits.size()), inst.vars) << c.file;
            EXPECT_EQ(lines[i], std::to_string(i) + " 0 " + std::to_string(cost) + " " + bits);
            EXPECT_EQ(cost_of(inst, bits), cost) << c.file << " try " << i;
            EXPECT_GE(cost, c.optimum) << c.file;
            EXPECT_LE(cost, previous) << c.file << " try " << i;
            previous = cost;
        }
    }
}

TEST(QuernResults, SameSeedSameBytesOtherSeedsDiffer) {
    std::string path = fixtures + "/file_rwms_wcnf_L2_V100_C300_0.wcnf";
    run_result first = run_program(quern, {path, "4", "3"});
    run_result second = run_program(quern, {path, "4", "3"});
    EXPECT_EQ(first.out, second.out);
    int differing = 0;
    for (const char* seed : {"5", "6", "7", "8"})
        if (run_program(quern, {path, seed, "3"}).out != first.out) ++differing;
    EXPECT_GT(differing, 0);
}

// ------------------------------------------------------------ stopped runs

// A run stopped mid-way (a time limit, SIGTERM, Ctrl-C) leaves every line it
// wrote whole: the header, then result lines numbered from 1, each with its
// cost and one character per variable, the last one ended by its line
// feed. Both with tries that take a while and with tries that end at once,
// where the stop most likely lands while lines are being written.
TEST_F(QuernRun, StoppedRunLeavesOnlyWholeLines) {
    struct stop_case {
        const char* name;
        std::string path;
        int vars;
        const char* tries;  // far more than it makes before the stop
        int rounds;         // stops, each of a new run: the cut is a race
    };
    // Cost 0 at once: every try ends at its start. Lines of 4,000 variables
    // are shorter than a pipe's atomic write but cross a page of a file,
    // where a stop can end the write between pages.
    const std::string instant = "p cnf 1000 1\n1 0\n";
    const std::string instant_wide = "p cnf 4000 1\n1 0\n";
    const stop_case cases[] = {
        {"tries that search", fixtures + "/file_rwms_wcnf_L2_V100_C300_0.wcnf", 100, "20000", 1},
        {"tries that end at once", instance(instant, "instant.cnf"), 1000, "10000000", 10},
        {"lines across a page", instance(instant_wide, "instant_wide.cnf"), 4000, "10000000", 100},
    };
    for (const stop_case& c : cases)
        for (int round = 0; round < c.rounds; ++round) {
            test_support::run_options options;
            options.args = {c.path, "1", c.tries};
            test_support::process run(quern, options);
            // Stop it once a few lines are out (or when a minute has passed: an
            // old build holds them back in a buffer).
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            for (;;) {
                const std::string out = run.out();
                if (std::count(out.begin(), out.end(), '\n') >= 6 || std::chrono::steady_clock::now() > give_up) break;
                if (run.wait(std::chrono::milliseconds(2))) break;
            }
            ASSERT_FALSE(run.ended()) << c.name << ": it ended before it was stopped";
            kill(run.pid(), SIGTERM);
            ASSERT_TRUE(run.wait(std::chrono::seconds(60))) << c.name;
            const run_result r = run.result();
            EXPECT_TRUE(r.killed_by(SIGTERM)) << c.name << ": " << test_support::describe(r);
            ASSERT_FALSE(r.out.empty()) << c.name;
            EXPECT_EQ(r.out.back(), '\n') << c.name << ": the last line is cut";
            const std::vector<std::string> lines = split_lines(r.out);
            ASSERT_GE(lines.size(), 6u) << c.name;
            EXPECT_EQ(lines[0], "# QUERN") << c.name;
            for (size_t i = 1; i < lines.size(); ++i) {
                std::istringstream fields(lines[i]);
                long long try_number = -1, zero = -1, cost = -1;
                std::string bits, rest;
                fields >> try_number >> zero >> cost >> bits;
                EXPECT_FALSE(fields >> rest) << c.name << " line " << i;
                EXPECT_EQ(try_number, (long long)i) << c.name;
                EXPECT_EQ(zero, 0) << c.name << " line " << i;
                EXPECT_GE(cost, 0) << c.name << " line " << i;
                EXPECT_EQ(bits.size(), size_t(c.vars)) << c.name << " line " << i;
                EXPECT_EQ(bits.find_first_not_of("01"), std::string::npos) << c.name << " line " << i;
            }
        }
}

// ------------------------------------------------------------- bad input

struct bad_input_case {
    const char* name;
    const char* text;
    const char* expected;  // the whole single line QUERN must print
};

TEST_F(QuernRun, BadInputEndsWithOneErrorLineAndStatus255) {
    const bad_input_case cases[] = {
        {"no header", "c only comments\n\n",
         "c error: the file ends after 2 lines without a header line (a line beginning with "
         "\"p\") or a clause entry\n"},
        {"missing entries", "p cnf 2 3\n1 0\n2 0\n",
         "c error: line 3 (clause entry 3 of 3): the file ends where a literal or 0 was expected\n"},
        {"end inside an entry", "p wcnf 2 2 5\n5 1 0\n3 -2",
         "c error: line 3 (clause entry 2 of 2): the file ends where a literal or 0 was expected\n"},
        {"not an integer", "p cnf 2 1\n1 x2 0\n",
         "c error: line 2 (clause entry 1 of 1): expected a literal or 0, found \"x2\", which is "
         "not a decimal integer\n"},
        {"variable above the header's", "p cnf 2 1\n1 3 0\n",
         "c error: line 2 (clause entry 1 of 1): literal 3 names a variable above the 2 declared "
         "in the header\n"},
        {"negative count", "p cnf -2 1\n1 0\n",
         "c error: line 1: the header declares a negative number of variables\n"},
        {"weight beyond 64 bits", "p wcnf 1 1 9\n99999999999999999999 1 0\n",
         "c error: line 2 (clause entry 1 of 1): expected a clause weight, found "
         "\"99999999999999999999\", which does not fit in 64 bits\n"},
        {"no format word", "p\n1 0\n", "c error: line 1: the header line has no format word\n"},
    };
    for (const auto& c : cases) {
        std::string path = instance(c.text);
        run_result run = run_program(quern, {path, "1", "1"});
        EXPECT_EQ(run.exit_code, 255) << c.name;
        EXPECT_EQ(run.out, c.expected) << c.name;
        EXPECT_EQ(run.err, "") << c.name;
    }
}

TEST_F(QuernRun, HeaderBeyondMemoryIsRefusedWithAMessage) {
    std::string path = instance("p cnf 2147483647 2147483647\n1 0\n");
    run_result run = run_program(quern, {path, "1", "1"});
    EXPECT_EQ(run.exit_code, 255);
    EXPECT_EQ(run.out.rfind("c error: ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("memory"), std::string::npos) << run.out;
}

}  // namespace
