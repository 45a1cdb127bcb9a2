#include "stop.h"

#include <csignal>

namespace keystone {

namespace {

volatile std::sig_atomic_t stop_requested = 0;

extern "C" void on_stop_signal(int) { stop_requested = 1; }

}  // namespace

StopControl::StopControl() : start_(Clock::now()), deadline_(start_) {}

void StopControl::set_time_limit(double seconds) {
    has_deadline_ = seconds > 0;
    if (has_deadline_) {
        // Far-future limits are capped so the conversion cannot overflow.
        double capped = seconds < 1e9 ? seconds : 1e9;
        deadline_ = start_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(capped));
    }
}

void StopControl::install_signal_handlers() {
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

void StopControl::request_stop() { stop_requested = 1; }
void StopControl::clear_request() { stop_requested = 0; }

bool StopControl::should_stop() const {
    if (stop_requested) return true;
    return has_deadline_ && Clock::now() >= deadline_;
}

double StopControl::elapsed_seconds() const {
    return std::chrono::duration<double>(Clock::now() - start_).count();
}

}  // namespace keystone
