/*
 * Keeps a clause store and one assignment trail, and derives implied literals by visiting the
 * watch lists of falsified literals. add(), assume_now() and reset_now() all assign through
 * assign() and then run propagate(), which works through the trail from propagated_ onwards. The
 * first root_ trail entries follow without assumptions and survive a reset; later ones are undone.
 * consistent_ describes the current state, and root_consistent_ is the value a reset returns to.
 */
#include "unit_propagator.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace keystone {

void UnitPropagator::grow(int lit) {
    const std::size_t v = std::size_t(std::abs(lit));
    if (v < values_.size()) return;
    values_.resize(v + 1, 0);
    marks_.resize(v + 1, 0);
    // Each variable has two lists, one per sign: literal 5 uses slot 10 and -5 uses slot 11.
    watches_.resize(2 * (v + 1));
}

void UnitPropagator::assign(int lit) {
    values_[std::size_t(std::abs(lit))] = lit > 0 ? 1 : -1;
    trail_.push_back(lit);
}

void UnitPropagator::add(const std::vector<int>& clause) {
    // While assumptions hold, a clause is still taken in after a conflict, because the conflict
    // may vanish at the reset and the clause must not.
    if (!consistent_ && !assuming_) return;  // the clauses alone are refuted
    // Repeated literals go, a clause with a literal and its negation is
    // always satisfied; marks by variable keep this linear in the clause.
    std::vector<int> c;
    c.reserve(clause.size());
    bool tautology = false;
    for (int lit : clause) {
        grow(lit);
        signed char& mark = marks_[std::size_t(std::abs(lit))];
        const signed char sign = lit > 0 ? 1 : -1;
        if (mark == -sign) tautology = true;
        if (mark != 0) continue;
        mark = sign;
        c.push_back(lit);
    }
    // The marks are cleared before the tautology return, since the next call expects them all to
    // be zero.
    for (int lit : c) marks_[std::size_t(std::abs(lit))] = 0;
    if (tautology) return;
    if (c.empty()) {
        consistent_ = root_consistent_ = false;
        return;
    }
    if (c.size() == 1) {
        // Unit clauses live only here and on the trail; they get no index and no watches.
        units_.push_back(c[0]);
        if (assuming_) {
            // It holds whatever is assumed; it joins the root at the reset.
            units_waiting_ = true;
            if (consistent_ && value(c[0]) < 0) consistent_ = false;
            if (consistent_ && value(c[0]) == 0) {
                assign(c[0]);
                consistent_ = propagate();
            }
        } else if (value(c[0]) < 0) {
            consistent_ = root_consistent_ = false;
        } else if (value(c[0]) == 0) {
            assign(c[0]);
            root_consistent_ = consistent_ = propagate();
            root_ = trail_.size();
        }
        return;
    }
    // The two watched literals first: true ones before free ones before
    // false ones, so that the watches are as good as the assignment allows.
    auto rank = [this](int lit) { return value(lit) + 1; };
    // Two rounds of selection suffice, as only the first two positions matter. The rank is 2 for
    // true, 1 for free and 0 for false.
    for (std::size_t k = 0; k < 2; ++k) {
        std::size_t best = k;
        for (std::size_t i = k + 1; i < c.size(); ++i)
            if (rank(c[i]) > rank(c[best])) best = i;
        std::swap(c[k], c[best]);
    }
    const auto index = std::uint32_t(starts_.size());
    starts_.push_back(lits_.size());
    sizes_.push_back(std::uint32_t(c.size()));
    lits_.insert(lits_.end(), c.begin(), c.end());
    watch(c[0], index);
    watch(c[1], index);
    // Nothing follows yet if the second watch is not false, since the first ranks at least as
    // high, or if the first is already true.
    if (!consistent_ || value(c[1]) >= 0 || value(c[0]) > 0) return;
    // Every literal but perhaps the first is false.
    if (value(c[0]) < 0) {
        consistent_ = false;
    } else {
        assign(c[0]);
        consistent_ = propagate();
    }
    // Without assumptions, whatever was just implied belongs to the root, so the root grows to the
    // whole trail.
    if (!assuming_) {
        root_consistent_ = consistent_;
        root_ = trail_.size();
    }
}

bool UnitPropagator::assume_now(int lit) {
    grow(lit);
    assuming_ = true;
    if (!consistent_) return false;
    const int v = value(lit);
    if (v > 0) return true;
    if (v < 0) return consistent_ = false;
    assign(lit);
    return consistent_ = propagate();
}

bool UnitPropagator::propagate() {
    while (propagated_ < trail_.size()) {
        const int falsified = -trail_[propagated_++];
        // This reference stays valid while watch() appends below: the new watch is not false, so
        // it goes to a different list, and the outer vector does not grow.
        std::vector<std::uint32_t>& watching = watches_[slot(falsified)];
        std::size_t kept = 0;
        for (std::size_t i = 0; i < watching.size(); ++i) {
            const std::uint32_t c = watching[i];
            int* lits = &lits_[starts_[c]];
            if (lits[0] == falsified) std::swap(lits[0], lits[1]);
            // lits[1] is the falsified watch; the clause holds when lits[0] does.
            if (value(lits[0]) > 0) {
                watching[kept++] = c;
                continue;
            }
            const std::uint32_t size = sizes_[c];
            std::uint32_t k = 2;
            while (k < size && value(lits[k]) < 0) ++k;
            // For (-1, 2, 3) with 1 assigned and 3 free, the literals become 2, 3, -1 and the
            // clause moves to the list of 3. Had 3 been false, 2 would be assigned instead.
            if (k < size) {
                std::swap(lits[1], lits[k]);
                watch(lits[1], c);
                continue;
            }
            watching[kept++] = c;
            if (value(lits[0]) == 0) {
                assign(lits[0]);
                continue;
            }
            // Every literal is false.
            for (++i; i < watching.size(); ++i) watching[kept++] = watching[i];
            // On a conflict the unvisited entries were moved down first, so no clause loses its
            // watch and the lists can be used after a reset.
            watching.resize(kept);
            return false;
        }
        watching.resize(kept);
    }
    return true;
}

void UnitPropagator::reset_now() {
    // Only values are undone; the watches stay where propagation moved them, so the cost depends
    // on the trail alone.
    for (std::size_t i = root_; i < trail_.size(); ++i) values_[std::size_t(std::abs(trail_[i]))] = 0;
    trail_.resize(root_);
    propagated_ = root_;
    consistent_ = root_consistent_;
    assuming_ = false;
    if (!units_waiting_) return;
    units_waiting_ = false;
    // All units are tried again, but those already true at the root are skipped. A false one
    // clears consistent_, and the next round leaves the loop.
    for (int lit : units_) {
        if (!consistent_) break;
        if (value(lit) < 0) consistent_ = false;
        if (value(lit) != 0) continue;
        assign(lit);
        consistent_ = propagate();
    }
    // The outcome becomes the new root, so a contradiction among the units persists through later
    // resets.
    root_consistent_ = consistent_;
    root_ = trail_.size();
}

}  // namespace keystone
