// Upper bounds by stochastic local search: QUERN's own search engine, run in
// process on the instance keystone has read, from a given assignment or
// from random ones. The engine keeps its state in process-wide variables,
// so at most one LocalSearch holds it at a time; one made while another
// holds it (in another thread, say) finds nothing.
#ifndef KEYSTONE_LOCAL_SEARCH_H
#define KEYSTONE_LOCAL_SEARCH_H

#include <optional>

#include "instance.h"
#include "stop.h"

namespace keystone {

class LocalSearch {
public:
    // Whether the engine can take the instance: it has soft clauses, its
    // size is within what the engine's lists are meant for, and no other
    // LocalSearch holds the engine now (a hint: another thread may take it
    // before the constructor does).
    static bool suits(const Instance& instance);

    // Claims the engine and loads the instance into it; suits(instance)
    // must hold. When another LocalSearch holds the engine, or memory runs
    // out, every try finds nothing.
    explicit LocalSearch(const Instance& instance);
    ~LocalSearch();
    LocalSearch(const LocalSearch&) = delete;
    LocalSearch& operator=(const LocalSearch&) = delete;

    // One try of at most max_steps flips (the engine's own step bound when
    // max_steps <= 0) and about max_seconds of wall-clock time, from start
    // when it is given (num_vars + 1 entries), else from a random
    // assignment. Returns the best feasible assignment the try met with its
    // cost (fixed cost included), checked against the instance, or nothing
    // when it met none (or the engine could not be loaded). Stops early on
    // stop, and once it meets a cost of at most target.
    struct Found {
        Assignment values;
        Weight cost = 0;
    };
    std::optional<Found> run_try(const Assignment* start, long long max_steps, double max_seconds, Weight target,
                                 const StopControl& stop);

    long long steps_taken() const { return steps_; }

private:
    const Instance& inst_;
    bool claimed_ = false;  // this search holds the engine
    bool loaded_ = false;   // the engine holds the instance (memory sufficed)
    long long steps_ = 0;
};

}  // namespace keystone

#endif
