/*
 * Turns signals, a caller's flag, a callback and a deadline into one question, should_stop(). The
 * handler only raises the process-wide stop_requested, which a control heeds only if it watches
 * signals. The deadline is seen both by comparing clocks and, once armed, through SIGALRM raising
 * that same flag. Handlers must be installed before the alarm is armed or signals are unblocked,
 * since the default action of these signals ends the process.
 */
#include "stop.h"

#include <sys/time.h>

#include <cmath>

namespace keystone {

namespace {

volatile std::sig_atomic_t stop_requested = 0;

extern "C" {
static void on_stop_signal(int) { stop_requested = 1; }
}

const int stop_signals[] = {SIGTERM, SIGINT, SIGHUP, SIGALRM};

sigset_t stop_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : stop_signals) sigaddset(&set, s);
    return set;
}

}  // namespace

StopControl::StopControl() : start_(Clock::now()), deadline_(start_) {}

void StopControl::set_time_limit(double seconds) {
    // Zero, a negative value or NaN fails this test and also removes a limit set earlier.
    has_deadline_ = seconds > 0;
    if (has_deadline_) {
        // Far-future limits are capped so the conversion cannot overflow.
        double capped = seconds < 1e9 ? seconds : 1e9;
        // Counted from start_, not from now: a limit of 10 set 3 seconds after construction leaves
        // 7.
        deadline_ = start_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(capped));
    }
}

void StopControl::install_signal_handlers() {
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: blocked calls must return to see the flag
    for (int s : stop_signals) {
        // A hangup ignored by whoever started us (nohup) stays ignored.
        struct sigaction current {};
        if (s == SIGHUP && sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaction(s, &sa, nullptr);
    }
}

void StopControl::unblock_signals() {
    sigset_t set = stop_signal_set();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void StopControl::arm_deadline_alarm() const {
    if (!has_deadline_) return;
    double left = std::chrono::duration<double>(deadline_ - Clock::now()).count();
    // A timer cannot be set in the past, so a limit already reached raises the flag directly.
    if (left <= 0) {
        request_stop();
        return;
    }
    struct itimerval timer {};
    double whole = std::floor(left);
    timer.it_value.tv_sec = static_cast<time_t>(whole);
    timer.it_value.tv_usec = static_cast<suseconds_t>((left - whole) * 1e6);
    // An all-zero it_value would disarm the timer: 0.0000004 seconds left truncates to 0
    // microseconds and becomes 1.
    if (timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0) timer.it_value.tv_usec = 1;
    setitimer(ITIMER_REAL, &timer, nullptr);
}

void StopControl::request_stop() { stop_requested = 1; }
void StopControl::clear_request() { stop_requested = 0; }
const volatile std::sig_atomic_t* StopControl::request_flag() { return &stop_requested; }

bool StopControl::should_stop() const {
    if (watch_signals_ && stop_requested) return true;
    if (flag_ && flag_->load(std::memory_order_relaxed)) return true;
    if (terminate_ && terminate_()) return true;
    return has_deadline_ && Clock::now() >= deadline_;
}

double StopControl::elapsed_seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

StopSignalsHeld::StopSignalsHeld() {
    sigset_t set = stop_signal_set();
    sigprocmask(SIG_BLOCK, &set, &previous_);
}

// Restores the saved mask instead of unblocking, so signals that were blocked before the hold stay
// blocked.
StopSignalsHeld::~StopSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace keystone
