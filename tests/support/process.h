// Starting a built program from a test: its arguments, standard input from
// a file or from text sent through a real pipe, standard output and error
// captured, a working directory, an optional signal and time limit, and how
// it ended in one representation (exit code, or the signal that ended it).
#ifndef TESTS_SUPPORT_PROCESS_H
#define TESTS_SUPPORT_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace test_support {

struct run_options {
    std::vector<std::string> args;  // the arguments after argv[0]
    std::string argv0;              // argv[0]; the program's path when empty
    std::string cwd;                // working directory; the test's when empty
    // Standard input: the file stdin_path, else stdin_text sent through a
    // pipe (which cannot seek) when given, else /dev/null.
    std::string stdin_path;
    std::optional<std::string> stdin_text;
    // Standard output into this file (created, or emptied), such as
    // /dev/full, instead of being captured; out is then empty.
    std::string stdout_path;
    // Sends signal_number once signal_after has passed; with
    // signal_when_handled only once the program has installed a handler for
    // it, so that the test sees the handling rather than the start-up.
    int signal_number = 0;
    std::chrono::milliseconds signal_after{0};
    bool signal_when_handled = false;
    // Sends signal_number this long after the program has replaced the
    // child (its exec succeeded), timed by a busy wait to the microsecond:
    // a signal from a caller that stops a job as soon as it has started.
    std::optional<std::chrono::microseconds> signal_after_exec;
    // Starts the program with signal_number blocked and already pending, as
    // when it arrives at the program's very first moment: the program sees
    // it as soon as it unblocks it (or waits for it).
    bool signal_pending_at_exec = false;
    // Kills the program (its process group when it has one) with SIGKILL
    // once this has passed; zero means no limit.
    std::chrono::milliseconds time_limit{0};
    // Starts the program in a process group of its own, as a shell starts a
    // job, so that a signal can be sent to the group.
    bool own_process_group = false;
    // Called with the child's process id before the child execs the program.
    std::function<void(pid_t)> before_exec;
};

// How a program ended: exactly one of exit_code >= 0 and signal > 0 holds.
struct process_end {
    int exit_code = -1;  // the exit status when it exited
    int signal = 0;      // the signal that ended it

    bool exited(int code) const { return exit_code == code; }
    bool killed_by(int sig) const { return signal == sig; }
};
std::string describe(const process_end& end);  // "exit 3", "signal 9"

struct run_result : process_end {
    std::string out;         // standard output
    std::string err;         // standard error
    bool timed_out = false;  // killed at the time limit
    double seconds = 0;      // from start to end
    long max_rss_kb = 0;     // peak resident memory
    pid_t pid = 0;
};

// A started program. The destructor kills one still running (with its
// process group when it has one) and waits for it.
class process {
public:
    process(const std::string& program, run_options options);
    ~process();
    process(const process&) = delete;
    process& operator=(const process&) = delete;

    pid_t pid() const { return pid_; }
    // What it has written so far.
    std::string out() const;
    std::string err() const;

    // Waits until it ends or has been stopped (SIGTSTP, SIGSTOP) and returns
    // true, or returns false after limit. Sends the signal and applies the
    // time limit of the options meanwhile.
    bool wait_stopped(std::chrono::milliseconds limit);
    // Waits until it ends (true) or limit passes (false); zero waits as long
    // as it takes.
    bool wait(std::chrono::milliseconds limit = std::chrono::milliseconds(0));
    bool ended() const { return ended_; }
    // How it ended, with everything it wrote; after wait() returned true.
    run_result result() const;

private:
    bool poll_until(std::chrono::milliseconds limit, bool stop_when_stopped);
    void feed_stdin(int fd, std::string text);

    run_options options_;
    temp_dir files_;  // holds the captured output
    pid_t pid_ = -1;
    std::chrono::steady_clock::time_point started_;
    bool signalled_ = false;
    bool ended_ = false;
    bool timed_out_ = false;
    process_end end_;
    double seconds_ = 0;
    long max_rss_kb_ = 0;
    struct feeder;
    std::unique_ptr<feeder> feeder_;
};

// Starts the program and waits for it to end.
run_result run_program(const std::string& program, run_options options);
run_result run_program(const std::string& program, const std::vector<std::string>& args);

// The program's path: itself when it holds a slash, else the first
// executable of that name on PATH ("" when there is none).
std::string find_program(const std::string& name);

}  // namespace test_support

#endif
