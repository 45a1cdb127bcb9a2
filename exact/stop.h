// When to give up: a wall-clock deadline and a flag that the SIGTERM/SIGINT
// handler raises. Both are polled by the SAT solver while it searches.
#ifndef KEYSTONE_STOP_H
#define KEYSTONE_STOP_H

#include <chrono>

namespace keystone {

class StopControl {
public:
    using Clock = std::chrono::steady_clock;

    StopControl();

    // Wall-clock budget from now; seconds <= 0 means none.
    void set_time_limit(double seconds);
    // Routes SIGTERM and SIGINT to the flag (process-wide).
    static void install_signal_handlers();
    // Raises the flag as a signal would (for tests and callers).
    static void request_stop();
    static void clear_request();

    bool should_stop() const;
    double elapsed_seconds() const;

private:
    Clock::time_point start_;
    Clock::time_point deadline_;
    bool has_deadline_ = false;
};

}  // namespace keystone

#endif
