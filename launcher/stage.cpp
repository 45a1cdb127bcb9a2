// Runs a stage's shell command in a process group of its own, passes stop
// and job-control signals on to that group, and waits until the group is
// empty, so that no process of a stage outlives the launcher.
//
// The launcher's signals are held (blocked) from the start and taken only by
// sigtimedwait while a stage runs: no handler interrupts a write, and no
// signal can slip in between the start of a stage and the wait for it.

#include "stage.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const int stop_signals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

sigset_t waited_signals;  // the signals the launcher takes while waiting
sigset_t mask_at_start;   // the signal mask the stages start with
int first_stop_signal = 0;

extern "C" void on_child_ended(int) {}

bool is_ignored(int signal_number) {
    struct sigaction current;
    return sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

bool is_stop_signal(int signal_number) {
    for (int s : stop_signals)
        if (s == signal_number) return true;
    return false;
}

void note_stop_signal(int signal_number) {
    if (first_stop_signal == 0) first_stop_signal = signal_number;
}

// True while some process still belongs to the process group.
bool group_has_members(pid_t group) { return kill(-group, 0) == 0 || errno == EPERM; }

void pass_on(pid_t group, int signal_number) { kill(-group, signal_number); }

// Starts /bin/sh -c text in a new process group; returns its process id, or
// -1 when no shell could be started. The stage is killed (SIGKILL) if the
// launcher dies before it, as it does when it is itself killed by SIGKILL,
// which it cannot pass on.
pid_t start_stage(const std::string& text) {
    std::string shell_name = "sh";
    std::string option = "-c";
    std::string command = text;
    char* argv[] = {&shell_name[0], &option[0], &command[0], nullptr};
    pid_t launcher = getpid();

    // The child reports a failed exec through this pipe; a successful exec
    // closes it without a word.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;
    pid_t stage = fork();
    if (stage < 0) {
        close(report[0]);
        close(report[1]);
        return -1;
    }
    if (stage == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != launcher)  // the launcher died before prctl
            _exit(127);
        sigprocmask(SIG_SETMASK, &mask_at_start, nullptr);
        execve("/bin/sh", argv, environ);
        int error = errno;
        (void)!write(report[1], &error, sizeof error);
        _exit(127);
    }
    setpgid(stage, stage);  // also here, so the group exists once fork returns
    close(report[1]);
    int error = 0;
    ssize_t got;
    while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (got > 0) {
        waitpid(stage, nullptr, 0);
        return -1;
    }
    return stage;
}

}  // namespace

void hold_launcher_signals() {
    // A signal that was ignored when the launcher started stays ignored, for
    // the launcher and its stages alike (a background job of a script, nohup).
    sigemptyset(&waited_signals);
    for (int s : stop_signals)
        if (!is_ignored(s)) sigaddset(&waited_signals, s);
    if (!is_ignored(SIGTSTP)) sigaddset(&waited_signals, SIGTSTP);
    sigaddset(&waited_signals, SIGCONT);
    sigaddset(&waited_signals, SIGCHLD);
    sigprocmask(SIG_BLOCK, &waited_signals, &mask_at_start);

    // SIGCHLD must not be ignored, or ended children would vanish unreported.
    struct sigaction action = {};
    action.sa_handler = on_child_ended;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_NOCLDSTOP;
    sigaction(SIGCHLD, &action, nullptr);

    // Processes that a stage leaves behind are handed to the launcher instead
    // of init, so the launcher can reap them while it waits for the group.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}

int stop_signal_received() {
    sigset_t stop_set;
    sigemptyset(&stop_set);
    for (int s : stop_signals)
        if (sigismember(&waited_signals, s)) sigaddset(&stop_set, s);
    struct timespec no_wait = {0, 0};
    int signal_number;
    while ((signal_number = sigtimedwait(&stop_set, nullptr, &no_wait)) > 0) note_stop_signal(signal_number);
    return first_stop_signal;
}

stage_outcome run_stage_command(const std::string& command) {
    stage_outcome outcome;
    // The shell replaces itself with the program ("exec"), so the process
    // waited for is the program: its status is the stage's own, and a signal
    // passed on reaches no shell that would die of it first (or, as dash
    // does on SIGINT, wait for the program and then die of the signal).
    pid_t stage = start_stage("exec " + command);
    if (stage < 0) return outcome;
    outcome.started = true;

    // A stop signal that came while the stage was being started.
    if (stop_signal_received() != 0) pass_on(stage, first_stop_signal);

    bool stage_running = true;
    for (;;) {
        int status = 0;
        pid_t ended;
        while ((ended = waitpid(-1, &status, WNOHANG)) > 0) {
            if (ended == stage) {
                stage_running = false;
                outcome.wait_status = status;
            }
        }
        // Whatever the stage started ends with it.
        if (!stage_running && !group_has_members(stage)) break;

        // The tick covers group members that are not the launcher's children.
        struct timespec tick = {0, 100 * 1000 * 1000};
        int signal_number = sigtimedwait(&waited_signals, nullptr, &tick);
        if (signal_number <= 0 || signal_number == SIGCHLD) continue;
        if (signal_number == SIGTSTP) {
            // Suspend the stage with the launcher; SIGCONT wakes both.
            pass_on(stage, SIGTSTP);
            kill(getpid(), SIGSTOP);
        } else if (signal_number == SIGCONT) {
            pass_on(stage, SIGCONT);
        } else if (is_stop_signal(signal_number)) {
            note_stop_signal(signal_number);
            pass_on(stage, signal_number);
        }
    }
    return outcome;
}

void end_by_signal(int signal_number) {
    signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    kill(getpid(), signal_number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    // Not reached unless the signal's default action does not end a process.
    _exit(shell_signal_base + signal_number);
}
