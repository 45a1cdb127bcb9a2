/*
 * Forks and execs a program with its standard streams redirected, then polls wait4 until it ends.
 * The constructor prepares paths, arguments and pipes, sets up the child and sends a signal tied
 * to the exec. The timed signal and the time limit are applied in poll_until, so they act only
 * while a caller is waiting. The exit status, run time and peak memory are stored when the child
 * is reaped, and result joins them with the output files.
 */
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace test_support {

namespace {

// True once the process has a handler for the signal (its SigCgt mask).
bool handles_signal(pid_t pid, int signal_number) {
    std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) != 0) continue;
        // The mask is hexadecimal, with bit n - 1 standing for signal n: SIGTERM, 15, is bit 14,
        // or 4000.
        unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
        return (caught >> (signal_number - 1)) & 1;
    }
    return false;
}

}  // namespace

std::string describe(const process_end& end) {
    if (end.signal > 0) return "signal " + std::to_string(end.signal);
    if (end.exit_code >= 0) return "exit " + std::to_string(end.exit_code);
    return "not ended";
}

std::string find_program(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    // An empty entry means the current directory: with "/bin::/usr/bin" the second candidate is
    // "./name".
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// Sends stdin_text into the pipe from a thread, so that a program that
// reads slowly or not at all cannot block the test; stops when the program
// closes its end.
struct process::feeder {
    std::thread thread;
};

void process::feed_stdin(int fd, std::string text) {
    feeder_ = std::make_unique<feeder>();
    feeder_->thread = std::thread([fd, text = std::move(text)] {
        size_t at = 0;
        while (at < text.size()) {
            ssize_t n = write(fd, text.data() + at, text.size() - at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // the reader has gone
            at += size_t(n);
        }
        // Closing the write end gives the program its end of file; without it, one that reads to
        // the end would wait forever.
        close(fd);
    });
}

process::process(const std::string& program, run_options options) : options_(std::move(options)), files_("test_run") {
    // Everything the child needs is made before fork: between fork and exec
    // it only makes system calls.
    const std::string path = find_program(program);
    const std::string out_path = files_.file("stdout");
    const std::string err_path = files_.file("stderr");
    std::vector<std::string> words{options_.argv0.empty() ? program : options_.argv0};
    words.insert(words.end(), options_.args.begin(), options_.args.end());
    std::vector<char*> argv;
    // These pointers refer into words, which must therefore stay unchanged until the exec.
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);

    int input[2] = {-1, -1};
    if (options_.stdin_text) {
        // A write into a pipe whose reader has gone must fail, not end the test.
        signal(SIGPIPE, SIG_IGN);
        if (pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    }
    int gate[2] = {-1, -1};
    // The gate holds the child back before its exec until before_exec has returned in the parent.
    if (options_.before_exec && pipe2(gate, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Closed by the exec itself: end of file on its read end says the
    // program has replaced the child.
    int exec_seen[2] = {-1, -1};
    if (options_.signal_after_exec && pipe2(exec_seen, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

    started_ = std::chrono::steady_clock::now();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        if (options_.own_process_group) setpgid(0, 0);
        // The test process may ignore or block signals; the program starts
        // with them at their defaults, as from a shell.
        for (int s = 1; s < NSIG; ++s)
            if (s != SIGKILL && s != SIGSTOP) signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Must follow the clearing of the mask, or the block would be undone. Both the blocked
        // mask and the pending signal survive exec.
        if (options_.signal_pending_at_exec) {
            sigset_t held;
            sigemptyset(&held);
            sigaddset(&held, options_.signal_number);
            sigprocmask(SIG_BLOCK, &held, nullptr);
            kill(getpid(), options_.signal_number);
        }
        if (gate[0] >= 0) {
            char go;
            // Status 98 marks a failed gate, apart from 97 for failed stream or directory setup
            // and 127 for a program that could not be executed.
            if (read(gate[0], &go, 1) != 1) _exit(98);
        }
        // The pipe is used whenever stdin_text was given. The files are opened before chdir, so
        // relative stream paths refer to the test's directory, while a relative program path is
        // resolved in the new one.
        int in = input[0] >= 0
                     ? input[0]
                     : open(options_.stdin_path.empty() ? "/dev/null" : options_.stdin_path.c_str(), O_RDONLY);
        int out = open(options_.stdout_path.empty() ? out_path.c_str() : options_.stdout_path.c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(97);
        if (!options_.cwd.empty() && chdir(options_.cwd.c_str()) != 0) _exit(97);
        // The copies made by dup2 do not inherit O_CLOEXEC, so standard input stays open across
        // the exec while the original pipe ends close.
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (!path.empty()) execv(path.c_str(), argv.data());
        _exit(127);
    }
    if (options_.signal_pending_at_exec) signalled_ = true;  // the child sent it to itself
    // Also here, so that a signal to the group cannot come before the child
    // has made it.
    if (options_.own_process_group) setpgid(pid_, pid_);
    if (input[0] >= 0) {
        // With the parent's read end closed, the feeder's write fails once the program has gone,
        // instead of blocking on a full pipe.
        close(input[0]);
        feed_stdin(input[1], std::move(*options_.stdin_text));
    }
    if (gate[0] >= 0) {
        close(gate[0]);
        // The child is still waiting at the gate, so its process id is valid and the program has
        // not started.
        options_.before_exec(pid_);
        (void)!write(gate[1], "x", 1);
        close(gate[1]);
    }
    if (exec_seen[0] >= 0) {
        // While the parent held this write end, the read below would never see end of file.
        close(exec_seen[1]);
        char ignored;
        while (read(exec_seen[0], &ignored, 1) < 0 && errno == EINTR) {
        }
        close(exec_seen[0]);
        const auto due = std::chrono::steady_clock::now() + *options_.signal_after_exec;
        while (std::chrono::steady_clock::now() < due) {
        }
        // If the exec failed, the child has exited or is about to; it has not been reaped yet, so
        // its process id cannot belong to another process.
        kill(pid_, options_.signal_number);
        signalled_ = true;
    }
}

process::~process() {
    if (!ended_ && pid_ > 0) {
        // A negative id addresses the whole process group. The kill comes before the join below,
        // since the feeder may be blocked writing to a program that does not read.
        kill(options_.own_process_group ? -pid_ : pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (feeder_ && feeder_->thread.joinable()) feeder_->thread.join();
}

std::string process::out() const { return read_file(files_.file("stdout")); }
std::string process::err() const { return read_file(files_.file("stderr")); }

bool process::poll_until(std::chrono::milliseconds limit, bool stop_when_stopped) {
    if (ended_) return true;
    const auto since = std::chrono::steady_clock::now();
    for (;;) {
        // Nothing to do meanwhile: block until the program ends.
        const bool idle =
            limit.count() == 0 && options_.time_limit.count() == 0 && (options_.signal_number == 0 || signalled_);
        int status = 0;
        struct rusage usage {};
        // With WNOHANG, wait4 returns 0 while nothing has changed, and control falls through to
        // the timers below.
        pid_t got = wait4(pid_, &status, (idle ? 0 : WNOHANG) | (stop_when_stopped ? WUNTRACED : 0), &usage);
        if (got < 0 && errno == EINTR) continue;
        // A stop is not an end: ended_ stays false, so the caller can continue the program and
        // wait again.
        if (got == pid_ && WIFSTOPPED(status)) return true;
        // A wait4 error also counts as ended, so that no later call waits for this process id;
        // end_ then keeps its defaults and describe says "not ended".
        if (got == pid_ || got < 0) {
            ended_ = true;
            seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
            max_rss_kb_ = usage.ru_maxrss;
            if (got == pid_ && WIFEXITED(status)) end_.exit_code = WEXITSTATUS(status);
            if (got == pid_ && WIFSIGNALED(status)) end_.signal = WTERMSIG(status);
            if (feeder_ && feeder_->thread.joinable()) feeder_->thread.join();
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        const auto elapsed = now - started_;
        // signalled_ limits this to one sending, and a signal already sent by the constructor
        // rules it out. The handler check comes last because it reads a file under /proc.
        if (options_.signal_number != 0 && !signalled_ && elapsed >= options_.signal_after &&
            (!options_.signal_when_handled || handles_signal(pid_, options_.signal_number))) {
            kill(pid_, options_.signal_number);
            signalled_ = true;
        }
        if (options_.time_limit.count() > 0 && elapsed >= options_.time_limit && !timed_out_) {
            // The loop goes on after the kill, so that a following wait4 reaps the program and
            // records its end.
            kill(options_.own_process_group ? -pid_ : pid_, SIGKILL);
            timed_out_ = true;
        }
        // limit counts from this call, unlike time_limit, which counts from the start: a second
        // wait of 100 ms gets its full 100 ms.
        if (limit.count() > 0 && now - since >= limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool process::wait_stopped(std::chrono::milliseconds limit) { return poll_until(limit, true); }

bool process::wait(std::chrono::milliseconds limit) { return poll_until(limit, false); }

run_result process::result() const {
    run_result r;
    // Copies only the base part, the exit code and signal; the remaining fields are filled one by
    // one.
    static_cast<process_end&>(r) = end_;
    r.out = out();
    r.err = err();
    r.timed_out = timed_out_;
    r.seconds = seconds_;
    r.max_rss_kb = max_rss_kb_;
    r.pid = pid_;
    return r;
}

run_result run_program(const std::string& program, run_options options) {
    process p(program, std::move(options));
    // The default limit of zero returns only after the end, so the result is complete; time_limit
    // can still cut the run short.
    p.wait();
    return p.result();
}

run_result run_program(const std::string& program, const std::vector<std::string>& args) {
    run_options options;
    options.args = args;
    return run_program(program, std::move(options));
}

}  // namespace test_support
