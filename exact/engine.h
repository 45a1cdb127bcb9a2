// The incremental exact solver: one SAT solver and one instance that grow
// from solve to solve. Each solve starts from what the changes since the
// last one left valid: the SAT solver with its learnt clauses, and the
// objective as the cores of earlier solves rewrote it. Hard clauses and
// soft clauses may be added and soft weights raised at no loss; lowering a
// weight (or taking a soft literal out) rebuilds the objective from the
// soft clauses and makes the earlier rewrites again over the new weights,
// without SAT calls (a core stays a core whatever the weights).
//
// Variables are the SAT solver's own numbers: new_var() hands out the next
// one for the instance; the objective's definitions take others between.
#ifndef KEYSTONE_ENGINE_H
#define KEYSTONE_ENGINE_H

#include <memory>
#include <unordered_map>
#include <vector>

#include "improve.h"
#include "instance.h"
#include "objective.h"
#include "oll.h"
#include "oll_options.h"
#include "sat_oracle.h"
#include "search_listener.h"
#include "stop.h"

namespace keystone {

class Engine {
public:
    explicit Engine(OllOptions options = {});

    // A fresh variable of the instance.
    int new_var();
    int num_vars() const { return inst_.num_vars; }

    // Clauses over variables from new_var(). Repeated literals are merged,
    // a clause with a literal and its negation is dropped.
    void add_hard(const Clause& clause);
    void add_soft(const Clause& clause, Weight weight);
    // A solution that sets lit true pays weight; declaring lit again
    // replaces the weight, 0 takes it out.
    void set_soft_literal(int lit, Weight weight);
    // The sum of every soft weight (empty soft clauses included), which the
    // caller keeps within 2^63 - 1.
    Weight total_soft_weight() const { return inst_.total_soft_weight; }
    // The weight lit now has as a soft literal (0: none).
    Weight soft_literal_weight(int lit) const;

    // Solves under the assumptions. The best assignment is over variables
    // 1..num_vars().
    SolveOutcome solve(const std::vector<int>& assumptions, const StopControl& stop, SearchListener& listener,
                       bool local_search);

    const Instance& instance() const { return inst_; }

private:
    // Brings the SAT solver and the objective up to the instance.
    void sync();
    bool normalise(const Clause& clause, Clause& out);

    OllOptions opt_;
    SatOracle oracle_;
    Instance inst_;
    size_t hard_loaded_ = 0;                          // hard clauses in the SAT solver
    std::vector<int> soft_term_;                      // the term of each loaded soft clause
    std::unordered_map<int, size_t> soft_literal_;   // soft literal -> its soft clause
    Objective base_;
    bool weights_lowered_ = false;  // the objective must be rebuilt
    bool first_solve_ = true;
    Assignment last_best_;  // the best assignment of the last solve that had one
    std::unique_ptr<Improver> improver_;  // kept while no clause is taken out
    std::vector<char> seen_;  // scratch of normalise()
};

}  // namespace keystone

#endif
