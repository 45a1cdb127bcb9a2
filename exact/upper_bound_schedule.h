// When the search spends effort on upper bounds by local search, and how
// much: local search joins once the SAT solver has done some work (or a SAT
// call first runs out of its slice), and its tries take a share of the SAT
// solver's work, in flips. While it is on or waiting to join, the core
// search's SAT calls are cut into slices of conflicts, doubling after each
// cut slice, so that one hard call stalls neither bound.
#ifndef KEYSTONE_UPPER_BOUND_SCHEDULE_H
#define KEYSTONE_UPPER_BOUND_SCHEDULE_H

#include "oll_options.h"

namespace keystone {

class UpperBoundSchedule {
public:
    // suited: local search may run on this instance at all.
    UpperBoundSchedule(const OllOptions& options, bool suited);

    // Whether local search should start now, with the SAT solver's work so
    // far (or because a slice was cut: `cut`).
    bool should_start(long long work, bool cut) const;
    void started();
    // Local search turned out unable to run: no slices, no tries.
    void cancel() { waiting_ = false; }
    bool running() const { return running_; }

    // The conflict limit of the next SAT call of the core search (-1: none).
    int slice() const { return running_ || waiting_ ? slice_ : -1; }
    void slice_cut();       // the call ran out of its slice: the next gets twice as many
    void slice_finished();  // the call ended within its slice

    // Whether a try fits in the share of the work done so far, and its flips.
    bool try_allowed(long long work) const;
    long long try_budget(long long work) const;
    // After a try of `steps` flips that found a better solution or not: the
    // share halves after a fruitless try and comes back whole after a good one.
    void try_done(bool better, long long steps);

private:
    // Slices stop doubling here, well below the conflict limit's int range.
    static constexpr int max_slice = 1 << 29;

    const OllOptions* opt_;
    bool waiting_;  // suited and not started yet
    bool running_ = false;
    int slice_;
    double share_ = 0;
    long long steps_ = 0;
};

}  // namespace keystone

#endif
