// Unit propagation over a copy of a formula's clauses, with two watched
// literals per clause: what a set of assumptions implies, found without a
// SAT call. What the unit clauses imply stays assigned (the root); the
// assumptions and what they imply go again at reset(), in time
// proportional to what they assigned. Clauses may be added at any time,
// also while assumptions hold: their implications follow at once, and a
// unit clause added then joins the root at the next reset.
//
// Every literal it assigns beyond the assumptions is implied by them and
// the clauses. It may miss an implication that a clause added while
// assumptions held has at the root: that costs strength, never soundness.
// Should memory run out inside it, it stays inconsistent for good: its
// watches may then be half moved, and it tells nothing more.
#ifndef KEYSTONE_UNIT_PROPAGATOR_H
#define KEYSTONE_UNIT_PROPAGATOR_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace keystone {

class UnitPropagator {
public:
    void add_clause(const std::vector<int>& clause) {
        guarded([&] { add(clause); });
    }

    // Assigns lit true and propagates. Returns false once the assignments
    // contradict the clauses (the propagator is then inconsistent until
    // reset: no value it shows means anything).
    bool assume(int lit) {
        bool consistent = false;
        guarded([&] { consistent = assume_now(lit); });
        return consistent;
    }
    bool consistent() const { return consistent_ && !broken_; }
    // Whether assumptions hold now (since the last reset).
    bool assuming() const { return assuming_; }
    // 1 when the assignments imply lit, -1 when they imply its negation,
    // else 0 (also for a variable no clause names).
    int value(int lit) const {
        const std::size_t v = std::size_t(lit < 0 ? -lit : lit);
        if (v >= values_.size() || values_[v] == 0) return 0;
        return (values_[v] > 0) == (lit > 0) ? 1 : -1;
    }
    // Literals assigned so far, assumed or implied, in order.
    const std::vector<int>& trail() const { return trail_; }
    void reset() {
        guarded([&] { reset_now(); });
    }

    // The clauses as the assignments leave them: each one not yet
    // satisfied without its false literals, then every assigned literal as
    // a unit clause. Together they are the formula under the assignments.
    template <class Sink>
    void for_each_remaining_clause(Sink&& sink) const {
        std::vector<int> open;
        for (std::size_t c = 0; c < starts_.size(); ++c) {
            open.clear();
            bool satisfied = false;
            for (std::size_t i = starts_[c], end = starts_[c] + sizes_[c]; i < end && !satisfied; ++i) {
                const int v = value(lits_[i]);
                satisfied = v > 0;
                if (v == 0) open.push_back(lits_[i]);
            }
            if (!satisfied) sink(open);
        }
        for (int lit : trail_) {
            open.assign(1, lit);
            sink(open);
        }
    }

    std::size_t clauses() const { return starts_.size(); }

private:
    template <class Call>
    void guarded(Call call) {
        if (broken_) return;
        try {
            call();
        } catch (...) {
            broken_ = true;
            throw;
        }
    }
    void add(const std::vector<int>& clause);
    bool assume_now(int lit);
    void reset_now();
    void grow(int lit);
    std::size_t slot(int lit) const { return 2 * std::size_t(lit < 0 ? -lit : lit) + (lit < 0 ? 1 : 0); }
    void assign(int lit);
    bool propagate();
    void watch(int lit, std::uint32_t clause) { watches_[slot(lit)].push_back(clause); }

    // Clause c holds lits_[starts_[c] .. starts_[c] + sizes_[c]); its two
    // first literals are the watched ones.
    std::vector<int> lits_;
    std::vector<std::size_t> starts_;
    std::vector<std::uint32_t> sizes_;
    std::vector<std::vector<std::uint32_t>> watches_;  // by literal slot: clauses watching it
    std::vector<int> units_;                           // unit clauses
    std::vector<signed char> values_;                  // by variable: 1 true, -1 false, 0 free
    std::vector<signed char> marks_;                   // by variable: scratch of add()
    std::vector<int> trail_;
    std::size_t propagated_ = 0;  // trail_ entries whose watches were visited
    std::size_t root_ = 0;        // trail_ entries of the root
    bool consistent_ = true;
    bool root_consistent_ = true;
    bool assuming_ = false;
    bool units_waiting_ = false;  // unit clauses added while assuming
    bool broken_ = false;         // memory ran out inside
};

}  // namespace keystone

#endif
