// campaign-measure REPORT PROGRAM [ARGUMENT...]
//
// Runs PROGRAM as its child, waits for it, and writes to the file REPORT
// how it ended and what it used, for the campaign's worker:
//
//   status exit CODE | status signal NUMBER | status cannot-start TEXT
//   maxrss_kb KB
//
// KB is the child's rusage peak resident set, which the kernel keeps as
// the largest of the child's own and those of every descendant it waited
// for: the memory of short-lived children that sampling misses. The worker
// cannot ask wait4() itself: a process forked from the worker starts with
// the worker's memory and that figure stays in its peak across exec. This
// program is small, so the peak of a child forked from it is the child's.
//
// It ignores SIGTERM, SIGINT and SIGHUP, which the campaign sends to the
// whole run at the time limit, so that it outlives the child and reports;
// the child gets the default handling back. Exit status: 0 after writing
// the report, 255 when it cannot start or cannot write.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const int exit_error = 255;
const int stop_signals[] = {SIGTERM, SIGINT, SIGHUP};

int fail(const std::string& what) {
    std::fprintf(stderr, "campaign-measure: %s\n", what.c_str());
    return exit_error;
}

bool write_report(const char* path, const std::string& text) {
    FILE* f = std::fopen(path, "w");
    if (!f) return false;
    bool ok = std::fputs(text.c_str(), f) >= 0;
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return fail("usage: campaign-measure REPORT PROGRAM [ARGUMENT...]");
    for (int sig : stop_signals) std::signal(sig, SIG_IGN);
    // The child tells an exec failure through this pipe, closed on exec.
    int failure[2];
    if (pipe2(failure, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
    const pid_t child = fork();
    if (child < 0) return fail(std::string("fork: ") + std::strerror(errno));
    if (child == 0) {
        for (int sig : stop_signals) std::signal(sig, SIG_DFL);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(failure[0]);
        execvp(argv[2], argv + 2);
        const int error = errno;
        ssize_t ignored = write(failure[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    close(failure[1]);
    int error = 0;
    ssize_t got;
    do {
        got = read(failure[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(failure[0]);

    int status = 0;
    rusage usage{};
    pid_t done;
    do {
        done = wait4(child, &status, 0, &usage);
    } while (done < 0 && errno == EINTR);
    if (done < 0) return fail(std::string("wait4: ") + std::strerror(errno));

    std::string report;
    if (got == sizeof error)
        report = std::string("status cannot-start ") + std::strerror(error) + "\n";
    else if (WIFSIGNALED(status))
        report = "status signal " + std::to_string(WTERMSIG(status)) + "\n";
    else
        report = "status exit " + std::to_string(WEXITSTATUS(status)) + "\n";
    report += "maxrss_kb " + std::to_string(usage.ru_maxrss) + "\n";
    if (!write_report(argv[1], report)) return fail(std::string("cannot write ") + argv[1]);
    return 0;
}
