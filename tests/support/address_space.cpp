/*
 * Makes memory run short by setting the soft RLIMIT_AS just above what is mapped now, and runs
 * code in a forked child whose end is returned as text. A limit set inside that child leaves the
 * parent's own limit alone.
 */
#include "address_space.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace test_support {

namespace {

rlim_t mapped_bytes() {
    std::ifstream status("/proc/self/status");
    // The field is in kB: a value of 2048 gives 2097152 bytes. A result of 0 means it was not
    // found, which the caller treats as failure.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) return rlim_t(std::atoll(line.c_str() + 7)) * 1024;
    return 0;
}

}  // namespace

bool limit_address_space(long extra_mb) {
    rlimit limit;
    const rlim_t mapped = mapped_bytes();
    if (mapped == 0 || getrlimit(RLIMIT_AS, &limit) != 0) return false;
    limit.rlim_cur = mapped + (rlim_t(extra_mb) << 20);
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

bool lift_address_space_limit() {
    rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0) return false;
    limit.rlim_cur = limit.rlim_max;
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

std::string in_child(const std::function<int()>& body) {
    // Emptied before fork, so that a flush in the child cannot print the parent's pending text
    // twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    // _exit skips the exit handlers and static destructors inherited from the parent.
    if (pid == 0) _exit(body());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return "no child";
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "exit " + std::to_string(WEXITSTATUS(status));
}

}  // namespace test_support
