// Stopping keystone while it reads: stop signals and the time limit end a
// read of the instance or the result file that is blocked (a FIFO without
// writer) or endless, and a hostile result file costs no more memory than
// the instance. Runs the built program with a watchdog, so that a program that
// does not stop fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <fstream>

#include "support.h"
#include "watched_run.h"

namespace {

using namespace std::chrono_literals;
using keystone_test::Answer;
using keystone_test::FifoWriter;
using keystone_test::parse_answer;
using test_support::run_result;
using test_support::temp_dir;

run_result run_keystone(const temp_dir& dir, const std::vector<std::string>& args,
                        std::chrono::milliseconds signal_after = 0ms, int signal_number = 0) {
    return keystone_test::run_watched(keystone_test::keystone_path(), dir.path(), args, signal_after, signal_number);
}

// x1 v x2 hard; soft: -x1 (4), -x2 v x3 (3). Optimum 3.
const char* const small_instance = "p wcnf 3 3 10\n10 1 2 0\n4 -1 0\n3 -2 3 0\n";

bool has_line(const std::string& out, const std::string& line) {
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        if (l == line) return true;
    return false;
}

// keystone stopped before it had any solution: "s UNKNOWN", status 0.
void expect_stopped_without_solution(const run_result& run) {
    EXPECT_FALSE(run.timed_out) << "keystone did not stop; output:\n" << run.out;
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    Answer a = parse_answer(run.out);
    EXPECT_EQ(a.s_count, 1) << run.out;
    EXPECT_EQ(a.s_line, "UNKNOWN");
    EXPECT_FALSE(a.has_v);
    EXPECT_TRUE(a.o_lines.empty());
}

class KeystoneStop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }  // the writer sees EPIPE instead

    temp_dir dir;
    std::string instance = dir.write("small.wcnf", small_instance);

    std::string make_fifo(const std::string& name) {
        std::string path = dir.path() + "/" + name;
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
        return path;
    }
};

struct SignalCase {
    const char* name;
    int signal_number;
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class StopSignalWhileWaitingForResultFile : public KeystoneStop, public ::testing::WithParamInterface<SignalCase> {};

// open() of a FIFO without writer blocks; the signal must end it.
TEST_P(StopSignalWhileWaitingForResultFile, EndsAtOnceWithUnknown) {
    std::string fifo = make_fifo("res");
    run_result run = run_keystone(dir, {instance, fifo}, 300ms, GetParam().signal_number);
    expect_stopped_without_solution(run);
    EXPECT_LT(run.seconds, 2.0);
    EXPECT_TRUE(has_line(run.out, "c result file not used: reading it was stopped")) << run.out;
}

class StopSignalWhileWaitingForInstance : public KeystoneStop, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(StopSignalWhileWaitingForInstance, EndsAtOnceWithUnknown) {
    std::string fifo = make_fifo("instance");
    run_result run = run_keystone(dir, {fifo}, 300ms, GetParam().signal_number);
    expect_stopped_without_solution(run);
    EXPECT_LT(run.seconds, 2.0);
    EXPECT_TRUE(has_line(run.out, "c stopped while reading the instance")) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalWhileWaitingForInstance,
                         ::testing::Values(SignalCase{"term", SIGTERM}, SignalCase{"int", SIGINT},
                                           SignalCase{"hup", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalWhileWaitingForResultFile,
                         ::testing::Values(SignalCase{"term", SIGTERM}, SignalCase{"int", SIGINT},
                                           SignalCase{"hup", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// The writer is there but sends nothing more: read() blocks.
TEST_F(KeystoneStop, StopSignalEndsABlockedRead) {
    std::string fifo = make_fifo("res");
    FifoWriter writer(fifo, "# QUERN\n1 0 3 01", "", 0, 0ms, true);
    std::this_thread::sleep_for(10ms);
    run_result run = run_keystone(dir, {instance, fifo}, 500ms, SIGTERM);
    writer.stop();
    expect_stopped_without_solution(run);
    EXPECT_LT(run.seconds, 2.5);
}

// The time limit counts from the start and covers reading: a result file
// that never opens, and one whose only result line never ends.
TEST_F(KeystoneStop, TimeLimitEndsAWaitForTheResultFile) {
    std::string fifo = make_fifo("res");
    run_result run = run_keystone(dir, {"-t", "0.5", instance, fifo});
    expect_stopped_without_solution(run);
    EXPECT_GE(run.seconds, 0.45);
    EXPECT_LT(run.seconds, 2.5);
}

TEST_F(KeystoneStop, TimeLimitEndsAWaitForTheInstance) {
    std::string fifo = make_fifo("instance");
    run_result run = run_keystone(dir, {"-t", "0.5", fifo});
    expect_stopped_without_solution(run);
    EXPECT_GE(run.seconds, 0.45);
    EXPECT_LT(run.seconds, 2.5);
}

// Comment lines for as long as keystone reads: the header never comes.
TEST_F(KeystoneStop, TimeLimitEndsAnEndlessInstance) {
    std::string fifo = make_fifo("instance");
    std::string comments;
    for (int i = 0; i < 1024; ++i) comments += "c no header yet\n";
    FifoWriter writer(fifo, "", comments, 1L << 30, 5ms);
    run_result run = run_keystone(dir, {"-t", "1", fifo});
    writer.stop();
    expect_stopped_without_solution(run);
    EXPECT_GE(run.seconds, 0.95);
    EXPECT_LT(run.seconds, 3.0);
}

TEST_F(KeystoneStop, TimeLimitEndsAnEndlessResultLine) {
    std::string fifo = make_fifo("res");
    // 64 KiB of values every 5 ms for as long as keystone reads.
    FifoWriter writer(fifo, "# QUERN\n1 0 3 ", std::string(1 << 16, '1'), 1L << 30, 5ms);
    run_result run = run_keystone(dir, {"-t", "1", instance, fifo});
    writer.stop();
    expect_stopped_without_solution(run);
    EXPECT_GE(run.seconds, 0.95);
    EXPECT_LT(run.seconds, 3.0);
}

// A 256 MiB result line for a 3-variable instance is refused as too long
// without being held: keystone's peak memory stays that of a plain run.
TEST_F(KeystoneStop, OverlongResultLineIsRefusedInBoundedMemory) {
    run_result plain = run_keystone(dir, {instance});
    ASSERT_EQ(plain.exit_code, 30) << plain.out;

    std::string fifo = make_fifo("res");
    const long chunks = 4096;  // of 64 KiB: 256 MiB
    FifoWriter writer(fifo, "# QUERN\n1 0 3 010\n2 0 3 ", std::string(1 << 16, '1'), chunks, 0ms);
    run_result run = run_keystone(dir, {instance, fifo});
    writer.stop();
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 30) << run.out;
    EXPECT_TRUE(has_line(run.out, "c result file not used: its assignment has " + std::to_string(chunks << 16) +
                                      " values for 3 variables"))
        << run.out;
    EXPECT_LT(run.max_rss_kb, plain.max_rss_kb + 32 * 1024)
        << "plain run: " << plain.max_rss_kb << " KiB; with the long line: " << run.max_rss_kb << " KiB";
}

// A compressed file of a few MiB that decodes to many GiB of comment lines
// (a preamble that never ends): the decoder produces far more than it
// reads, so that stops are seen only if decoding itself looks for them. It
// is made here, as copies of one compressed stream (the reader takes
// concatenated streams one after the other).
struct BombCase {
    const char* name;
    const char* tool;  // compresses standard input to standard output
    int stream_mib;    // what one stream decodes to
    int copies;        // of the stream
};
void PrintTo(const BombCase& c, std::ostream* os) { *os << c.name; }

std::string write_bomb(const temp_dir& dir, const BombCase& c) {
    std::string lines;
    while (lines.size() < (size_t(c.stream_mib) << 20)) lines += "c a comment line, and the header never comes\n";
    test_support::run_options options;
    options.args = {"-c"};
    options.stdin_text = lines;
    const std::string tool = test_support::find_program(c.tool);
    if (tool.empty()) return "";
    run_result packed = test_support::run_program(tool, options);
    if (!packed.exited(0) || packed.out.empty()) return "";
    const std::string path = dir.path() + "/bomb";
    std::ofstream file(path, std::ios::binary);
    for (int i = 0; i < c.copies; ++i) file << packed.out;
    return file.good() ? path : "";
}

class StopWhileDecompressing : public KeystoneStop, public ::testing::WithParamInterface<BombCase> {};

TEST_P(StopWhileDecompressing, TimeLimitHolds) {
    const std::string bomb = write_bomb(dir, GetParam());
    if (bomb.empty()) GTEST_SKIP() << GetParam().tool << " is not installed";
    run_result run = run_keystone(dir, {"-t", "1", bomb});
    expect_stopped_without_solution(run);
    EXPECT_TRUE(has_line(run.out, "c stopped while reading the instance")) << run.out;
    EXPECT_GE(run.seconds, 0.95);
    EXPECT_LT(run.seconds, 1.5);
}

TEST_P(StopWhileDecompressing, StopSignalHolds) {
    const std::string bomb = write_bomb(dir, GetParam());
    if (bomb.empty()) GTEST_SKIP() << GetParam().tool << " is not installed";
    run_result run = run_keystone(dir, {bomb}, 500ms, SIGTERM);
    expect_stopped_without_solution(run);
    EXPECT_TRUE(has_line(run.out, "c stopped while reading the instance")) << run.out;
    EXPECT_LT(run.seconds, 1.0);
}

// 16 GiB each, but gzip, whose streams expand a thousandfold at most: 4 GiB.
INSTANTIATE_TEST_SUITE_P(Formats, StopWhileDecompressing,
                         ::testing::Values(BombCase{"gzip", "gzip", 4, 1024}, BombCase{"xz", "xz", 64, 256},
                                           BombCase{"bzip2", "bzip2", 4, 4096}, BombCase{"zstd", "zstd", 64, 256}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A stop signal at keystone's first moment: one already pending when the
// program starts (blocked by whoever started it) is a stop as soon as the
// stop handling is in place, which is before anything else keystone does.
TEST(KeystoneEarlyStop, SignalPendingAtStartIsAStop) {
    temp_dir dir;
    const std::string instance = dir.write("small.wcnf", small_instance);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        test_support::run_options options;
        options.args = {instance};
        options.signal_number = signal_number;
        options.signal_pending_at_exec = true;
        options.time_limit = 20s;
        run_result run = test_support::run_program(keystone_test::keystone_path(), options);
        expect_stopped_without_solution(run);
        EXPECT_TRUE(has_line(run.out, "c stopped while reading the instance")) << run.out;
    }
}

// Stop signals from 0 to 1 ms after the exec, many runs: each one is handled
// as a stop (an answer), or it came while the kernel and the C
// library were still starting the program, before any of keystone's own
// code, and ended it with no output at all. Never a run cut short by the
// default action after it has begun.
TEST(KeystoneEarlyStop, SignalRightAfterStartIsAStopOrComesFirst) {
    temp_dir dir;
    const std::string instance = dir.write("small.wcnf", small_instance);
    for (int us = 0; us <= 1000; us += 5) {
        test_support::run_options options;
        options.args = {instance};
        options.signal_number = (us % 2 == 0) ? SIGTERM : SIGINT;
        options.signal_after_exec = std::chrono::microseconds(us);
        options.time_limit = 20s;
        run_result run = test_support::run_program(keystone_test::keystone_path(), options);
        if (run.signal != 0) {
            EXPECT_EQ(run.signal, options.signal_number);
            EXPECT_EQ(run.out, "") << us << " us after the exec";
        } else {
            // Stopped at once, or (the instance is small) done before the signal came.
            EXPECT_TRUE(run.exited(0) || run.exited(30)) << us << " us after the exec:\n" << run.out;
            EXPECT_EQ(parse_answer(run.out).s_count, 1) << us << " us after the exec:\n" << run.out;
        }
    }
}

}  // namespace
