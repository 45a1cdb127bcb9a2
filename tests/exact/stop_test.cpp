// Stopping keystone while it reads: stop signals and the time limit end a
// read that is blocked (a FIFO without writer) or endless (a result line
// that never ends), and a hostile result file costs no more memory than the
// instance. Runs the built program with a watchdog, so that a program that
// does not stop fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support.h"

namespace {

using namespace std::chrono_literals;
using keystone_test::Answer;
using keystone_test::parse_answer;
using keystone_test::TempDir;

// x1 v x2 hard; soft: -x1 (4), -x2 v x3 (3). Optimum 3.
const char* const small_instance = "p wcnf 3 3 10\n10 1 2 0\n4 -1 0\n3 -2 3 0\n";

struct ProgramRun {
    int exit_status = -1;  // when it exited
    int signal = 0;        // when a signal ended it
    bool hung = false;     // the watchdog had to kill it
    double seconds = 0;
    long max_rss_kb = 0;
    std::string out;
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs keystone with args, standard output into a file of dir; sends
// signal_number after signal_after (when given); kills it after watchdog.
ProgramRun run_keystone(const TempDir& dir, const std::vector<std::string>& args,
                 std::chrono::milliseconds signal_after = 0ms, int signal_number = 0,
                 std::chrono::milliseconds watchdog = 20s) {
    std::string program = keystone_test::keystone_path();
    std::string out_path = dir.path() + "/stdout";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    auto started = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        for (int s : {SIGTERM, SIGINT, SIGHUP, SIGALRM, SIGPIPE}) signal(s, SIG_DFL);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = open("/dev/null", O_WRONLY);
        if (out < 0 || null < 0) _exit(97);
        dup2(out, 1);
        dup2(null, 2);
        execv(program.c_str(), argv.data());
        _exit(96);
    }
    ProgramRun run;
    if (pid < 0) return run;
    bool signalled = false;
    int status = 0;
    struct rusage usage {};
    for (;;) {
        pid_t ended = wait4(pid, &status, WNOHANG, &usage);
        if (ended == pid) break;
        auto elapsed = std::chrono::steady_clock::now() - started;
        if (signal_number != 0 && !signalled && elapsed >= signal_after) {
            kill(pid, signal_number);
            signalled = true;
        }
        if (elapsed >= watchdog && !run.hung) {
            kill(pid, SIGKILL);
            run.hung = true;
        }
        std::this_thread::sleep_for(5ms);
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.max_rss_kb = usage.ru_maxrss;
    if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.out = read_file(out_path);
    return run;
}

bool has_line(const std::string& out, const std::string& line) {
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        if (l == line) return true;
    return false;
}

// keystone stopped before it had any solution: "s UNKNOWN", status 0.
void expect_stopped_without_solution(const ProgramRun& run) {
    EXPECT_FALSE(run.hung) << "keystone did not stop; output:\n" << run.out;
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, 0) << run.out;
    Answer a = parse_answer(run.out);
    EXPECT_EQ(a.s_count, 1) << run.out;
    EXPECT_EQ(a.s_line, "UNKNOWN");
    EXPECT_FALSE(a.has_v);
    EXPECT_TRUE(a.o_lines.empty());
}

// Writes into a FIFO from a thread of the test: opens it once keystone opens
// it for reading, writes `head`, then `chunk` over and over (pausing between
// chunks) until `chunks` have gone, the reader has gone, or stop() is called.
// With keep_open it then holds its end open, sending nothing, until stop().
class FifoWriter {
public:
    FifoWriter(const std::string& path, std::string head, std::string chunk, long chunks,
               std::chrono::milliseconds pause, bool keep_open = false)
        : thread_([=] { write_all(path, head, chunk, chunks, pause, keep_open); }) {}
    ~FifoWriter() { stop(); }
    void stop() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    void write_all(const std::string& path, const std::string& head, const std::string& chunk, long chunks,
                   std::chrono::milliseconds pause, bool keep_open) {
        int fd = -1;
        while (!done_ && (fd = open(path.c_str(), O_WRONLY | O_NONBLOCK)) < 0)
            std::this_thread::sleep_for(2ms);  // ENXIO until the reader is there
        if (fd < 0) return;
        fcntl(fd, F_SETFL, 0);
        if (send(fd, head)) {
            for (long i = 0; i < chunks && !done_; ++i) {
                if (!send(fd, chunk)) break;
                if (pause > 0ms) std::this_thread::sleep_for(pause);
            }
        }
        while (keep_open && !done_) std::this_thread::sleep_for(2ms);
        close(fd);
    }

    // False once the reader has closed its end.
    bool send(int fd, const std::string& text) {
        size_t at = 0;
        while (at < text.size() && !done_) {
            ssize_t n = write(fd, text.data() + at, text.size() - at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            at += size_t(n);
        }
        return true;
    }

    std::atomic<bool> done_{false};
    std::thread thread_;
};

class KeystoneStop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }  // the writer sees EPIPE instead

    TempDir dir;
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
    ProgramRun run = run_keystone(dir, {instance, fifo}, 300ms, GetParam().signal_number);
    expect_stopped_without_solution(run);
    EXPECT_LT(run.seconds, 2.0);
    EXPECT_TRUE(has_line(run.out, "c result file not used: reading it was stopped")) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalWhileWaitingForResultFile,
                         ::testing::Values(SignalCase{"term", SIGTERM}, SignalCase{"int", SIGINT},
                                           SignalCase{"hup", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// The writer is there but sends nothing more: read() blocks.
TEST_F(KeystoneStop, StopSignalEndsABlockedRead) {
    std::string fifo = make_fifo("res");
    FifoWriter writer(fifo, "# QUERN\n1 0 3 01", "", 0, 0ms, true);
    std::this_thread::sleep_for(10ms);
    ProgramRun run = run_keystone(dir, {instance, fifo}, 500ms, SIGTERM);
    writer.stop();
    expect_stopped_without_solution(run);
    EXPECT_LT(run.seconds, 2.5);
}

// The time limit counts from the start and covers reading: a result file
// that never opens, and one whose only result line never ends.
TEST_F(KeystoneStop, TimeLimitEndsAWaitForTheResultFile) {
    std::string fifo = make_fifo("res");
    ProgramRun run = run_keystone(dir, {"-t", "0.5", instance, fifo});
    expect_stopped_without_solution(run);
    EXPECT_GE(run.seconds, 0.45);
    EXPECT_LT(run.seconds, 2.5);
}

TEST_F(KeystoneStop, TimeLimitEndsAnEndlessResultLine) {
    std::string fifo = make_fifo("res");
    // 64 KiB of values every 5 ms for as long as keystone reads.
    FifoWriter writer(fifo, "# QUERN\n1 0 3 ", std::string(1 << 16, '1'), 1L << 30, 5ms);
    ProgramRun run = run_keystone(dir, {"-t", "1", instance, fifo});
    writer.stop();
    expect_stopped_without_solution(run);
    EXPECT_GE(run.seconds, 0.95);
    EXPECT_LT(run.seconds, 3.0);
}

// A 256 MiB result line for a 3-variable instance is refused as too long
// without being held: keystone's peak memory stays that of a plain run.
TEST_F(KeystoneStop, OverlongResultLineIsRefusedInBoundedMemory) {
    ProgramRun plain = run_keystone(dir, {instance});
    ASSERT_EQ(plain.exit_status, 30) << plain.out;

    std::string fifo = make_fifo("res");
    const long chunks = 4096;  // of 64 KiB: 256 MiB
    FifoWriter writer(fifo, "# QUERN\n1 0 3 010\n2 0 3 ", std::string(1 << 16, '1'), chunks, 0ms);
    ProgramRun run = run_keystone(dir, {instance, fifo});
    writer.stop();
    EXPECT_FALSE(run.hung);
    EXPECT_EQ(run.exit_status, 30) << run.out;
    EXPECT_TRUE(has_line(run.out, "c result file not used: its assignment has " +
                                      std::to_string(chunks << 16) + " values for 3 variables"))
        << run.out;
    EXPECT_LT(run.max_rss_kb, plain.max_rss_kb + 32 * 1024)
        << "plain run: " << plain.max_rss_kb << " KiB; with the long line: " << run.max_rss_kb << " KiB";
}

}  // namespace
