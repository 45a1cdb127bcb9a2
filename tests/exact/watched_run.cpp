#include "watched_run.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace keystone_test {

namespace {

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// True once the process has a handler for the signal: sending it earlier
// would test the start-up, not the handling.
bool catches_signal(pid_t pid, int signal_number) {
    std::istringstream status(file_text("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) != 0) continue;
        unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
        return (caught >> (signal_number - 1)) & 1;
    }
    return false;
}

}  // namespace

ProgramRun run_watched(const std::string& program, const std::string& dir, const std::vector<std::string>& args,
                       std::chrono::milliseconds signal_after, int signal_number,
                       std::chrono::milliseconds watchdog) {
    std::string out_path = dir + "/stdout";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    auto started = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        for (int s : {SIGTERM, SIGINT, SIGHUP, SIGALRM, SIGPIPE}) signal(s, SIG_DFL);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = open("/dev/null", O_WRONLY);
        if (out < 0 || null < 0 || chdir(dir.c_str()) != 0) _exit(97);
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
        if (signal_number != 0 && !signalled && elapsed >= signal_after && catches_signal(pid, signal_number)) {
            kill(pid, signal_number);
            signalled = true;
        }
        if (elapsed >= watchdog && !run.hung) {
            kill(pid, SIGKILL);
            run.hung = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.max_rss_kb = usage.ru_maxrss;
    if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.out = file_text(out_path);
    return run;
}

FifoWriter::FifoWriter(const std::string& path, std::string head, std::string chunk, long chunks,
                       std::chrono::milliseconds pause, bool keep_open)
    : thread_([=] { write_all(path, head, chunk, chunks, pause, keep_open); }) {}

FifoWriter::~FifoWriter() { stop(); }

void FifoWriter::stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
}

void FifoWriter::write_all(const std::string& path, const std::string& head, const std::string& chunk, long chunks,
                           std::chrono::milliseconds pause, bool keep_open) {
    int fd = -1;
    while (!done_ && (fd = open(path.c_str(), O_WRONLY | O_NONBLOCK)) < 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // ENXIO until the reader is there
    if (fd < 0) return;
    fcntl(fd, F_SETFL, 0);
    if (send(fd, head)) {
        for (long i = 0; i < chunks && !done_; ++i) {
            if (!send(fd, chunk)) break;
            if (pause.count() > 0) std::this_thread::sleep_for(pause);
        }
    }
    while (keep_open && !done_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    close(fd);
}

// False once the reader has closed its end.
bool FifoWriter::send(int fd, const std::string& text) {
    size_t at = 0;
    while (at < text.size() && !done_) {
        ssize_t n = write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += size_t(n);
    }
    return true;
}

}  // namespace keystone_test
