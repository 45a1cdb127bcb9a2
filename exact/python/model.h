// What the Python module's Solver holds: a keystone::Solver and, around it,
// the modelling layer of the module. The caller's variables ("user"
// numbering) are mapped onto the solver's, where the encodings of
// cardinality and pseudo-Boolean constraints, the definitions behind
// negative weights and the blocking clauses of an enumeration take
// variables of their own that no user number ever names. The model keeps
// every clause it gave the solver, for the instance it exports and for the
// checks of enumerated solutions.
//
// Soft clauses may weigh less than 0: weight -w on clause C costs -w when C
// is falsified, which is the constant -w plus weight w on the negation of
// C, itself a soft literal on a variable defined equal to C. Costs and
// bounds are given in the caller's terms throughout.
//
// Every call checks all of its input before it changes anything: one that
// throws keystone::Error changes nothing.
#ifndef KEYSTONE_PYTHON_MODEL_H
#define KEYSTONE_PYTHON_MODEL_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "clause_out.h"
#include "counting_tree.h"
#include "keystone/keystone.h"
#include "weighted_bdd.h"

namespace keystone::modeling {

// An instance as plain clauses, in the caller's numbering: what files hold.
struct Formula {
    int num_vars = 0;  // at least the largest variable of the clauses
    std::vector<std::vector<int>> hard;
    std::vector<std::pair<std::vector<int>, std::int64_t>> soft;  // weights non-zero
};

enum class Relation { at_most, at_least, equal };

struct Outcome {
    SolveStatus status = SolveStatus::unknown;
    std::optional<std::int64_t> cost;  // with a model
    std::int64_t lower_bound = 0;
    std::vector<int> model;                // one literal per user variable 1..num_vars
    std::vector<int> falsified;            // indices of the soft clauses the model falsifies
    std::optional<std::vector<int>> core;  // after unsatisfiable
    std::vector<int> solver_model;         // the model in the solver's numbering
};

// Called with each better solution: its cost and its model, as in Outcome.
using ModelCallback = std::function<void(std::int64_t cost, const std::vector<int>& model)>;

class Model final : private ClauseOut {
public:
    Model() = default;
    explicit Model(const Formula& formula);
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // A user variable above every one named so far; n of them in a row
    // (the first returned).
    int new_var() { return new_vars(1); }
    int new_vars(int n);
    int num_vars() const { return max_user_var_; }

    void add_hard(const std::vector<int>& clause);
    void add_soft(const std::vector<int>& clause, std::int64_t weight);
    void set_soft_literal(int lit, std::int64_t weight);
    // lits may repeat (each occurrence counts) and hold complementary pairs.
    void add_cardinality(const std::vector<int>& lits, Relation relation, std::int64_t bound);
    // Any weights (a negative one is taken as its negation on the negated
    // literal, a zero one dropped); the weights' magnitudes and the bound
    // must stay within 2^62.
    void add_linear(const std::vector<int>& lits, const std::vector<std::int64_t>& weights, Relation relation,
                    std::int64_t bound);

    // `extra` are assumptions in the solver's numbering (an enumeration's
    // activation literal). The core, after unsatisfiable, holds user
    // assumptions only.
    Outcome solve(const std::vector<int>& assumptions, const SolveLimits& limits, const ModelCallback& on_solution,
                  const std::vector<int>& extra = {});

    // Enumeration: an activation literal for blocking clauses; block()
    // adds one that excludes an outcome's model on every user variable,
    // active while the literal is assumed; end() retires them for good.
    int begin_enumeration();
    void block(int activation, const Outcome& outcome);
    void end_enumeration(int activation);
    // Whether an outcome's model satisfies every clause given and costs
    // what it says.
    bool verify(const Outcome& outcome) const;

    // The search options of the solver beneath (keystone::Solver's).
    void set_option(std::string_view name, double value) { solver_.set_option(name, value); }
    double option(std::string_view name) const { return solver_.option(name); }

    // The instance in user numbering, the encodings' variables numbered
    // after the user's; soft literals as unit soft clauses after the soft
    // clauses.
    Formula formula() const;

    // Every user literal is non-zero and negatable, and its variable fits
    // in memory; throws Error otherwise.
    void check_literals(const std::vector<int>& lits) const;

private:
    // ClauseOut, for the encodings: hidden variables, kept hard clauses.
    int fresh_var() override { return ++solver_vars_; }
    void clause(const std::vector<int>& lits) override;

    int solver_var(int user_var);
    int solver_lit(int user_lit) {
        const int v = solver_var(user_lit > 0 ? user_lit : -user_lit);
        return user_lit > 0 ? v : -v;
    }
    std::vector<int> solver_lits(const std::vector<int>& user_lits);
    // The caller's model from the solver's, and the soft clauses it falsifies.
    std::vector<int> user_model(const std::vector<int>& solver_model) const;
    bool satisfied(const int* begin, const int* end, const std::vector<int>& solver_model) const;
    void check_weight_room(std::int64_t more) const;
    void encode_at_most(std::vector<std::pair<int, std::int64_t>> terms, std::int64_t bound);
    void encode_cardinality(std::vector<int> lits, std::int64_t low, std::int64_t high);
    CountingTree& tree_for(std::vector<int> lits);

    Solver solver_;
    int max_user_var_ = 0;
    int solver_vars_ = 0;
    std::vector<int> to_solver_;  // by user variable; 0: not mapped
    std::vector<int> to_user_;    // by solver variable; 0: hidden
    // Hard clauses (the user's and the encodings'), in solver numbering.
    std::vector<int> hard_lits_;
    std::vector<size_t> hard_ends_;
    struct Soft {
        size_t begin, end;  // in soft_lits_
        std::int64_t weight;
    };
    std::vector<int> soft_lits_;
    std::vector<Soft> soft_;
    std::vector<std::pair<int, std::int64_t>> soft_literals_;  // user literal, weight (> 0)
    std::map<int, size_t> soft_literal_index_;
    std::int64_t negative_total_ = 0;  // magnitude of the negative weights: the cost's offset
    std::int64_t weight_total_ = 0;    // what the solver's weights add up to
    std::map<std::vector<int>, std::unique_ptr<CountingTree>> trees_;
    std::map<std::vector<std::pair<int, std::int64_t>>, std::unique_ptr<WeightedBdd>> diagrams_;
    std::vector<int> scratch_;
};

}  // namespace keystone::modeling

#endif
