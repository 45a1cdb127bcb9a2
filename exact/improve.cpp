/*
 * Lowers the cost of a feasible assignment by greedy single-variable flips. Occurrence lists per
 * literal, extended by catch_up as the instance grows, let improve look only at the clauses a flip
 * touches. Hard clauses are tested on demand, while soft clauses carry a count of true literals
 * that each flip keeps current.
 */
#include "improve.h"

#include <algorithm>
#include <numeric>

namespace keystone {

Improver::Improver(const Instance& instance) : inst_(instance) { catch_up(); }

void Improver::catch_up() {
    const Instance& instance = inst_;
    // Weights changed in place do not get past this test, so soft_order_ can be out of date. That
    // affects only which clause is tried first, as gains and losses read the weights from the
    // instance.
    if (hard_seen_ == instance.hard.size() && soft_seen_ == instance.soft.size()) return;
    // The largest index is that of -used_vars: for 3 variables it is 2 * 3 + 1 = 7, hence 8 slots.
    size_t slots = 2 * size_t(instance.used_vars) + 2;
    if (hard_occ_.size() < slots) {
        hard_occ_.resize(slots);
        soft_occ_.resize(slots);
    }
    for (size_t c = hard_seen_; c < instance.hard.size(); ++c)
        for (int lit : instance.hard[c]) hard_occ_[index(lit)].push_back(int(c));
    for (size_t c = soft_seen_; c < instance.soft.size(); ++c)
        for (int lit : instance.soft[c].lits) soft_occ_[index(lit)].push_back(int(c));
    hard_seen_ = instance.hard.size();
    soft_seen_ = instance.soft.size();
    soft_order_.resize(instance.soft.size());
    std::iota(soft_order_.begin(), soft_order_.end(), 0);
    std::stable_sort(soft_order_.begin(), soft_order_.end(),
                     [&](int a, int b) { return instance.soft[size_t(a)].weight > instance.soft[size_t(b)].weight; });
}

void Improver::improve(Assignment& values, Weight& cost) {
    catch_up();
    auto is_true = [&values](int lit) { return (values[size_t(lit > 0 ? lit : -lit)] != 0) == (lit > 0); };
    // Whether a hard clause would lose its only true literal is asked of
    // the clause itself, when a flip is considered: most models offer few
    // flips, and counting the true literals of every hard clause would
    // cost a pass over the whole formula per model.
    auto only_true_literal = [&](int h, int lit) {
        for (int other : inst_.hard[size_t(h)])
            if (other != lit && is_true(other)) return false;
        return true;
    };
    soft_true_.assign(inst_.soft.size(), 0);
    for (size_t c = 0; c < inst_.soft.size(); ++c)
        for (int lit : inst_.soft[c].lits) soft_true_[c] += is_true(lit);

    const int max_passes = 3;
    for (int pass = 0; pass < max_passes; ++pass) {
        bool changed = false;
        for (int s : soft_order_) {
            if (soft_true_[size_t(s)] != 0) continue;
            for (int lit : inst_.soft[size_t(s)].lits) {
                // Flipping lit's variable makes lit true and -lit false.
                bool breaks_hard = false;
                // While the soft clause is falsified, lit is false and -lit true, so only hard
                // clauses holding -lit can be broken.
                for (int h : hard_occ_[index(-lit)]) {
                    if (only_true_literal(h, -lit)) {
                        breaks_hard = true;
                        break;
                    }
                }
                if (breaks_hard) continue;
                // A clause with no true literal is won and one whose single true literal is -lit
                // is lost. Winning weights 5 and 2 and losing 4 lowers the cost by 3.
                Weight gain = 0, loss = 0;
                for (int c : soft_occ_[index(lit)])
                    if (soft_true_[size_t(c)] == 0) gain += inst_.soft[size_t(c)].weight;
                for (int c : soft_occ_[index(-lit)])
                    if (soft_true_[size_t(c)] == 1) loss += inst_.soft[size_t(c)].weight;
                // Equal exchanges are refused as well, so each flip strictly lowers the cost.
                if (gain <= loss) continue;
                int var = lit > 0 ? lit : -lit;
                values[size_t(var)] = char(lit > 0);
                for (int c : soft_occ_[index(lit)]) ++soft_true_[size_t(c)];
                for (int c : soft_occ_[index(-lit)]) --soft_true_[size_t(c)];
                cost -= gain - loss;
                changed = true;
                break;
            }
        }
        // A pass without a flip leaves the state as it was, so another would find nothing either.
        if (!changed) break;
    }
}

}  // namespace keystone
