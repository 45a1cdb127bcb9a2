// Running one stage: a shell command started in a process group of its own,
// waited for until every process of that group has ended. Stop signals that
// reach the launcher meanwhile are passed on to the whole group.
#ifndef TRESTLE_STAGE_H
#define TRESTLE_STAGE_H

#include <string>

// The shell reports a command ended by signal n as status shell_signal_base
// + n; signal numbers run up to highest_signal (the last real-time signal).
const int shell_signal_base = 128;
const int highest_signal = 64;

struct stage_outcome {
    bool started = false;  // false: no shell could be started
    int wait_status = 0;   // when started: the stage's status as waitpid gives it
};

// Takes the stop signals (SIGTERM, SIGINT, SIGHUP, SIGQUIT) and the job
// control signals out of asynchronous delivery, so that they are received
// only while a stage is waited for. Called once, before anything else
// (before static constructors and main).
void hold_launcher_signals();

// The first stop signal received so far, or 0. Also picks up a stop signal
// that arrived while no stage was running.
int stop_signal_received();

// Runs "exec " + command through /bin/sh -c in a new process group and waits
// until the group is empty. The stage's status is the program's own, or the
// shell's when the program could not be started (126, 127).
stage_outcome run_stage_command(const std::string& command);

// Ends the launcher as the signal would have ended it: default action,
// signal released. Standard output must already be flushed.
[[noreturn]] void end_by_signal(int signal_number);

#endif
