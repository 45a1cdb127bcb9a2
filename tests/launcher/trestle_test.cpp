// End-to-end tests of the Trestle launcher. Every test runs the built program
// in a fresh temporary working directory, with QUERN (the built solver, or a
// shell stand-in when the solver is not part of the build) and a stand-in
// akmaxsat that records the arguments it received and what the result file
// held when it started.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/types.h>

#include "solver_output.h"
#include "support/process.h"
#include "support/temp_dir.h"

using namespace quern;

namespace fs = std::filesystem;

namespace {

const std::string banner_1 = "c This is the Trestle solver, Version: MAXSAT EVALUATION 2015";
const std::string banner_2 = "c Many thanks to the akmaxsat team!";
const std::string akmaxsat_line = "c stand-in akmaxsat ran";

// Three variables, two hard and two soft clauses.
const std::string instance_text = "c small test instance\np wcnf 3 4 10\n10 1 2 0\n10 -1 3 0\n3 -2 0\n5 -3 0\n";

// Records its arguments NUL-separated and a copy of the result file, writes
// one line and ends with a typical exact-solver status, which must not be
// reported by the launcher.
const std::string akmaxsat_script =
    "#!/bin/sh\n"
    "printf '%s\\0' \"$@\" > akmaxsat_args\n"
    "cat -- \"$2\" > akmaxsat_saw\n"
    "echo 'c stand-in akmaxsat ran'\n"
    "exit 20\n";

// Records its arguments NUL-separated and writes a short result file.
const std::string recording_quern_script =
    "#!/bin/sh\n"
    "printf '%s\\0' \"$@\" > quern_args\n"
    "echo '# QUERN'\n";

#ifndef QUERN_PATH
// Used only when the solver is not part of the build: reads the instance the
// way the solver's command line takes it and writes output of the same form.
const std::string reading_quern_script =
    "#!/bin/sh\n"
    "if [ \"$#\" -ne 3 ]; then echo \"c Usage: $0 <instance> <seed> <max_tries>\"; exit 255; fi\n"
    "if ! grep -q '^p ' < \"$1\" 2>/dev/null; then\n"
    "  printf 'c the input filename %s is invalid, please input the correct filename.\\n' \"$1\"\n"
    "  exit 255\n"
    "fi\n"
    "echo '# QUERN'\n"
    "i=1; while [ \"$i\" -le \"$3\" ]; do echo \"$i 0 3 101\"; i=$((i+1)); done\n";
#endif

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& text, bool executable = false) {
    std::ofstream(path, std::ios::binary) << text;
    if (executable)
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    for (char ch : text) {
        if (ch == separator) {
            parts.push_back(part);
            part.clear();
        } else {
            part += ch;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

bool is_number(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::set<std::string> entries_of(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

std::vector<std::string> result_files_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& name : entries_of(dir))
        if (name.rfind("quern_res_", 0) == 0) names.push_back(name);
    return names;
}

// True when text is QUERN's header line followed by ten result lines for
// tries 1 to 10.
::testing::AssertionResult is_full_result(const std::string& text) {
    std::vector<std::string> lines = split(text, '\n');
    if (text.empty() || text.back() != '\n') return ::testing::AssertionFailure() << "no final line feed in:\n" << text;
    if (lines.size() != 11 || lines[0] != "# QUERN")
        return ::testing::AssertionFailure() << "expected header and ten result lines, got:\n" << text;
    for (size_t i = 1; i < lines.size(); ++i) {
        // A result line, as every reader of QUERN's output reads it, for try i.
        long long cost;
        std::string bits;
        bool good =
            parse_quern_result_line(lines[i], &cost, &bits) && lines[i].rfind(std::to_string(i) + " 0 ", 0) == 0;
        if (!good) return ::testing::AssertionFailure() << "bad result line " << i << ": " << lines[i];
    }
    return ::testing::AssertionSuccess();
}

struct run_outcome : test_support::process_end {
    pid_t pid = 0;
    std::vector<std::string> lines;  // standard output, line by line
    std::string err;                 // standard error
};

class TrestleTest : public ::testing::Test {
protected:
    test_support::temp_dir scratch{"trestle_test"};
    fs::path root = scratch.path();  // holds everything of one test
    fs::path work;                   // the launcher's working directory

    void SetUp() override {
        work = root / "work";
        fs::create_directory(work);
    }

    // Runs the launcher program with args in folder cwd. before_exec is
    // called with the child's process id before the child execs the program.
    run_outcome run_trestle(const std::vector<std::string>& args, const fs::path& cwd,
                            const std::string& program = TRESTLE_PATH,
                            const std::function<void(pid_t)>& before_exec = nullptr) {
        test_support::run_options options;
        options.args = args;
        options.cwd = cwd.string();
        options.before_exec = before_exec;
        test_support::run_result result = test_support::run_program(program, options);
        run_outcome outcome;
        static_cast<test_support::process_end&>(outcome) = result;
        outcome.pid = result.pid;
        outcome.lines = split(result.out, '\n');
        outcome.err = result.err;
        return outcome;
    }

    // Puts the solver that reads instances into dir.
    static void install_quern(const fs::path& dir) {
#ifdef QUERN_PATH
        write_file(dir / "QUERN", read_file(QUERN_PATH), true);
#else
        write_file(dir / "QUERN", reading_quern_script, true);
#endif
    }

    static void install_akmaxsat(const fs::path& dir, const std::string& script = akmaxsat_script) {
        write_file(dir / "akmaxsat", script, true);
    }

    // A folder with a copy of the launcher and nothing else, so that
    // nothing is found beside the executable unless a test puts it there.
    fs::path make_launcher_folder(const std::string& name) {
        fs::path folder = root / name;
        fs::create_directory(folder);
        write_file(folder / "Trestle", read_file(TRESTLE_PATH), true);
        return folder;
    }
};

std::vector<std::string> stage_lines(const std::vector<std::string>& quern_report,
                                     const std::vector<std::string>& akmaxsat_output,
                                     const std::vector<std::string>& akmaxsat_report) {
    std::vector<std::string> lines{banner_1, banner_2, "c start QUERN", "c stop QUERN"};
    lines.insert(lines.end(), quern_report.begin(), quern_report.end());
    lines.push_back("c start akmaxsat");
    lines.insert(lines.end(), akmaxsat_output.begin(), akmaxsat_output.end());
    lines.push_back("c stop akmaxsat");
    lines.insert(lines.end(), akmaxsat_report.begin(), akmaxsat_report.end());
    return lines;
}

const std::vector<std::string> normal_lines = stage_lines({}, {akmaxsat_line}, {});

TEST_F(TrestleTest, RunsBothStagesAndLeavesResultFileNamedByPidAndTime) {
    write_file(work / "inst.wcnf", instance_text);
    install_quern(work);
    install_akmaxsat(work);

    long before = static_cast<long>(time(nullptr));
    run_outcome outcome = run_trestle({"inst.wcnf"}, work);
    long after = static_cast<long>(time(nullptr));

    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.lines, normal_lines);
    EXPECT_EQ(outcome.err, "");

    std::vector<std::string> results = result_files_in(work);
    ASSERT_EQ(results.size(), 1u);
    // quern_res_<pid>_<seconds>
    std::vector<std::string> parts = split(results[0], '_');
    ASSERT_EQ(parts.size(), 4u) << results[0];
    ASSERT_TRUE(is_number(parts[3])) << results[0];
    EXPECT_EQ(parts[2], std::to_string(outcome.pid));
    long seconds = std::stol(parts[3]);
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);

    std::string result = read_file(work / results[0]);
    EXPECT_TRUE(is_full_result(result));
    EXPECT_EQ(split(read_file(work / "akmaxsat_args"), '\0'),
              (std::vector<std::string>{"inst.wcnf", "./" + results[0]}));
    // The result file was complete when the exact stage started.
    EXPECT_EQ(read_file(work / "akmaxsat_saw"), result);
    EXPECT_EQ(entries_of(work),
              (std::set<std::string>{"inst.wcnf", "QUERN", "akmaxsat", results[0], "akmaxsat_args", "akmaxsat_saw"}));
}

// The name depends on the pid and the second the launcher starts in, so the
// test holds the child before exec, learns its pid and fills every candidate
// name for the next half minute with stale text longer than a result.
TEST_F(TrestleTest, ExistingResultFileIsEmptiedAndRewritten) {
    write_file(work / "inst.wcnf", instance_text);
    install_quern(work);
    install_akmaxsat(work);
    std::string stale;
    for (int i = 0; i < 200; ++i) stale += "stale line " + std::to_string(i) + "\n";
    std::vector<std::string> candidates;

    run_outcome outcome = run_trestle({"inst.wcnf"}, work, TRESTLE_PATH, [&](pid_t pid) {
        long now = static_cast<long>(time(nullptr));
        for (long t = now; t < now + 30; ++t) {
            candidates.push_back("quern_res_" + std::to_string(pid) + "_" + std::to_string(t));
            write_file(work / candidates.back(), stale);
        }
    });
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.lines, normal_lines);

    std::vector<std::string> rewritten;
    for (const auto& name : candidates)
        if (read_file(work / name) != stale) rewritten.push_back(name);
    ASSERT_EQ(rewritten.size(), 1u);
    EXPECT_TRUE(is_full_result(read_file(work / rewritten[0])));
    EXPECT_EQ(split(read_file(work / "akmaxsat_args"), '\0'),
              (std::vector<std::string>{"inst.wcnf", "./" + rewritten[0]}));
}

struct path_case {
    const char* label;
    std::string path;  // relative to the working directory
};

const std::vector<path_case> hostile_paths = {
    {"space", "my  instance.wcnf"},
    {"single_quote", "it's.wcnf"},
    {"quote_pair", "''"},
    {"double_quote", "say \"hi\".wcnf"},
    {"command_substitution", "$(touch MARKER).wcnf"},
    {"back_quotes", "`touch MARKER`.wcnf"},
    {"variables", "$HOME${IFS}$1.wcnf"},
    {"backslash", "back\\slash\\'\\.wcnf"},
    {"newline", "new\nline.wcnf"},
    {"leading_dash", "-inst.wcnf"},
    {"operators", "a; touch MARKER & b | c > d < e.wcnf"},
    {"glob", "* ?.wcnf"},
    {"everything", "-a b 'c' \"d\" $(touch MARKER) `touch MARKER` \\e\nf;g'\\''.wcnf"},
    {"folder_with_quotes", "dir 'x' $(touch MARKER)/in\nst.wcnf"},
};

void PrintTo(const path_case& c, std::ostream* os) { *os << c.label; }

class TrestlePathTest : public TrestleTest, public ::testing::WithParamInterface<path_case> {
protected:
    // Writes the instance under its hostile name and returns the entry that
    // now stands in the working directory for it.
    std::string place_instance() {
        fs::path path = work / GetParam().path;
        fs::create_directories(path.parent_path());
        write_file(path, instance_text);
        return fs::relative(path, work).begin()->string();
    }
};

TEST_P(TrestlePathTest, SolverReadsTheInstanceAndExactStageGetsItUnchanged) {
    std::string entry = place_instance();
    install_quern(work);
    install_akmaxsat(work);

    run_outcome outcome = run_trestle({GetParam().path}, work);

    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.lines, normal_lines);
    std::vector<std::string> results = result_files_in(work);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(is_full_result(read_file(work / results[0])));
    EXPECT_EQ(split(read_file(work / "akmaxsat_args"), '\0'),
              (std::vector<std::string>{GetParam().path, "./" + results[0]}));
    // Nothing but the two stages ran: no marker, no stray files.
    EXPECT_EQ(entries_of(work),
              (std::set<std::string>{entry, "QUERN", "akmaxsat", results[0], "akmaxsat_args", "akmaxsat_saw"}));
}

TEST_P(TrestlePathTest, SolverGetsTheInstanceUnchangedWithSeedAndTries) {
    place_instance();
    write_file(work / "QUERN", recording_quern_script, true);
    install_akmaxsat(work);

    run_outcome outcome = run_trestle({GetParam().path}, work);

    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(split(read_file(work / "quern_args"), '\0'), (std::vector<std::string>{GetParam().path, "1", "10"}));
    EXPECT_FALSE(fs::exists(work / "MARKER"));
}

INSTANTIATE_TEST_SUITE_P(HostilePaths, TrestlePathTest, ::testing::ValuesIn(hostile_paths),
                         [](const ::testing::TestParamInfo<path_case>& info) { return info.param.label; });

// A solver that fails is the solver's business: the exact stage runs all the
// same on whatever the result file holds, and nothing extra is reported.
TEST_F(TrestleTest, FailingSolverIsFollowedByExactStage) {
    struct failing_case {
        const char* label;
        const char* quern_script;  // nullptr: the solver that reads instances
        std::string expected_result_start;
    };
    const std::vector<failing_case> cases = {
        {"unreadable instance", nullptr, "c "},
        {"solver ends with status 3", "#!/bin/sh\necho '# QUERN'\nexit 3\n", "# QUERN\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(work);
        fs::create_directory(work);
        if (c.quern_script)
            write_file(work / "QUERN", c.quern_script, true);
        else
            install_quern(work);
        install_akmaxsat(work);

        run_outcome outcome = run_trestle({"missing.wcnf"}, work);

        EXPECT_EQ(outcome.exit_code, 0);
        EXPECT_EQ(outcome.lines, normal_lines);
        std::vector<std::string> results = result_files_in(work);
        ASSERT_EQ(results.size(), 1u);
        std::string result = read_file(work / results[0]);
        EXPECT_EQ(result.rfind(c.expected_result_start, 0), 0u) << result;
        EXPECT_EQ(read_file(work / "akmaxsat_saw"), result);
    }
}

// The result file is the solver's standard output byte for byte, whatever it
// holds; the solver's standard error stays the launcher's, and the launcher
// reads neither.
TEST_F(TrestleTest, ResultFileHoldsExactlyWhatTheSolverWroteToStandardOutput) {
    static const char bytes[] = "# QUERN\n\0\x01\xff binary \r\n and no line end";
    const std::string garbage(bytes, sizeof bytes - 1);
    write_file(work / "garbage", garbage);
    write_file(work / "QUERN", "#!/bin/sh\ncat garbage\necho 'c solver complains' >&2\n", true);
    install_akmaxsat(work);
    write_file(work / "inst.wcnf", instance_text);

    run_outcome outcome = run_trestle({"inst.wcnf"}, work);

    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.lines, normal_lines);
    EXPECT_EQ(outcome.err, "c solver complains\n");
    std::vector<std::string> results = result_files_in(work);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(read_file(work / results[0]), garbage);
    EXPECT_EQ(read_file(work / "akmaxsat_saw"), garbage);
}

TEST_F(TrestleTest, WrongArgumentCountPrintsUsageAndRunsNothing) {
    const std::vector<std::vector<std::string>> cases = {{}, {"a.wcnf", "b.wcnf"}, {"a.wcnf", "1", "10"}};
    write_file(work / "a.wcnf", instance_text);
    write_file(work / "QUERN", recording_quern_script, true);
    install_akmaxsat(work);
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        run_outcome outcome = run_trestle(args, work);
        EXPECT_EQ(outcome.exit_code, 255);
        std::string usage = std::string("c Usage: ") + TRESTLE_PATH + " <instance>";
        EXPECT_EQ(outcome.lines, (std::vector<std::string>{banner_1, banner_2, usage}));
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(entries_of(work), (std::set<std::string>{"a.wcnf", "QUERN", "akmaxsat"}));
    }
}

// The launcher copy lives in a folder whose name needs quoting; the stand-ins
// write their records into the working directory, so the records show which
// program ran.
TEST_F(TrestleTest, ProgramsAreTakenFromWorkingDirectoryFirstThenBesideTheLauncher) {
    struct lookup_case {
        const char* label;
        enum { none, executable, not_executable, folder } local_quern;  // what ./QUERN is
        bool expect_local_quern;
    };
    const std::vector<lookup_case> cases = {
        {"nothing in the working directory", lookup_case::none, false},
        {"own QUERN in the working directory", lookup_case::executable, true},
        {"non-executable QUERN in the working directory", lookup_case::not_executable, false},
        {"folder named QUERN in the working directory", lookup_case::folder, false},
    };
    fs::path folder = make_launcher_folder("bin 'A' $(touch MARKER)");
    install_quern(folder);
    install_akmaxsat(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(work);
        fs::create_directory(work);
        write_file(work / "inst.wcnf", instance_text);
        if (c.local_quern == lookup_case::folder)
            fs::create_directory(work / "QUERN");
        else if (c.local_quern != lookup_case::none)
            write_file(work / "QUERN", "#!/bin/sh\necho '# local QUERN'\n", c.local_quern == lookup_case::executable);

        run_outcome outcome = run_trestle({"inst.wcnf"}, work, (folder / "Trestle").string());

        EXPECT_EQ(outcome.exit_code, 0);
        EXPECT_EQ(outcome.lines, normal_lines);
        std::vector<std::string> results = result_files_in(work);
        ASSERT_EQ(results.size(), 1u);
        std::string result = read_file(work / results[0]);
        if (c.expect_local_quern)
            EXPECT_EQ(result, "# local QUERN\n");
        else
            EXPECT_TRUE(is_full_result(result));
        EXPECT_EQ(split(read_file(work / "akmaxsat_args"), '\0'),
                  (std::vector<std::string>{"inst.wcnf", "./" + results[0]}));
        EXPECT_FALSE(fs::exists(work / "MARKER"));
        EXPECT_FALSE(fs::exists(folder / "MARKER"));
    }
}

TEST_F(TrestleTest, OwnAkmaxsatInWorkingDirectoryWinsOverTheOneBeside) {
    fs::path folder = make_launcher_folder("A");
    install_quern(folder);
    write_file(folder / "akmaxsat", "#!/bin/sh\necho 'c akmaxsat beside the launcher'\n", true);
    write_file(work / "inst.wcnf", instance_text);
    install_akmaxsat(work);

    run_outcome outcome = run_trestle({"inst.wcnf"}, work, (folder / "Trestle").string());

    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.lines, normal_lines);
}

// A stage that cannot run, or is killed, gets one "c " line after its stop
// line; the launcher goes on and ends with status 0.
TEST_F(TrestleTest, StageThatCannotRunIsReported) {
    struct failure_case {
        const char* label;
        const char* quern;     // script put in the working directory; "" = real solver; nullptr = none
        const char* akmaxsat;  // script put in the working directory; nullptr = none
        bool akmaxsat_executable;
        std::vector<std::string> expected;
    };
    const std::string not_found = "could not be run (shell status 127: program not found)";
    const std::string not_executable = "could not be run (shell status 126: program not executable)";
    const std::vector<failure_case> cases = {
        {"akmaxsat missing", "", nullptr, false, stage_lines({}, {}, {"c akmaxsat " + not_found})},
        {"akmaxsat not executable", "", "#!/bin/sh\nexit 0\n", false,
         stage_lines({}, {}, {"c akmaxsat " + not_executable})},
        {"QUERN missing", nullptr, akmaxsat_script.c_str(), true,
         stage_lines({"c QUERN " + not_found}, {akmaxsat_line}, {})},
        {"both missing", nullptr, nullptr, false,
         stage_lines({"c QUERN " + not_found}, {}, {"c akmaxsat " + not_found})},
        {"akmaxsat killed", "", "#!/bin/sh\necho 'c dying'\nkill -9 $$\n", true,
         stage_lines({}, {"c dying"}, {"c akmaxsat was killed by signal 9"})},
        {"QUERN killed", "#!/bin/sh\nkill -TERM $$\n", akmaxsat_script.c_str(), true,
         stage_lines({"c QUERN was killed by signal 15"}, {akmaxsat_line}, {})},
        // A script whose own child was killed reports it as the shell does.
        {"QUERN reports a killed child", "#!/bin/sh\nsh -c 'kill -TERM $$'\n", akmaxsat_script.c_str(), true,
         stage_lines({"c QUERN was killed by signal 15 (shell status 143)"}, {akmaxsat_line}, {})},
    };
    fs::path folder = make_launcher_folder("A");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(work);
        fs::create_directory(work);
        write_file(work / "inst.wcnf", instance_text);
        if (c.quern && *c.quern)
            write_file(work / "QUERN", c.quern, true);
        else if (c.quern)
            install_quern(work);
        if (c.akmaxsat) write_file(work / "akmaxsat", c.akmaxsat, c.akmaxsat_executable);

        run_outcome outcome = run_trestle({"inst.wcnf"}, work, (folder / "Trestle").string());

        EXPECT_EQ(outcome.exit_code, 0);
        EXPECT_EQ(outcome.lines, c.expected);
        std::vector<std::string> results = result_files_in(work);
        ASSERT_EQ(results.size(), 1u);
        // The shell's redirection creates the file even when the solver
        // cannot run; it then stays empty.
        if (!c.quern) {
            EXPECT_EQ(read_file(work / results[0]), "");
        }
    }
}

}  // namespace
