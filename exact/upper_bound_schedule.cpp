/*
 * Paces local search against the SAT solver's work. After started(), try_allowed() and
 * try_budget() weigh the steps that try_done() has recorded against a share of that work. The
 * slice length adapts separately, through slice_cut() and slice_finished().
 */
#include "upper_bound_schedule.h"

#include <algorithm>

namespace keystone {

UpperBoundSchedule::UpperBoundSchedule(const OllOptions& options, bool suited)
    : opt_(&options), waiting_(suited), slice_(options.first_slice_conflicts) {}

bool UpperBoundSchedule::should_start(long long work, bool cut) const {
    return waiting_ && (cut || work >= opt_->local_search_after_work);
}

void UpperBoundSchedule::started() {
    waiting_ = false;
    running_ = true;
    share_ = opt_->local_search_share;
}

void UpperBoundSchedule::slice_cut() {
    if (slice_ <= max_slice) slice_ *= 2;
}

void UpperBoundSchedule::slice_finished() { slice_ = opt_->first_slice_conflicts; }

bool UpperBoundSchedule::try_allowed(long long work) const {
    return running_ && double(steps_) <= share_ * opt_->steps_per_work * double(work);
}

long long UpperBoundSchedule::try_budget(long long work) const {
    // With share 0.5, 2 steps per work, work 1000 and 400 steps spent, 600 remain.
    double allowed = share_ * opt_->steps_per_work * double(work) - double(steps_);
    return std::max(opt_->least_try_steps, (long long)std::max(0.0, allowed));
}

void UpperBoundSchedule::try_done(bool better, long long steps) {
    share_ = better ? opt_->local_search_share : std::max(opt_->least_share, share_ / 2);
    steps_ += steps;
}

}  // namespace keystone
