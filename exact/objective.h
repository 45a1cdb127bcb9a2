// The objective as core-guided search rewrites it: soft terms (assumption
// literals that are true when the term costs nothing) with weights, the
// counters that relaxed cores brought in, and the lower bound those cores
// proved. Every rewrite keeps, for every assignment that satisfies the
// formula, cost = lower bound + weight of the falsified terms; so the bound
// holds as long as the formula only gains clauses.
//
// An objective is a value: a solve works on a copy and hands back what
// stays valid. Counters are shared between copies; their clauses only
// define fresh variables, so a counter built for one copy harms no other.
#ifndef KEYSTONE_OBJECTIVE_H
#define KEYSTONE_OBJECTIVE_H

#include <memory>
#include <unordered_map>
#include <vector>

#include "instance.h"
#include "sat_oracle.h"
#include "totalizer.h"

namespace keystone {

class Objective {
public:
    struct Term {
        Weight weight = 0;
        int counter = -1;  // for a counter output: which counter
        int bound = 0;     // and which output (at least `bound` falsified)
    };

    // What a rewrite was made from, kept so that the rewrites can be made
    // again over other weights (replay): a core, or an at-most-one group
    // with the variable that says one of its terms holds.
    struct Rewrite {
        std::vector<int> lits;
        std::shared_ptr<Totalizer> counter;  // of a core of two or more
        int group_var = 0;                   // of an at-most-one group
    };

    explicit Objective(Weight lower_bound = 0) : lb_(lower_bound) {}

    Weight lower_bound() const { return lb_; }
    void raise_lower_bound(Weight by) { lb_ += by; }
    const std::unordered_map<int, Term>& terms() const { return terms_; }
    bool has(int lit) const { return terms_.count(lit) != 0; }
    Weight weight(int lit) const;
    void add_term(int lit, Weight weight);
    void remove_term(int lit) { terms_.erase(lit); }

    // The least weight among lits, every one of them a term.
    Weight least_weight(const std::vector<int>& lits) const;

    // Relaxes a core (terms of which the formula keeps at least one false):
    // the bound rises by its least weight, which every term gives up, and a
    // counter of its falsified terms prices a second, third, ... one. The
    // counter's clauses go to sink. Returns the terms brought in, the
    // counter's output last.
    std::vector<int> relax(const std::vector<int>& core, ClauseSink& sink);
    // Relaxes a group of terms of which at most one can hold: the bound
    // rises by size - 1 times the least weight, and a new term, on a fresh
    // variable implied by "one of them holds", carries the last share.
    void relax_at_most_one(const std::vector<int>& group, ClauseSink& sink);

    // The rewrites so far, in order.
    const std::vector<Rewrite>& rewrites() const { return rewrites_; }
    // Makes the rewrites again, in order, over this objective's terms: each
    // one whose literals are all terms still is applied with the weights it
    // meets now (a core stays a core whatever the weights).
    void replay(const std::vector<Rewrite>& rewrites, ClauseSink& sink);

    long long cores() const { return cores_; }
    long long groups() const { return groups_; }

private:
    struct Counter {
        std::shared_ptr<Totalizer> totalizer;
        Weight weight = 0;  // of each of its outputs
        int last_term = 0;  // highest output that has been made a term
    };

    std::vector<int> relax_with(const std::vector<int>& core, std::shared_ptr<Totalizer> counter, ClauseSink& sink);
    void relax_group_with(const std::vector<int>& group, int group_var, ClauseSink& sink);
    void add_counter_term(int index, int bound, Weight weight);

    std::unordered_map<int, Term> terms_;
    std::vector<Counter> counters_;
    std::vector<Rewrite> rewrites_;
    Weight lb_ = 0;
    long long cores_ = 0;
    long long groups_ = 0;
};

}  // namespace keystone

#endif
