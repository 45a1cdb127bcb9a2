#include "support.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace keystone_test {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/keystone_test_XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    nftw(
        path_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
    std::string p = path_ + "/" + name;
    std::ofstream f(p, std::ios::binary);
    f << content;
    if (!f) throw std::runtime_error("cannot write " + p);
    return p;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args, int signal_after_ms,
                      int signal_number) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(fds[1], 1);
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) dup2(devnull, 2);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(fds[1]);
    RunResult r;
    struct timespec started;
    clock_gettime(CLOCK_MONOTONIC, &started);
    bool signalled = false;
    char buf[65536];
    for (;;) {
        int timeout = -1;
        if (signal_after_ms > 0 && !signalled) {
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            long elapsed = (now.tv_sec - started.tv_sec) * 1000 + (now.tv_nsec - started.tv_nsec) / 1000000;
            timeout = elapsed >= signal_after_ms ? 0 : int(signal_after_ms - elapsed);
        }
        struct pollfd p = {fds[0], POLLIN, 0};
        int ready = poll(&p, 1, timeout);
        if (ready == 0) {
            kill(pid, signal_number);
            signalled = true;
            continue;
        }
        ssize_t got = read(fds[0], buf, sizeof buf);
        if (got > 0) {
            r.out.append(buf, size_t(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        break;
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

Answer parse_answer(const std::string& out) {
    Answer a;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("c ", 0) == 0) continue;
        if (line.rfind("o ", 0) == 0) {
            a.o_lines.push_back(std::stoll(line.substr(2)));
        } else if (line.rfind("s ", 0) == 0) {
            a.s_line = line.substr(2);
            ++a.s_count;
        } else if (line.rfind("v ", 0) == 0 || line == "v") {
            a.has_v = true;
            a.v_bits = line.size() > 2 ? line.substr(2) : "";
            ++a.v_count;
        } else {
            a.bad_lines.push_back(line);
        }
    }
    return a;
}

std::string keystone_path() { return KEYSTONE_BIN; }
std::string fixture_path(const std::string& name) { return std::string(KEYSTONE_FIXTURES) + "/" + name; }

}  // namespace keystone_test
