// The test support library on /bin/sh: how a run ends (exit code, signal,
// time limit), what reaches the program and what comes back, the pause
// before exec, process groups, and temporary folders.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>

#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using test_support::run_options;
using test_support::run_program;
using test_support::run_result;

run_result shell(const std::string& script, run_options options = {}) {
    // The caller's arguments follow the script, so the shell takes the first of them as $0 and the
    // rest as $1 onwards.
    options.args.insert(options.args.begin(), {"-c", script});
    return run_program("/bin/sh", options);
}

TEST(RunProgram, EndIsAnExitCodeOrTheSignalThatEndedIt) {
    struct end_case {
        const char* script;
        int exit_code;
        int signal;
        const char* described;
    };
    // The field that does not apply keeps its process_end default, -1 for the exit code or 0 for
    // the signal.
    const end_case cases[] = {
        {"exit 0", 0, 0, "exit 0"},
        {"exit 255", 255, 0, "exit 255"},
        {"kill -TERM $$", -1, SIGTERM, "signal 15"},
        {"kill -KILL $$", -1, SIGKILL, "signal 9"},
        // A shell that reports its child's death by signal exits normally.
        {"sh -c 'kill -TERM $$'", 128 + SIGTERM, 0, "exit 143"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        run_result r = shell(c.script);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.signal, c.signal);
        EXPECT_EQ(describe(r), c.described);
        EXPECT_FALSE(r.timed_out);
    }
}

TEST(RunProgram, ArgumentsInputAndBothOutputsArriveUnchanged) {
    test_support::temp_dir dir;
    // The length is given because a plain literal would stop at the zero byte: 9 bytes, the zero,
    // then 7 make 17.
    const std::string bytes("line one\n\0binary\n", 17);
    std::string input = dir.write("in", bytes);
    run_options options;
    // The first word becomes $0. The others check that spaces, quotes, an unexpanded $HOME and an
    // empty argument survive.
    options.args = {"argv0-seen", "with space", "'quoted' $HOME", ""};
    options.stdin_path = input;
    // printf repeats its format for each argument, so every argument shows up in its own brackets.
    run_result r = shell("printf '[%s]' \"$0\" \"$@\"; cat; echo to-err >&2; exit 3", options);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, "[argv0-seen][with space]['quoted' $HOME][]" + bytes);
    EXPECT_EQ(r.err, "to-err\n");
}

TEST(RunProgram, Argv0WorkingDirectoryAndEmptyInputByDefault) {
    test_support::temp_dir dir;
    run_options options;
    options.argv0 = "named";
    options.cwd = dir.path();
    // No word follows the script, so $0 is the shell's own argv[0], "named". wc prints 0 because
    // standard input is /dev/null.
    options.args = {"-c", "echo \"$0\"; pwd; wc -c"};
    run_result r = run_program("sh", options);  // found on PATH
    EXPECT_EQ(r.exit_code, 0) << r.err;
    char real[PATH_MAX];
    // The temporary folder may lie behind a symbolic link, while the shell reports the resolved
    // path.
    ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
    EXPECT_EQ(r.out, std::string("named\n") + real + "\n0\n");
}

TEST(RunProgram, MissingProgramEndsWithStatus127) {
    // The first name has a slash and fails in execv; the second is not found on PATH, so execv is
    // not even tried.
    EXPECT_EQ(run_program("/no/such/program", run_options{}).exit_code, 127);
    EXPECT_EQ(run_program("no-such-program-on-path", run_options{}).exit_code, 127);
}

// More than a pipe holds, to a program that reads all of it, and to one
// that reads none: the test must neither block nor die of SIGPIPE.
TEST(RunProgram, TextThroughAPipeReachesReadersAndNonReaders) {
    std::string big;
    // This makes 588,890 bytes, far above the 64 KiB a Linux pipe holds by default.
    for (int i = 0; i < 100000; ++i) big += std::to_string(i) + "\n";
    run_options reading;
    reading.stdin_text = big;
    run_result r = shell("test -p /dev/stdin && cat", reading);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, big);

    run_options ignoring;
    ignoring.stdin_text = big;
    // The shell closes the read end of the pipe, so the feeder's write fails instead of blocking.
    EXPECT_EQ(shell("exec 0<&-; echo done", ignoring).out, "done\n");
}

TEST(RunProgram, TimeLimitKillsAProgramThatDoesNotEnd) {
    run_options options;
    options.time_limit = 300ms;
    run_result r = shell("sleep 30", options);
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.signal, SIGKILL);
    // The bound leaves room for a slow machine, yet lies well under the 30 seconds of the sleep.
    EXPECT_LT(r.seconds, 10.0);
}

// The signal goes only once the program has its handler: a shell with a
// trap set after a pause still runs the trap.
TEST(RunProgram, SignalWaitsForTheHandlerWhenAsked) {
    run_options options;
    options.signal_number = SIGTERM;
    // The signal is due at once, so only the handler check holds it back; sent during the first
    // sleep, it would end the shell before the trap exists.
    options.signal_after = 0ms;
    options.signal_when_handled = true;
    // Ends the endless loop of the script if the signal does not arrive.
    options.time_limit = 20s;
    // A shell runs a trap only after its foreground command ends, hence the short sleeps in the
    // loop.
    run_result r = shell("sleep 0.3; trap 'echo caught; exit 4' TERM; while :; do sleep 0.05; done", options);
    EXPECT_EQ(describe(r), "exit 4");
    EXPECT_EQ(r.out, "caught\n");
}

TEST(RunProgram, SignalsIgnoredByTheTestAreAtTheirDefaultsInTheProgram) {
    // An ignored signal stays ignored across exec, so without the reset in the child the shell
    // would print "survived".
    signal(SIGTERM, SIG_IGN);
    run_result r = shell("kill -TERM $$; echo survived");
    signal(SIGTERM, SIG_DFL);
    EXPECT_EQ(r.signal, SIGTERM) << r.out;
}

TEST(RunProgram, BeforeExecSeesThePidOfTheProgram) {
    test_support::temp_dir dir;
    pid_t seen = 0;
    run_options options;
    options.before_exec = [&](pid_t pid) {
        seen = pid;
        test_support::write_file(dir.file("written-before"), "x");
    };
    // The script gets this path as $0. Its cat succeeds only if the callback had finished before
    // the program started, and $$ shows that exec keeps the process id.
    options.args = {dir.file("written-before")};
    run_result r = shell("echo $$; cat \"$0\"", options);
    EXPECT_EQ(r.out, std::to_string(seen) + "\nx");
    EXPECT_EQ(r.pid, seen);
}

// Running or stopped: neither gone nor a zombie waiting for its parent.
bool alive(pid_t pid) {
    std::string stat = test_support::read_file("/proc/" + std::to_string(pid) + "/stat");
    // The line reads "pid (name) state". The name may itself hold a parenthesis, so the last one
    // is sought, and the state stands two characters after it.
    size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

TEST(Process, OwnGroupReceivesGroupSignalsAndIsKilledWhenDropped) {
    test_support::temp_dir dir;
    run_options options;
    options.own_process_group = true;
    // Prints the id of the background sleep, then keeps the shell alive in wait.
    options.args = {"-c", "sleep 30 & echo $!; wait"};
    pid_t sleeper = 0;
    {
        test_support::process p("/bin/sh", options);
        // Allows about 10 seconds for the line to appear; wait returning true here would mean that
        // the shell ended early.
        for (int i = 0; i < 1000 && p.out().find('\n') == std::string::npos; ++i) ASSERT_FALSE(p.wait(10ms));
        EXPECT_EQ(getpgid(p.pid()), p.pid());
        sleeper = std::stoi(p.out());
        EXPECT_EQ(getpgid(sleeper), p.pid());

        kill(-p.pid(), SIGSTOP);
        ASSERT_TRUE(p.wait_stopped(5s));
        // wait_stopped also returns true for an end, so this tells the two apart.
        EXPECT_FALSE(p.ended());
        kill(-p.pid(), SIGCONT);
    }
    // The whole group went with the process object.
    for (int i = 0; i < 500 && alive(sleeper); ++i) usleep(10000);
    EXPECT_FALSE(alive(sleeper));
}

TEST(TempDir, RemovesEverythingButWhatLinksPointTo) {
    test_support::temp_dir outside;
    std::string kept = outside.write("kept", "stays");
    std::string path;
    {
        test_support::temp_dir dir("support_test");
        path = dir.path();
        // The prefix must start right after the last slash, at the beginning of the folder's own
        // name.
        EXPECT_EQ(path.rfind("support_test_"), path.find_last_of('/') + 1);
        ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
        dir.write("sub/file", "text");
        // Following this link during removal would delete the file that the last check reads.
        ASSERT_EQ(symlink(outside.path().c_str(), dir.file("sub/link").c_str()), 0);
        // A shell would run this name as a command; removal has to take it literally.
        ASSERT_EQ(mkdir(dir.file("'$(touch MARKER)'").c_str(), 0700), 0);
        EXPECT_EQ(test_support::read_file(dir.file("sub/file")), "text");
    }
    struct stat st;
    EXPECT_NE(stat(path.c_str(), &st), 0);
    EXPECT_EQ(test_support::read_file(kept), "stays");
}

TEST(TempDir, SplitLinesKeepsALastLineWithoutLineFeed) {
    EXPECT_EQ(test_support::split_lines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(test_support::split_lines("a\n"), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(test_support::split_lines("").empty());
}

}  // namespace
