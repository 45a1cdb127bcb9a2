// When to give up: a wall-clock deadline, and whichever stop requests the
// owner connects: the process-wide flag that the stop signals (SIGTERM,
// SIGINT, SIGHUP) raise, for the command-line program; a flag that another
// thread sets, or a callback, for the library. The SAT solver polls them
// while it searches; reading polls the process-wide flag, which a timer
// also raises at the deadline, so that a read blocked on a pipe or FIFO
// ends in time as well.
#ifndef KEYSTONE_STOP_H
#define KEYSTONE_STOP_H

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>

namespace keystone {

class StopControl {
public:
    using Clock = std::chrono::steady_clock;

    // The time limit counts from here.
    StopControl();

    // Wall-clock budget from the start; seconds <= 0 means none.
    void set_time_limit(double seconds);
    // Stop requests this control answers to, besides its deadline: the
    // process-wide flag below, a flag of the caller's, a callback.
    void watch_stop_signals() { watch_signals_ = true; }
    void set_stop_flag(const std::atomic<bool>* flag) { flag_ = flag; }
    void set_terminate(std::function<bool()> terminate) { terminate_ = std::move(terminate); }
    // Routes the stop signals and SIGALRM to the flag (process-wide). The
    // handlers do not restart interrupted calls: a blocked open() or read()
    // returns EINTR, and the reader then sees the flag.
    static void install_signal_handlers();
    // Unblocks the signals above, which whoever started the program may have
    // left blocked: one already pending is then handled at once.
    static void unblock_signals();
    // Raises the flag when the time limit is reached, through SIGALRM (needs
    // install_signal_handlers). No effect without a time limit.
    void arm_deadline_alarm() const;
    // Raises the process-wide flag as a signal would (for tests and callers).
    static void request_stop();
    static void clear_request();
    // The flag itself, for code that polls it without a StopControl.
    static const volatile std::sig_atomic_t* request_flag();

    bool should_stop() const;
    double elapsed_seconds() const;

private:
    Clock::time_point start_;
    Clock::time_point deadline_;
    bool has_deadline_ = false;
    bool watch_signals_ = false;
    const std::atomic<bool>* flag_ = nullptr;
    std::function<bool()> terminate_;
};

// Holds the stop signals back for its lifetime, so that a write of the
// answer cannot be cut short by EINTR (stdio drops what it could not write).
// A signal that arrives meanwhile is delivered when the hold ends.
class StopSignalsHeld {
public:
    StopSignalsHeld();
    ~StopSignalsHeld();
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

private:
    sigset_t previous_;
};

}  // namespace keystone

#endif
