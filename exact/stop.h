// When to give up: a wall-clock deadline and a flag that the stop signals
// (SIGTERM, SIGINT, SIGHUP) raise. The SAT solver polls both while it
// searches; reading polls the flag, which a timer also raises at the
// deadline, so that a read blocked on a pipe or FIFO ends in time as well.
#ifndef KEYSTONE_STOP_H
#define KEYSTONE_STOP_H

#include <chrono>
#include <csignal>

namespace keystone {

class StopControl {
public:
    using Clock = std::chrono::steady_clock;

    // The time limit counts from here.
    StopControl();

    // Wall-clock budget from the start; seconds <= 0 means none.
    void set_time_limit(double seconds);
    // Routes the stop signals and SIGALRM to the flag (process-wide). The
    // handlers do not restart interrupted calls: a blocked open() or read()
    // returns EINTR, and the reader then sees the flag.
    static void install_signal_handlers();
    // Raises the flag when the time limit is reached, through SIGALRM (needs
    // install_signal_handlers). No effect without a time limit.
    void arm_deadline_alarm() const;
    // Raises the flag as a signal would (for tests and callers).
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
