// The objective as core-guided search rewrites it: soft terms (assumption
// literals that are true when the term costs nothing) with weights, the
// counters that relaxed cores brought in, and the lower bound those cores
// proved. Every rewrite keeps, for every assignment that satisfies the
// formula, cost = lower bound + weight of the falsified terms; so the bound
// holds as long as the formula only gains clauses.
//
// An objective is a value: a solve may keep a copy of what stays valid.
// Counters are shared between copies; their clauses only define fresh
// variables, so a counter built for one copy harms no other.
#ifndef KEYSTONE_OBJECTIVE_H
#define KEYSTONE_OBJECTIVE_H

#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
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

    explicit Objective(Weight lower_bound = 0) : lb_(lower_bound) {}

    Weight lower_bound() const { return lb_; }
    void raise_lower_bound(Weight by) { lb_ += by; }
    const std::unordered_map<int, Term>& terms() const { return terms_; }
    bool has(int lit) const { return terms_.count(lit) != 0; }
    // Whether lit is a term that is a soft unit clause's literal: no
    // counter's output, and a variable of the instance (at most used_vars).
    bool has_unit(int lit, int used_vars) const {
        auto it = terms_.find(lit);
        return it != terms_.end() && it->second.counter < 0 && (lit < 0 ? -lit : lit) <= used_vars;
    }
    bool has_all(const std::vector<int>& lits) const;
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

    // The counters' outputs that are not terms yet, with the weight a
    // solution pays for each that holds (an output becomes a term only
    // once a core takes in the one before it, so until then the terms
    // count less than a solution costs): those of the first outputs above
    // the last term that reach a cost of gap beyond the lower bound, built
    // now where needed. With them, lower bound plus the weight of the
    // falsified terms and of these outputs that hold is never below a
    // solution's cost (equal when the counters count exactly).
    std::vector<std::pair<int, Weight>> pending_outputs(Weight gap);

    long long cores() const { return cores_; }
    long long groups() const { return groups_; }

    // The rewrites that made this objective from its terms, in order, and
    // the counters among them.
    size_t rewrites() const { return history_.size(); }
    size_t counted_rewrites() const;
    // The rewrites of another objective made again over this one's terms
    // (the soft terms with their present weights), with their counters and
    // group terms as they stand (no new clause): first its at-most-one
    // groups, then its cores, each in their order. One whose terms are not
    // all still terms is left out, and so, in effect, is every later one
    // that needs what it brought in. The rewrites stay sound whatever the
    // weights and their order: a core stays a core, and a group a group,
    // while the formula only gains clauses.
    // The literals that switch off what was left out go to switch_off:
    // every variable of a left-out counter true, a left-out group's term
    // false (no clause needs them then; nothing else names them, since the
    // rewrites that would were left out too).
    void replay_groups(const Objective& from, std::vector<int>& switch_off);
    void replay_cores(const Objective& from, std::vector<int>& switch_off);

    // The cost this objective gives an assignment: the lower bound, the
    // weight of the terms it falsifies, and for each counter its weight
    // for every falsified term of its core beyond the last output that is
    // a term (what its outputs do not price yet). The variables the
    // rewrites brought in take the values their definitions give (a
    // counter's output k: at least k of its core's terms falsified; a
    // group's term: one of the group holds); value(var) gives the others.
    // Every rewrite keeps it the same at every assignment of the formula
    // (which falsifies a term of every core).
    Weight priced_value(const std::function<bool(int var)>& value) const;

private:
    // One rewrite, with what it brought in.
    struct Rewrite {
        std::vector<int> lits;               // the core's or the group's terms
        std::shared_ptr<Totalizer> counter;  // a core's counter (none for a core of one)
        int group_var = 0;                   // a group's new term
    };
    struct Counter {
        std::shared_ptr<Totalizer> totalizer;
        Weight weight = 0;  // of each of its outputs
        int last_term = 0;  // highest output that has been made a term
    };

    void add_counter_term(int index, int bound, Weight weight);
    // relax, with the counter given (made from sink when there is none).
    std::vector<int> relax_with(const std::vector<int>& core, ClauseSink* sink, std::shared_ptr<Totalizer> counter);
    // relax_at_most_one, with the group's term given.
    void relax_group(const std::vector<int>& group, int group_var);

    std::unordered_map<int, Term> terms_;
    std::vector<Counter> counters_;
    std::vector<Rewrite> history_;
    Weight lb_ = 0;
    long long cores_ = 0;
    long long groups_ = 0;
};

}  // namespace keystone

#endif
