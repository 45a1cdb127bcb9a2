// Stopping Trestle: signals sent to the launcher (or to its whole process
// group, as a terminal's Ctrl-C does) reach the stage that is running, the
// launcher waits for that stage to end, and nothing of it is left running
// afterwards. The tests run the built launcher, QUERN and keystone (as
// akmaxsat) in a scratch folder, on an instance that keystone cannot finish
// in the time the tests take.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/types.h>

#include "support/process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string hard_instance = "random-max3sat-80v.wcnf";

void write_file(const fs::path& path, const std::string& text, bool executable = false) {
    std::ofstream(path, std::ios::binary) << text;
    if (executable) fs::permissions(path, fs::perms::owner_all);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool has_line_starting(const std::vector<std::string>& lines, const std::string& start) {
    for (const auto& line : lines)
        if (line.rfind(start, 0) == 0) return true;
    return false;
}

// The processes whose working directory is dir: every process of a stage
// runs there, and nothing else does.
std::vector<pid_t> processes_in(const fs::path& dir) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code link_error;
        fs::path cwd = fs::read_symlink(entry.path() / "cwd", link_error);
        if (!link_error && cwd == dir) found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

class TrestleSignalTest : public ::testing::Test {
protected:
    test_support::temp_dir scratch{"trestle_signal"};
    fs::path root = fs::canonical(scratch.path());
    fs::path work = root / "work";
    std::unique_ptr<test_support::process> launcher;

    void SetUp() override {
        fs::create_directory(work);
        fs::copy_file(fs::path(FIXTURES) / hard_instance, work / hard_instance);
        fs::copy_file(QUERN_PATH, work / "QUERN");
        fs::copy_file(AKMAXSAT_PATH, work / "akmaxsat");
    }

    void TearDown() override {
        // A launcher or stage that a failing test left behind.
        launcher.reset();
        for (pid_t pid : processes_in(work)) kill(pid, SIGKILL);
    }

    // Starts the launcher on the hard instance, in a process group of its own
    // as a shell starts a job, with the signals at their defaults.
    void start_launcher() {
        test_support::run_options options;
        options.args = {hard_instance};
        options.cwd = work.string();
        options.own_process_group = true;
        launcher = std::make_unique<test_support::process>(TRESTLE_PATH, options);
    }

    pid_t launcher_pid() const { return launcher->pid(); }
    std::string output_text() const { return launcher->out(); }
    std::vector<std::string> output() const { return lines_of(output_text()); }

    // Waits until the launcher's output has a line that begins with start.
    void await_line(const std::string& start) {
        ASSERT_TRUE(wait_until([&] { return has_line_starting(output(), start); }, 60s))
            << "no line starting '" << start << "' in:\n"
            << output_text();
    }

    // How the launcher ended; fails after the limit.
    test_support::process_end await_end(std::chrono::milliseconds limit = 20s) {
        bool ended = launcher->wait(limit);
        EXPECT_TRUE(ended) << "the launcher did not end; output so far:\n" << output_text();
        return ended ? launcher->result() : test_support::process_end{};
    }
};

struct stop_case {
    const char* label;
    int signal_number;
    bool whole_group;  // to the launcher's process group, as from a terminal
};

void PrintTo(const stop_case& c, std::ostream* os) { *os << c.label; }

class StopDuringExactStage : public TrestleSignalTest, public ::testing::WithParamInterface<stop_case> {};

// keystone prints its best solution when stopped; the launcher waits for
// that, reports the stage as killed only if it was, writes its own stop
// lines and ends by the same signal. Nothing is written after it has ended.
TEST_P(StopDuringExactStage, StageAnswersAndLauncherEndsBySignal) {
    start_launcher();
    await_line("o ");  // keystone runs, with QUERN's assignment as its first solution
    kill(GetParam().whole_group ? -launcher_pid() : launcher_pid(), GetParam().signal_number);

    test_support::process_end end = await_end();
    ASSERT_GT(end.signal, 0) << describe(end);
    EXPECT_EQ(end.signal, GetParam().signal_number);

    std::vector<std::string> lines = output();
    ASSERT_GE(lines.size(), 4u);
    std::vector<std::string> last(lines.end() - 4, lines.end());
    EXPECT_EQ(last[0], "s SATISFIABLE");
    EXPECT_EQ(last[1].rfind("v ", 0), 0u) << last[1];
    EXPECT_EQ(last[2], "c stop akmaxsat");
    EXPECT_EQ(last[3], "c stopped by signal " + std::to_string(GetParam().signal_number));
    EXPECT_FALSE(has_line_starting(lines, "c akmaxsat was killed"));
    EXPECT_TRUE(processes_in(work).empty());

    std::string at_end = output_text();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(output_text(), at_end) << "output written after the launcher ended";
}

INSTANTIATE_TEST_SUITE_P(Signals, StopDuringExactStage,
                         ::testing::Values(stop_case{"term_to_launcher", SIGTERM, false},
                                           stop_case{"int_to_launcher", SIGINT, false},
                                           stop_case{"int_to_group", SIGINT, true},
                                           stop_case{"hup_to_launcher", SIGHUP, false},
                                           stop_case{"term_to_group", SIGTERM, true}),
                         [](const ::testing::TestParamInfo<stop_case>& info) { return info.param.label; });

// SIGKILL cannot be passed on; the stage is killed with the launcher instead
// of answering into the caller's output afterwards.
TEST_F(TrestleSignalTest, KillingTheLauncherKillsTheStage) {
    start_launcher();
    await_line("o ");
    kill(launcher_pid(), SIGKILL);
    EXPECT_EQ(describe(await_end()), "signal 9");
    EXPECT_TRUE(wait_until([&] { return processes_in(work).empty(); }, 2s));
    EXPECT_FALSE(has_line_starting(output(), "s "));
}

// A stage that does not catch the signal is killed by it, with everything it
// started; the launcher says so and does not start the exact stage.
TEST_F(TrestleSignalTest, StopDuringSolverStageEndsItAndSkipsTheExactStage) {
    write_file(work / "QUERN", "#!/bin/sh\necho '# QUERN'\nsleep 60\n", true);
    start_launcher();
    await_line("c start QUERN");
    ASSERT_TRUE(wait_until([&] { return processes_in(work).size() >= 3; }, 10s));  // sh, QUERN, sleep
    kill(launcher_pid(), SIGTERM);

    EXPECT_EQ(describe(await_end()), "signal 15");
    EXPECT_EQ(output(),
              (std::vector<std::string>{"c This is the Trestle solver, Version: MAXSAT EVALUATION 2015",
                                        "c Many thanks to the akmaxsat team!", "c start QUERN", "c stop QUERN",
                                        "c QUERN was killed by signal 15", "c stopped by signal 15"}));
    EXPECT_TRUE(processes_in(work).empty());
}

// A stop signal as the launcher starts, already pending when it begins
// (held by whoever started it): the banner, then "c stopped by signal N"
// and no stage, and the launcher ends by that signal. Sent 0 to 1 ms after
// the exec: the same, or the first stage is stopped with it; or, for a
// signal that came while the kernel and the C library were still starting
// it, before any of its own code, no output at all. Never a launcher cut
// short after it has begun to write.
TEST_F(TrestleSignalTest, StopAtStartEndsBeforeAnyStage) {
    const std::vector<std::string> stopped = {"c This is the Trestle solver, Version: MAXSAT EVALUATION 2015",
                                              "c Many thanks to the akmaxsat team!", "c stopped by signal 15"};
    test_support::run_options options;
    options.args = {hard_instance};
    options.cwd = work.string();
    options.signal_number = SIGTERM;
    options.time_limit = 20s;
    options.signal_pending_at_exec = true;
    test_support::run_result run = test_support::run_program(TRESTLE_PATH, options);
    EXPECT_EQ(describe(run), "signal 15");
    EXPECT_EQ(lines_of(run.out), stopped);

    options.signal_pending_at_exec = false;
    for (int us = 0; us <= 1000; us += 5) {
        options.signal_after_exec = std::chrono::microseconds(us);
        run = test_support::run_program(TRESTLE_PATH, options);
        EXPECT_EQ(describe(run), "signal 15") << us << " us after the exec";
        if (run.out.empty()) continue;
        // Later, the first stage may have begun: it is stopped with the launcher.
        const std::vector<std::string> lines = lines_of(run.out);
        ASSERT_GE(lines.size(), 3u) << run.out;
        EXPECT_EQ(lines[0], stopped[0]) << us << " us after the exec";
        EXPECT_EQ(lines.back(), stopped[2]) << us << " us after the exec:\n" << run.out;
    }
    EXPECT_TRUE(processes_in(work).empty());
}

// Ctrl-Z suspends the stage with the launcher, and fg resumes both: the run
// then ends as usual.
TEST_F(TrestleSignalTest, SuspendAndResumeReachTheStage) {
    write_file(work / "akmaxsat", "#!/bin/sh\necho 'c stand-in started'\nsleep 1\necho 'c stand-in done'\n", true);
    start_launcher();
    await_line("c stand-in started");
    kill(-launcher_pid(), SIGTSTP);

    ASSERT_TRUE(launcher->wait_stopped(20s));
    ASSERT_FALSE(launcher->ended()) << describe(launcher->result());
    // The stand-in would be done by now if it had not been suspended too.
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(has_line_starting(output(), "c stand-in done"));

    kill(-launcher_pid(), SIGCONT);
    EXPECT_EQ(describe(await_end()), "exit 0");
    std::vector<std::string> lines = output();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "c stand-in done");
    EXPECT_EQ(lines.back(), "c stop akmaxsat");
    EXPECT_TRUE(processes_in(work).empty());
}

}  // namespace
