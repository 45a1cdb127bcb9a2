// keystone as a program: command line, exit statuses, the lines it writes,
// the result file, time limit and signals. Runs the built binary.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "cli.h"
#include "instance.h"
#include "oll_options.h"
#include "support.h"

namespace {

using keystone_test::Answer;
using keystone_test::parse_answer;
using test_support::run_program;
using test_support::run_result;
using test_support::temp_dir;

// With sig nonzero, keystone is sent that signal after signal_after_ms.
run_result run_keystone(const std::vector<std::string>& args, int signal_after_ms = 0, int sig = 0) {
    // Both stay zero in most tests here, where the run is meant to end by itself. The result holds
    // the exit code and the standard output that parse_answer later splits into o, s and v lines.
    test_support::run_options options;
    options.args = args;
    options.signal_number = sig;
    options.signal_after = std::chrono::milliseconds(signal_after_ms);
    return run_program(keystone_test::keystone_path(), options);
}

// Every line must be a comment, o, s or v line; exactly one s line.
void expect_well_formed(const Answer& a) {
    // The message reads bad_lines[0], which is valid because gtest evaluates it only after the
    // check has failed, that is, when the list has an entry.
    EXPECT_TRUE(a.bad_lines.empty()) << "first unexpected line: " << a.bad_lines[0];
    EXPECT_EQ(a.s_count, 1);
    // A v line is optional, since unsatisfiable and unknown answers have none. Callers that need
    // one check has_v themselves.
    EXPECT_LE(a.v_count, 1);
    // Costs must fall strictly, so printing the same cost twice fails too. The loop starts at 1,
    // so an answer with no o line or just one passes.
    for (size_t i = 1; i < a.o_lines.size(); ++i) EXPECT_LT(a.o_lines[i], a.o_lines[i - 1]);
}

// Cost of the v line under the instance file, or -1 when infeasible.
long long cost_of_bits(const std::string& instance_path, const std::string& bits) {
    // The instance is read again and the assignment scored here, so a test does not have to take
    // the cost printed on the o line at its word.
    std::ifstream in(instance_path);
    std::stringstream text;
    text << in.rdbuf();
    keystone::ReadOutcome r = keystone::read_instance_text(text.str());
    // EXPECT records the failure but does not leave the function, and ASSERT cannot be used in a
    // function that returns a value. Hence the explicit return of -2, which no cost equals and
    // which differs from the -1 for a broken hard clause.
    EXPECT_TRUE(r.instance) << r.error;
    if (!r.instance) return -2;
    EXPECT_EQ(bits.size(), size_t(r.instance->num_vars));
    // Without this return, a v line of the wrong length would be scored as if it were an
    // assignment of the instance.
    if (bits.size() != size_t(r.instance->num_vars)) return -2;
    // Slot 0 is unused because variables count from 1, so bit i sets variable i + 1. For "010" the
    // slots 1 to 3 hold 0, 1, 0.
    keystone::Assignment values(bits.size() + 1, 0);
    for (size_t i = 0; i < bits.size(); ++i) values[i + 1] = char(bits[i] == '1');
    std::optional<keystone::Weight> c = r.instance->cost_of(values);
    // cost_of gives no value when a hard clause is broken. That becomes -1, so it cannot be mixed
    // up with a real cost of 0.
    return c ? *c : -1;
}

// --- command line parsing -------------------------------------------------

struct ArgsCase {
    const char* name;
    std::vector<std::string> args;
    // When false, the parser must refuse the arguments, and the fields below are only placeholders
    // that the test does not compare.
    bool ok;
    std::string instance, result_file;
    // In seconds. 0 means no limit was given; it cannot be confused with a user's choice, as a
    // limit of 0 on the command line is refused.
    double time_limit;
    bool quiet, help;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ArgsCase& c, std::ostream* os) { *os << c.name; }

class ParsesCommandLine : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(ParsesCommandLine, AsExpected) {
    const ArgsCase& c = GetParam();
    std::string error;
    std::optional<keystone::CommandLine> cl = keystone::parse_command_line(c.args, &error);
    // This has to be an ASSERT: if the outcome is not the expected one, the test must stop before
    // cl is used or the wrong branch is taken.
    ASSERT_EQ(bool(cl), c.ok) << error;
    // Reached only for rows that expect a refusal. The wording is left open, but the user must be
    // told something.
    if (!cl) {
        EXPECT_FALSE(error.empty());
        return;
    }
    EXPECT_EQ(cl->instance, c.instance);
    EXPECT_EQ(cl->result_file, c.result_file);
    EXPECT_DOUBLE_EQ(cl->time_limit, c.time_limit);
    EXPECT_EQ(cl->quiet, c.quiet);
    EXPECT_EQ(cl->help, c.help);
}

// Rows marked false carry dummy values after the flag. Help wins over the rest of the line: {"x",
// "--help"} leaves the instance empty instead of storing "x", and "-h" alone is accepted although
// no instance is given. The number after -t must be used up whole, so "5s" is refused.
const ArgsCase args_cases[] = {
    {"instance_only", {"a.wcnf"}, true, "a.wcnf", "", 0, false, false},
    {"instance_and_result", {"a.wcnf", "res"}, true, "a.wcnf", "res", 0, false, false},
    {"short_options", {"-q", "-t", "2.5", "a", "r"}, true, "a", "r", 2.5, true, false},
    {"long_options", {"--quiet", "--time-limit=7", "a"}, true, "a", "", 7, true, false},
    {"long_option_separate_value", {"--time-limit", "3", "a"}, true, "a", "", 3, false, false},
    {"options_after_operands", {"a", "-t", "1"}, true, "a", "", 1, false, false},
    {"double_dash_ends_options", {"--", "-weird"}, true, "-weird", "", 0, false, false},
    {"help_alone", {"-h"}, true, "", "", 0, false, true},
    {"help_long_with_others", {"x", "--help"}, true, "", "", 0, false, true},
    {"no_instance", {}, false, "", "", 0, false, false},
    {"only_options", {"-q"}, false, "", "", 0, false, false},
    {"unknown_option", {"-x", "a"}, false, "", "", 0, false, false},
    {"three_operands", {"a", "b", "c"}, false, "", "", 0, false, false},
    {"time_not_a_number", {"-t", "abc", "a"}, false, "", "", 0, false, false},
    {"time_trailing_junk", {"-t", "5s", "a"}, false, "", "", 0, false, false},
    {"time_negative", {"-t", "-1", "a"}, false, "", "", 0, false, false},
    {"time_zero", {"--time-limit=0", "a"}, false, "", "", 0, false, false},
    {"time_empty", {"--time-limit=", "a"}, false, "", "", 0, false, false},
    {"time_missing_value", {"a", "-t"}, false, "", "", 0, false, false},
    {"time_infinite", {"-t", "inf", "a"}, false, "", "", 0, false, false},
};
// The row's name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ParsesCommandLine, ::testing::ValuesIn(args_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Search options by name land in the options the search gets; the first
// refused one is the error.
TEST(CommandLineOptions, SearchOptionsByName) {
    std::string error;
    // The options stand on both sides of the operand, and names are written with underscores as
    // well as with a dash, as in --local-search, which sets local_search.
    std::optional<keystone::CommandLine> cl = keystone::parse_command_line(
        {"--trim_rounds=0", "a", "--local-search=off", "--stratum_ratio=1.5", "-q"}, &error);
    ASSERT_TRUE(cl) << error;
    EXPECT_EQ(cl->options.trim_rounds, 0);
    EXPECT_FALSE(cl->options.local_search);
    EXPECT_EQ(cl->options.stratum_ratio, 1.5);
    EXPECT_TRUE(cl->options.harden);  // untouched
    EXPECT_EQ(cl->instance, "a");
    // The same option is given twice, first with a good value and then with a bad one. The good
    // one does not hide the bad one, and the message must quote 'x'.
    EXPECT_FALSE(keystone::parse_command_line({"--trim_rounds=2", "--trim_rounds=x", "a"}, &error));
    EXPECT_EQ(error, "error: option trim_rounds takes a whole number from 0 to 2147483647, not 'x'");
}

// --- the program's exits -------------------------------------------------

TEST(KeystoneProgram, WrongUsageGivesCommentLinesAndStatus255) {
    // One line for each kind of misuse: no instance, an unknown option, a time that is no number,
    // and too many operands.
    const std::vector<std::vector<std::string>> wrong = {{}, {"-z", "x"}, {"-t", "nope", "x"}, {"a", "b", "c"}};
    for (const auto& args : wrong) {
        run_result r = run_keystone(args);
        EXPECT_EQ(r.exit_code, 255);
        // The usage text is expected on standard output as comment lines, so a reader of solver
        // output can still parse it. The missing s line says that no answer was given.
        EXPECT_NE(r.out.find("c usage: keystone"), std::string::npos) << r.out;
        Answer a = parse_answer(r.out);
        EXPECT_TRUE(a.bad_lines.empty());
        EXPECT_EQ(a.s_count, 0);
    }
}

TEST(KeystoneProgram, HelpGoesToStdoutWithStatus0) {
    run_result r = run_keystone({"--help"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("--time-limit"), std::string::npos);
}

TEST(KeystoneProgram, HelpListsEverySearchOption) {
    run_result r = run_keystone({"--help"});
    EXPECT_EQ(r.exit_code, 0);
    // The names come from the option table itself, so an option added there without a help line
    // fails here. The leading "  --" and the closing "=" make the match cover the whole name and
    // not just part of a longer one.
    for (const keystone::OptionInfo& o : keystone::option_table())
        EXPECT_NE(r.out.find("  --" + std::string(o.name) + "="), std::string::npos) << o.name;
}

TEST(KeystoneProgram, BadSearchOptionsGiveAnErrorLineAndStatus255) {
    // The path is a real instance, so the option is the only thing wrong with each command line.
    const std::string path = keystone_test::fixture_path("ph5.cnf");
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"--trim_rounds=-1", path}, "c error: option trim_rounds takes a whole number from 0 to 2147483647, not -1"},
        {{"--stratify=maybe", path}, "c error: option stratify takes 0 or 1, not 'maybe'"},
        {{path, "--destructive_share=2"}, "c error: option destructive_share takes a number from 0 to 1, not 2"},
        {{"--no_such_option=1", path}, "c unknown option '--no_such_option=1'"},
    };
    for (const auto& c : cases) {
        run_result r = run_keystone(c.args);
        EXPECT_EQ(r.exit_code, 255) << c.line;
        // Only the first line is compared, which leaves the program free to print more after the
        // error.
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.line);
        EXPECT_EQ(parse_answer(r.out).s_count, 0);
    }
}

// A part switched off on the command line is off in the search, which the
// progress line shows, and the optimum stays.
TEST(KeystoneProgram, SearchOptionsReachTheSearch) {
    const struct {
        const char* file;
        const char* option;
        // Both texts begin with a space so that the whole number is matched: " 0 hardened" is not
        // found in "10 hardened".
        const char* with_it;  // in the last progress line by default
        const char* without;  // ... and with the option
        long long optimum;
    } cases[] = {
        {"johnson8_2_4.wcnf", "--at_most_one=0", " 6 at-most-one groups", " 0 at-most-one groups", 24},
        {"t3g3-5555.spn.wcnf", "--harden=off", " 145 hardened", " 0 hardened", 1100610},
    };
    for (const auto& c : cases) {
        const std::string path = keystone_test::fixture_path(c.file);
        // The default run is needed as well. It shows that the part does some work on this
        // instance, without which a count of 0 in the second run would prove nothing.
        for (bool off : {false, true}) {
            run_result r = off ? run_keystone({c.option, path}) : run_keystone({path});
            Answer a = parse_answer(r.out);
            EXPECT_EQ(r.exit_code, 30) << c.option;
            // An ASSERT, because back() on an empty list is undefined.
            ASSERT_FALSE(a.o_lines.empty()) << c.option;
            EXPECT_EQ(a.o_lines.back(), c.optimum) << c.option;
            // The search goes backwards from the end, since the expected counts are those of the
            // final progress line; earlier ones may still show smaller numbers.
            const size_t last = r.out.rfind("c lower bound");
            ASSERT_NE(last, std::string::npos) << r.out;
            const std::string line = r.out.substr(last, r.out.find('\n', last) - last);
            EXPECT_NE(line.find(off ? c.without : c.with_it), std::string::npos) << c.option << ": " << line;
        }
    }
}

TEST(KeystoneProgram, UnreadableInputsGiveOneErrorLineAndStatus255) {
    temp_dir dir;
    struct Case {
        std::string path;
        // The whole standard output, not a part of it, so any extra line, such as a usage text or
        // an s line, fails the test.
        std::string expected;
    };
    const std::vector<Case> cases = {
        {dir.path() + "/missing.wcnf",
         "c error: cannot open the instance file \"" + dir.path() + "/missing.wcnf\": No such file or directory\n"},
        {dir.write("bad.wcnf", "p wcnf 2 2 9\n9 1 2 0\n3 x 0\n"),
         "c error: line 3 (clause entry 2 of 2): expected a literal or 0, found \"x\", which is not a decimal "
         "integer\n"},
        {dir.write("noheader.cnf", "c nothing\n"),
         "c error: the file ends after 1 line without a header line (a line beginning with \"p\") or a clause entry\n"},
        {dir.write("zero.wcnf", "p wcnf 1 1 9\n0 1 0\n"),
         "c error: line 2 (clause entry 1 of 1): soft clause weight 0 is not positive\n"},
    };
    for (const Case& c : cases) {
        run_result r = run_keystone({c.path});
        EXPECT_EQ(r.exit_code, 255) << c.path;
        EXPECT_EQ(r.out, c.expected);
        // Quiet mode still reports the error.
        run_result q = run_keystone({"-q", c.path});
        EXPECT_EQ(q.out, c.expected);
    }
}

// --- answers on fixtures -------------------------------------------------

// x1 v x2 hard; soft -x1 (4), -x2 v x3 (3), -x3 (2): optimum 2 (x2, x3 true).
const char* const small_instance = "p wcnf 3 4 10\n10 1 2 0\n4 -1 0\n3 -2 3 0\n2 -3 0\n";

struct FixtureCase {
    const char* file;
    long long optimum;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.file; }

class SolvesFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(SolvesFixture, ProvesTheKnownOptimum) {
    const FixtureCase& c = GetParam();
    std::string path = keystone_test::fixture_path(c.file);
    run_result r = run_keystone({path});
    Answer a = parse_answer(r.out);
    expect_well_formed(a);
    EXPECT_EQ(r.exit_code, 30);
    EXPECT_EQ(a.s_line, "OPTIMUM FOUND");
    ASSERT_FALSE(a.o_lines.empty());
    EXPECT_EQ(a.o_lines.back(), c.optimum);
    ASSERT_TRUE(a.has_v);
    // The printed assignment must itself reach the optimum; a right o line with a wrong v line
    // fails here.
    EXPECT_EQ(cost_of_bits(path, a.v_bits), c.optimum);
}

const FixtureCase fixtures[] = {
    {"msakai_weighted-partial-maxsat.wcnf", 0},
    {"pumpkin_empty.cnf", 0},
    {"pumpkin_trivially_false.cnf", 1},
    {"pumpkin_simple.wcnf", 1},
    {"johnson8_2_4.wcnf", 24},
    {"t3g3-5555.spn.wcnf", 1100610},
    {"uuf50-02.cnf", 1},
    {"ph5.cnf", 1},
    {"normalized-factor-size=9-P=11-Q=53.opb.wcnf", 11},
};
INSTANTIATE_TEST_SUITE_P(Fixtures, SolvesFixture, ::testing::ValuesIn(fixtures), [](const auto& info) {
    std::string n = info.param.file;
    // gtest accepts only letters, digits and underscores, so "ph5.cnf" becomes "ph5_cnf". Two
    // files that differ only in such characters would get the same name and clash. The cast is
    // needed because isalnum is undefined for negative char values.
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

// Small instances whose answer is known by hand, each at an edge of the
// instance format or of the search.
struct HandCase {
    const char* name;
    const char* text;
    int status;         // 30 or 20
    long long optimum;  // with status 30
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const HandCase& c, std::ostream* os) { *os << c.name; }

class SolvesByHand : public ::testing::TestWithParam<HandCase> {};

TEST_P(SolvesByHand, GivesTheKnownAnswer) {
    const HandCase& c = GetParam();
    temp_dir dir;
    std::string inst = dir.write("i.wcnf", c.text);
    run_result r = run_keystone({inst});
    Answer a = parse_answer(r.out);
    expect_well_formed(a);
    EXPECT_EQ(r.exit_code, c.status) << r.out;
    if (c.status == 30) {
        ASSERT_FALSE(a.o_lines.empty());
        EXPECT_EQ(a.o_lines.back(), c.optimum);
        // Also fails when the v line breaks a hard clause, as the cost is then -1 and every
        // expected optimum is 0 or more.
        EXPECT_EQ(cost_of_bits(inst, a.v_bits), c.optimum);
    } else {
        // With status 20 no assignment exists that could be printed. The row's optimum is not
        // looked at.
        EXPECT_FALSE(a.has_v);
    }
}

// Some rows worked out: in one_soft_clause the hard clauses force x2, which breaks the soft clause
// of weight 5. In no_hard_clause the cheaper side of each pair is given up, 3 + 1 = 4. In
// weights_above_top_are_soft neither 7 nor 6 equals the top 5, so both are soft and 6 is lost. In
// weight_sum_near_int64_max the weights are 2^62 and 2^62 - 1, whose sum is exactly the largest
// 64-bit signed value.
const HandCase hand_cases[] = {
    {"one_soft_clause", "p wcnf 2 3 9\n9 1 2 0\n9 -1 0\n5 -2 0\n", 30, 5},
    {"one_soft_clause_satisfiable", "p wcnf 2 2 9\n9 1 2 0\n5 -2 0\n", 30, 0},
    {"no_soft_clause", "p wcnf 3 2 9\n9 1 2 0\n9 -1 3 0\n", 30, 0},
    {"no_clause_at_all", "p wcnf 3 0 9\n", 30, 0},
    {"no_hard_clause", "p wcnf 2 4\n3 1 0\n4 -1 0\n2 2 0\n1 -2 0\n", 30, 4},
    {"only_empty_soft_clauses", "p wcnf 2 2 9\n4 0\n5 0\n", 30, 9},
    {"tautologies_only", "p wcnf 1 2 9\n9 1 -1 0\n3 -1 1 0\n", 30, 0},
    {"huge_weights_above_32_bits", "p wcnf 2 3 1\n1 1 2 0\n8589934592 -1 0\n4294967297 -2 0\n", 30, 4294967297},
    {"weight_sum_near_int64_max", "p wcnf 2 3 1\n1 1 2 0\n4611686018427387904 -1 0\n4611686018427387903 -2 0\n", 30,
     4611686018427387903},
    {"same_unit_soft_clause_twice", "p wcnf 1 3 9\n9 1 0\n3 -1 0\n4 -1 0\n", 30, 7},
    {"opposite_unit_soft_clauses", "p wcnf 1 2 9\n3 1 0\n4 -1 0\n", 30, 3},
    {"weights_above_top_are_soft", "p wcnf 1 2 5\n7 1 0\n6 -1 0\n", 30, 6},
    {"unweighted_cnf", "p cnf 2 4\n1 2 0\n-1 2 0\n1 -2 0\n-1 -2 0\n", 30, 1},
    {"hard_clauses_contradict", "p wcnf 1 3 9\n9 1 0\n9 -1 0\n1 1 0\n", 20, 0},
};
INSTANTIATE_TEST_SUITE_P(Hand, SolvesByHand, ::testing::ValuesIn(hand_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeystoneProgram, AkmaxsatIsTheSameProgram) {
    std::string akmaxsat = keystone_test::keystone_path();
    // Keeps the folder up to and including the last slash and changes only the program's name, so
    // akmaxsat must lie beside keystone. Without a slash, rfind gives npos, npos + 1 wraps to 0,
    // and the bare name is left.
    akmaxsat = akmaxsat.substr(0, akmaxsat.rfind('/') + 1) + "akmaxsat";
    temp_dir dir;
    std::string inst = dir.write("i.wcnf", small_instance);
    std::string res = dir.write("quern_res_1_2", "# QUERN\n1 0 3 010\n");
    run_result k = run_keystone({inst, res});
    run_result a = run_program(akmaxsat, {inst, res});
    EXPECT_EQ(a.exit_code, 30);
    // Compares the answers and not the whole output, so comment lines may differ between the two
    // runs.
    EXPECT_EQ(parse_answer(a.out).o_lines, parse_answer(k.out).o_lines);
    EXPECT_EQ(parse_answer(a.out).v_bits, parse_answer(k.out).v_bits);
}

// Trestle passes its instance path on unchanged, so a relative path that
// begins with '-' reaches akmaxsat as its first argument: a file of that
// name is the instance, while an argument that names no file and no option
// is still refused.
TEST(KeystoneProgram, ArgumentsThatBeginWithADashAndNameFilesArePaths) {
    temp_dir dir;
    dir.write("-inst.wcnf", small_instance);
    dir.write("-res", "# QUERN\n1 0 3 010\n");
    test_support::run_options options;
    // The names are passed without a folder, so they begin with '-' and can be found only from
    // inside the temporary folder.
    options.cwd = dir.path();

    options.args = {"-inst.wcnf", "-res"};
    run_result r = run_program(keystone_test::keystone_path(), options);
    EXPECT_EQ(r.exit_code, 30) << r.out;
    Answer a = parse_answer(r.out);
    expect_well_formed(a);
    ASSERT_TRUE(a.has_v);
    // The test's own working folder is a different one, so the instance is opened here by its full
    // path.
    EXPECT_EQ(cost_of_bits(dir.file("-inst.wcnf"), a.v_bits), 2);
    // Shows that "-res" was taken as the result file too. Its assignment 010 breaks only -x2 v x3,
    // hence cost 3.
    EXPECT_NE(r.out.find("c result file: starting from its assignment of cost 3"), std::string::npos) << r.out;

    options.args = {"-missing.wcnf"};
    run_result missing = run_program(keystone_test::keystone_path(), options);
    EXPECT_EQ(missing.exit_code, 255);
    EXPECT_NE(missing.out.find("unknown option '-missing.wcnf'"), std::string::npos) << missing.out;
}

TEST(KeystoneProgram, InfeasibleHardClausesGiveUnsatisfiable) {
    temp_dir dir;
    const std::vector<std::string> texts = {
        "p wcnf 2 3 9\n9 0\n1 1 0\n1 2 0\n",                              // empty hard clause
        "p wcnf 2 5 9\n9 1 2 0\n9 -1 2 0\n9 1 -2 0\n9 -1 -2 0\n3 1 0\n",  // all four sign patterns
        "p wcnf 1 2\n-1 1 0\n-1 -1 0\n",                                  // hard by weight -1, no soft
    };
    for (const std::string& text : texts) {
        run_result r = run_keystone({dir.write("u.wcnf", text)});
        Answer a = parse_answer(r.out);
        // This also demands exactly one s line, so an unsatisfiable instance is a full answer and
        // not an error.
        expect_well_formed(a);
        EXPECT_EQ(r.exit_code, 20) << text;
        EXPECT_EQ(a.s_line, "UNSATISFIABLE");
        EXPECT_FALSE(a.has_v);
        // An o line reports the cost of a solution, and here there is none to report.
        EXPECT_TRUE(a.o_lines.empty());
    }
}

TEST(KeystoneProgram, NoVariablesGivesAnEmptyVLine) {
    temp_dir dir;
    // Both clauses are empty and, in an unweighted file, soft with weight 1. Nothing can satisfy
    // them, so the optimum is 2 even with no variables.
    run_result r = run_keystone({dir.write("e.cnf", "p cnf 0 2\n0\n0\n")});
    Answer a = parse_answer(r.out);
    expect_well_formed(a);
    EXPECT_EQ(r.exit_code, 30);
    EXPECT_EQ(a.s_line, "OPTIMUM FOUND");
    ASSERT_EQ(a.o_lines.size(), 1u);
    EXPECT_EQ(a.o_lines[0], 2);
    EXPECT_TRUE(a.has_v);
    EXPECT_EQ(a.v_bits, "");
    // The v line must be there with its space, though no bits follow. The size test keeps the
    // subtraction from wrapping around on very short output, where substr would throw.
    EXPECT_EQ(r.out.substr(r.out.size() < 4 ? 0 : r.out.size() - 4), "\nv \n") << r.out;
}

TEST(KeystoneProgram, QuietModeWritesNoComments) {
    run_result r = run_keystone({"-q", keystone_test::fixture_path("johnson8_2_4.wcnf")});
    EXPECT_EQ(r.exit_code, 30);
    // Searching the whole text is enough, because the o, s and v lines of this answer do not
    // contain "c ".
    EXPECT_EQ(r.out.find("c "), std::string::npos) << r.out;
}

// --- result file -----------------------------------------------------------

TEST(KeystoneProgram, GoodResultFileIsTheFirstSolution) {
    temp_dir dir;
    std::string inst = dir.write("i.wcnf", small_instance);
    // 110 breaks -x1 (4) and -x2 v x3 (3), which makes 7; 010 breaks only the latter, which makes
    // 3. The better line comes second, so a program that simply took the first would start from 7
    // and fail.
    std::string res = dir.write("res", "# QUERN\n1 0 7 110\n2 0 3 010\n");
    run_result r = run_keystone({inst, res});
    Answer a = parse_answer(r.out);
    expect_well_formed(a);
    EXPECT_EQ(r.exit_code, 30);
    ASSERT_GE(a.o_lines.size(), 1u);
    EXPECT_EQ(a.o_lines.front(), 3);
    // The file's solution is only a start: the search must still go on to the optimum of 2.
    EXPECT_EQ(a.o_lines.back(), 2);
    EXPECT_EQ(cost_of_bits(inst, a.v_bits), 2);
}

TEST(KeystoneProgram, BadResultFilesAreNotedOnceAndIgnored) {
    temp_dir dir;
    std::string inst = dir.write("i.wcnf", small_instance);
    // Each file is unusable in its own way: a false cost, 2 bits for 3 variables, no result format
    // at all, an error message in place of results, and no file. None of them may change the
    // answer or the exit status.
    const std::vector<std::string> files = {
        dir.write("lie", "# QUERN\n1 0 1 011\n"),  // claims 1, costs 2
        dir.write("short", "# QUERN\n1 0 2 01\n"),
        dir.write("garbage", "\x01\x02 not a result file\n"),
        dir.write("quern_error", "c the input filename i.wcnf is invalid, please input the correct filename.\n"),
        dir.path() + "/missing",
    };
    for (const std::string& f : files) {
        run_result r = run_keystone({inst, f});
        Answer a = parse_answer(r.out);
        expect_well_formed(a);
        EXPECT_EQ(r.exit_code, 30) << f;
        ASSERT_FALSE(a.o_lines.empty());
        EXPECT_EQ(a.o_lines.back(), 2);
        // A lying file must not leave its cost behind as a solution.
        EXPECT_NE(a.o_lines.front(), 1);
        size_t notes = 0;
        // Continuing from at + 1 steps past the match just counted; searching from at again would
        // find the same one for ever.
        for (size_t at = r.out.find("c result file not used"); at != std::string::npos;
             at = r.out.find("c result file not used", at + 1))
            ++notes;
        EXPECT_EQ(notes, 1u) << r.out;
    }
}

// --- stopping early --------------------------------------------------------

// Pigeons 1..n+1 into n holes: "every pigeon has a hole" soft, "no two in one
// hole" hard. The optimum is 1, but proving it is far beyond a few seconds.
std::string pigeonhole(int holes) {
    int pigeons = holes + 1;
    // Numbers the variables from 1, pigeon by pigeon. With 12 holes, pigeon 0 in hole 0 is 1 and
    // pigeon 12 in hole 11 is 12 * 12 + 11 + 1 = 156, which is the variable count in the header.
    auto var = [holes](int p, int h) { return p * holes + h + 1; };
    std::vector<std::string> clauses;
    for (int p = 0; p < pigeons; ++p) {
        std::string c = "1";
        for (int h = 0; h < holes; ++h) c += " " + std::to_string(var(p, h));
        clauses.push_back(c + " 0");
    }
    // One hard clause for each hole and pair of pigeons, with q starting after p so that no pair
    // is listed twice. For 12 holes that is 12 * 78 = 936 clauses.
    for (int h = 0; h < holes; ++h)
        for (int p = 0; p < pigeons; ++p)
            for (int q = p + 1; q < pigeons; ++q)
                clauses.push_back("100 -" + std::to_string(var(p, h)) + " -" + std::to_string(var(q, h)) + " 0");
    // Built last, as the header needs the final number of clauses: 13 soft + 936 hard = 949 for 12
    // holes. The top of 100 marks the hard clauses and must stay above the soft weight of 1.
    std::string text = "p wcnf " + std::to_string(pigeons * holes) + " " + std::to_string(clauses.size()) + " 100\n";
    for (const std::string& c : clauses) text += c + "\n";
    return text;
}

// Pigeon p < holes in hole p; the last pigeon has none: cost 1.
std::string pigeonhole_solution(int holes) {
    std::string bits;
    // The loops run in the order of var in pigeonhole, so the bits line up with the variables. For
    // the last pigeon p equals holes, which h does not reach, so its bits are all 0 and its soft
    // clause is the one broken.
    for (int p = 0; p <= holes; ++p)
        for (int h = 0; h < holes; ++h) bits += (p == h) ? '1' : '0';
    return "# QUERN\n1 0 1 " + bits + "\n";
}

TEST(KeystoneProgram, TimeLimitStopsWithoutSolutionAsUnknown) {
    temp_dir dir;
    std::string inst = dir.write("php.wcnf", pigeonhole(12));
    run_result r = run_keystone({"-t", "1", inst});
    Answer a = parse_answer(r.out);
    // A run that is cut short must still close with exactly one s line.
    expect_well_formed(a);
    // Either nothing was found (UNKNOWN) or a model came first (SATISFIABLE).
    if (a.o_lines.empty()) {
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(a.s_line, "UNKNOWN");
        EXPECT_FALSE(a.has_v);
    } else {
        EXPECT_EQ(r.exit_code, 10);
        EXPECT_EQ(a.s_line, "SATISFIABLE");
        // The v line must belong to the last cost printed, whichever solution the search had
        // reached when time ran out.
        EXPECT_EQ(cost_of_bits(inst, a.v_bits), a.o_lines.back());
    }
}

TEST(KeystoneProgram, TimeLimitWithSolutionGivesSatisfiable) {
    temp_dir dir;
    std::string inst = dir.write("php.wcnf", pigeonhole(12));
    // With a solution known from the start, the outcome no longer depends on how far the search
    // gets. The cost of 1 is already optimal, but it is unproven when time runs out, so status 10
    // is expected and not 30.
    std::string res = dir.write("res", pigeonhole_solution(12));
    run_result r = run_keystone({"--time-limit=1", inst, res});
    Answer a = parse_answer(r.out);
    expect_well_formed(a);
    EXPECT_EQ(r.exit_code, 10);
    EXPECT_EQ(a.s_line, "SATISFIABLE");
    ASSERT_FALSE(a.o_lines.empty());
    EXPECT_EQ(a.o_lines.back(), 1);
    EXPECT_EQ(cost_of_bits(inst, a.v_bits), 1);
}

TEST(KeystoneProgram, TermAndIntSignalsStopCleanlyWithTheBestSolution) {
    temp_dir dir;
    std::string inst = dir.write("php.wcnf", pigeonhole(12));
    std::string res = dir.write("res", pigeonhole_solution(12));
    for (int sig : {SIGTERM, SIGINT}) {
        // There is no time limit, so the signal is what ends the run. The 700 ms must be long
        // enough for the program to start and take in the result file, since its solution is the
        // one expected back.
        run_result r = run_keystone({inst, res}, 700, sig);
        Answer a = parse_answer(r.out);
        expect_well_formed(a);
        // An exit code of 10 also shows that the program handled the signal and ended by itself;
        // the default action would have killed it without an answer.
        EXPECT_EQ(r.exit_code, 10) << "signal " << sig;
        EXPECT_EQ(a.s_line, "SATISFIABLE");
        EXPECT_EQ(cost_of_bits(inst, a.v_bits), 1);
    }
}

}  // namespace
