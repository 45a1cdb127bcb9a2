// The incremental exact solver: one SAT solver and one instance that grow
// from solve to solve. Each solve starts from what the changes since the
// last one left valid: the SAT solver with its learnt clauses, and the
// objective as the cores of earlier solves rewrote it. Hard clauses and
// soft clauses may be added and soft weights raised at no loss; after a
// weight is lowered (or a soft literal taken out) the objective is made
// again over the new weights from the same cores and counters, as far as
// they still fit. The counters of an objective are guarded by a literal of
// its own, so that once most of them no longer fit they are retired from
// the SAT solver instead of slowing it down, and the objective starts from
// the soft terms alone.
//
// Variables are the SAT solver's own numbers: new_var() hands out the next
// one for the instance; the objective's definitions take others between.
#ifndef KEYSTONE_ENGINE_H
#define KEYSTONE_ENGINE_H

#include <memory>
#include <optional>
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
    // 1..num_vars(). After an exception (memory running out) the engine
    // stays usable: the next solve makes again what it cut short, and when
    // it was inside the SAT solver, loads a new SAT solver with the instance.
    SolveOutcome solve(const std::vector<int>& assumptions, const StopControl& stop, SearchListener& listener,
                       bool local_search);

    const Instance& instance() const { return inst_; }
    // The options of the solves to come.
    OllOptions& options() { return opt_; }
    const OllOptions& options() const { return opt_; }

private:
    SolveOutcome solve_synced(const std::vector<int>& assumptions, const StopControl& stop, SearchListener& listener,
                              bool local_search);
    // Brings the SAT solver and the objective up to the instance.
    void sync();
    // For a solve whose assumptions settle soft terms that earlier cores
    // took in: the objective made again from the soft terms the
    // assumptions leave open, with the rewrites of the lasting objective
    // that need none of the settled ones. Nothing when few are settled.
    std::optional<Objective> objective_for(const std::vector<int>& assumptions);
    // The solve on a SAT solver of its own (see OllOptions), or nothing
    // when the assumptions do not call for one.
    std::optional<SolveOutcome> solve_apart(const std::vector<int>& assumptions, const StopControl& stop,
                                            SearchListener& listener);
    // Starts from a new SAT solver, the old one having lost its formula.
    void reload();
    void offer_last_best(OllSearch& search, const std::vector<int>& assumptions) const;
    bool normalise(const Clause& clause, Clause& out);
    // The signs with which variables occur in the hard clauses and the soft
    // clauses of more than one literal (not in soft literals, whose
    // negations are soft clauses of one: the variable of a soft literal in
    // no other clause is not a variable of the problem's own).
    void note_signs(const Clause& clause);
    bool has_both_signs(int lit) const;

    OllOptions opt_;
    SatOracle oracle_;
    Instance inst_;
    size_t hard_loaded_ = 0;                        // hard clauses in the SAT solver
    std::vector<int> soft_term_;                    // the term of each loaded soft clause
    std::unordered_map<int, size_t> soft_literal_;  // soft literal -> its soft clause
    Objective base_;
    std::unique_ptr<GuardedSink> counters_;  // where base_'s counters put their clauses
    bool weights_lowered_ = false;           // the objective must be made again over the new weights
    bool objective_lost_ = false;            // a search ended without handing the objective back
    size_t counters_made_ = 0;               // counters of cores that base_'s generation holds
    bool group_terms_ = true;                // new terms or weights since the last search for at-most-one groups
    Assignment last_best_;                   // the best assignment of the last solve that had one
    std::unique_ptr<Improver> improver_;     // kept while no clause is taken out
    std::vector<char> seen_;                 // scratch of normalise()
    std::vector<unsigned char> signs_;       // by variable: 1 seen unnegated, 2 negated, 3 both
    size_t both_signs_ = 0;                  // variables seen with both signs
    ConditionalCores conditional_;           // cores of earlier solves that hold under some assumptions
    bool solved_ = false;                    // a solve has begun on this object
};

}  // namespace keystone

#endif
