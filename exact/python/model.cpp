/*
 * Translates a user's hard clauses, weighted soft clauses and counting or linear constraints into
 * clauses for an inner solver, and translates its answers back. User variables are mapped to
 * solver variables on first use, so each literal passes through that mapping on the way in and
 * through its inverse on the way out. Constraints are normalised, then written as plain clauses or
 * handed to cached counting trees and weighted diagrams. Hard and soft clauses are also kept in
 * flat arrays, from which an outcome can be re-checked and the whole formula exported. Negative
 * soft weights are solved as positive ones, and reported costs are shifted back by their total.
 */
#include "model.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <limits>

#include "instance.h"

namespace keystone::modeling {

namespace {

// The largest weight magnitude, sum of magnitudes and bound of a linear
// constraint: its normalisation then stays within 64 bits.
constexpr std::int64_t linear_limit = std::int64_t(1) << 62;

// The most negative 64-bit value has no positive counterpart, so callers must rule it out first,
// as add_soft and add_linear do.
std::int64_t magnitude(std::int64_t w) { return w < 0 ? -w : w; }

}  // namespace

// Everything is checked before the first clause is added. A declared num_vars above the highest
// variable used still raises the user range, so those unused variables appear in models, as false.
Model::Model(const Formula& formula) {
    for (const auto& c : formula.hard) check_literals(c);
    for (const auto& [c, w] : formula.soft) {
        check_literals(c);
        if (w == 0) throw Error("a soft clause's weight must not be 0");
        if (w == std::numeric_limits<std::int64_t>::min()) throw Error("a soft clause's weight is out of range");
    }
    for (const auto& c : formula.hard) add_hard(c);
    for (const auto& [c, w] : formula.soft) add_soft(c, w);
    if (formula.num_vars > max_user_var_) {
        check_literals({formula.num_vars});
        max_user_var_ = formula.num_vars;
    }
}

// Throws at the first refused literal. Callers run this before they map or store anything, so a
// refused call leaves the variable maps untouched.
void Model::check_literals(const std::vector<int>& lits) const {
    for (int lit : lits) {
        if (literal_is_known(lit, max_user_var_)) continue;
        std::string why = literal_refusal(lit, max_user_var_);
        if (!why.empty()) throw Error(why);
    }
}

// Reserves n consecutive user variables and returns the first: with 4 in use, new_vars(3) returns
// 5 and the range then ends at 7. With n = 0 it returns the next number without reserving it. No
// solver variable is made until one of them is used.
int Model::new_vars(int n) {
    if (n < 0) throw Error("the number of new variables must be at least 0, not " + std::to_string(n));
    // Compared by subtraction, because max_user_var_ + n could itself overflow int.
    if (n > INT_MAX - max_user_var_) throw Error("variables go up to 2147483647");
    const int first = max_user_var_ + 1;
    if (n > 0) check_literals({max_user_var_ + n});
    max_user_var_ += n;
    return first;
}

// Entry 0 means "not mapped yet", as variables count from 1. If user variable 7 is the first one
// used, it gets solver variable 1, with to_solver_[7] = 1 and to_user_[1] = 7. Both tables must be
// updated together, since cores and exported formulas are read through to_user_.
int Model::solver_var(int user_var) {
    if (size_t(user_var) >= to_solver_.size()) to_solver_.resize(size_t(user_var) + 1, 0);
    int& v = to_solver_[size_t(user_var)];
    if (v == 0) {
        v = ++solver_vars_;
        if (to_user_.size() <= size_t(v)) to_user_.resize(size_t(v) + 1, 0);
        to_user_[size_t(v)] = user_var;
        if (user_var > max_user_var_) max_user_var_ = user_var;
    }
    return v;
}

std::vector<int> Model::solver_lits(const std::vector<int>& user_lits) {
    std::vector<int> out;
    out.reserve(user_lits.size());
    for (int lit : user_lits) out.push_back(solver_lit(lit));
    return out;
}

// Sends a clause over solver literals to the solver and records it for verify() and formula().
// Only the end offsets are stored: {1, 2} then {-3} gives literals 1 2 -3 and ends 2, 3, each
// clause starting where the previous one ends. Clauses sent straight to solver_.add_hard are not
// recorded.
void Model::clause(const std::vector<int>& lits) {
    solver_.add_hard(lits);
    hard_lits_.insert(hard_lits_.end(), lits.begin(), lits.end());
    hard_ends_.push_back(hard_lits_.size());
}

void Model::add_hard(const std::vector<int>& user_clause) {
    check_literals(user_clause);
    scratch_.clear();
    for (int lit : user_clause) scratch_.push_back(solver_lit(lit));
    clause(scratch_);
}

// Expects more >= 0. Subtracting from the maximum keeps the test itself from overflowing.
void Model::check_weight_room(std::int64_t more) const {
    if (more > std::numeric_limits<std::int64_t>::max() - weight_total_)
        throw Error("the soft weights' magnitudes add up to more than 2^63 - 1");
}

// Records the clause with its original weight while the solver gets a positive one. For weight -5
// on {3}, the solver is given {-3} with weight 5: if 3 is true it pays 5, if false 0. Subtracting
// negative_total_ = 5 yields 0 and -5, the costs the user asked for.
void Model::add_soft(const std::vector<int>& user_clause, std::int64_t weight) {
    if (weight == 0) throw Error("a soft clause's weight must not be 0");
    if (weight == std::numeric_limits<std::int64_t>::min()) throw Error("a soft clause's weight must be above -2^63");
    check_literals(user_clause);
    const std::int64_t paid = magnitude(weight);
    check_weight_room(paid);
    std::vector<int> c = solver_lits(user_clause);
    const size_t begin = soft_lits_.size();
    if (weight > 0) {
        solver_.add_soft(c, weight);
    } else if (c.size() == 1) {
        // Paying -w when l is false is paying w when l is true, less w.
        solver_.add_soft({-c[0]}, paid);
    } else if (!c.empty()) {
        // The same through a variable defined equal to the clause.
        const int defined = fresh_var();
        // These hard clauses make the new variable true exactly when some literal of c is: the
        // long one forbids it when all are false, the short ones force it when any is true. They
        // bypass clause(), because verify() and formula() work from the original soft clause
        // recorded below.
        std::vector<int> long_side = c;
        long_side.push_back(-defined);
        solver_.add_hard(long_side);
        for (int lit : c) solver_.add_hard({defined, -lit});
        solver_.add_soft({-defined}, paid);
    }
    // (An empty clause of negative weight is the constant alone.)
    soft_lits_.insert(soft_lits_.end(), c.begin(), c.end());
    soft_.push_back(Soft{begin, soft_lits_.size(), weight});
    weight_total_ += paid;
    if (weight < 0) negative_total_ += paid;
}

// Charges weight when the literal is true, the reverse of a soft clause, which costs when false. A
// second call for the same literal replaces the weight instead of adding to it, so only the
// increase needs room. A literal and its negation are separate entries.
void Model::set_soft_literal(int user_lit, std::int64_t weight) {
    if (weight < 0) throw Error("a soft literal's weight must be at least 0, not " + std::to_string(weight));
    check_literals({user_lit});
    auto it = soft_literal_index_.find(user_lit);
    const std::int64_t old = it == soft_literal_index_.end() ? 0 : soft_literals_[it->second].second;
    if (weight > old) check_weight_room(weight - old);
    solver_.set_soft_literal(solver_lit(user_lit), weight);
    weight_total_ += weight - old;
    if (it == soft_literal_index_.end()) {
        // A zero weight makes no new entry, but an existing entry set to zero stays, so the
        // indices held in soft_literal_index_ remain valid.
        if (weight == 0) return;
        soft_literal_index_.emplace(user_lit, soft_literals_.size());
        soft_literals_.emplace_back(user_lit, weight);
    } else {
        soft_literals_[it->second].second = weight;
    }
}

// Sorting makes the cache key independent of literal order, so two constraints over the same
// literals share one tree, even with different bounds.
CountingTree& Model::tree_for(std::vector<int> lits) {
    std::sort(lits.begin(), lits.end());
    auto it = trees_.find(lits);
    if (it == trees_.end()) {
        auto tree = std::make_unique<CountingTree>(lits);
        it = trees_.emplace(std::move(lits), std::move(tree)).first;
    }
    return *it->second;
}

// low <= (number of true lits) <= high, over solver literals.
void Model::encode_cardinality(std::vector<int> lits, std::int64_t low, std::int64_t high) {
    // A literal and its negation count 1 together, whatever the values.
    std::sort(lits.begin(), lits.end(),
              [](int a, int b) { return std::abs(a) < std::abs(b) || (std::abs(a) == std::abs(b) && a < b); });
    // Since x and not x contribute exactly 1, each such pair moves into the constant and the
    // leftovers are kept, repeats included. For {1, -1, 2, 2} with at most 2 true, the constant is
    // 1, kept is {2, 2} and high becomes 1, which forces variable 2 false.
    std::vector<int> kept;
    std::int64_t constant = 0;
    for (size_t i = 0; i < lits.size();) {
        size_t j = i;
        size_t negative = 0;
        while (j < lits.size() && std::abs(lits[j]) == std::abs(lits[i])) {
            if (lits[j] < 0) ++negative;
            ++j;
        }
        const size_t positive = (j - i) - negative;
        const size_t pairs = std::min(positive, negative);
        constant += std::int64_t(pairs);
        const int var = std::abs(lits[i]);
        for (size_t k = pairs; k < positive; ++k) kept.push_back(var);
        for (size_t k = pairs; k < negative; ++k) kept.push_back(-var);
        i = j;
    }
    low -= constant;
    high -= constant;
    const std::int64_t n = std::int64_t(kept.size());
    if (high < 0 || low > n || low > high) {
        // No assignment can meet these bounds, so the empty clause makes the hard part
        // unsatisfiable.
        clause({});
        return;
    }
    // A bound of n or more excludes nothing. The extremes need no tree: 0 makes each literal
    // false, and n - 1 only asks for one false literal.
    if (high < n) {
        if (high == 0) {
            for (int lit : kept) clause({-lit});
        } else if (high == n - 1) {
            std::vector<int> c;
            for (int lit : kept) c.push_back(-lit);
            clause(c);
        } else {
            // The tree's output for high + 1 is forced false: with 5 literals and high = 2, the
            // output for 3. The lower bound below does the reverse, forcing the output for low
            // true. Under an equality both use the same cached tree.
            const int out = tree_for(kept).output(*this, int(high + 1), true, false);
            clause({-out});
        }
    }
    if (low > 0) {
        if (low == n) {
            for (int lit : kept) clause({lit});
        } else if (low == 1) {
            clause(kept);
        } else {
            const int out = tree_for(kept).output(*this, int(low), false, true);
            clause({out});
        }
    }
}

void Model::add_cardinality(const std::vector<int>& lits, Relation relation, std::int64_t bound) {
    check_literals(lits);
    std::vector<int> c = solver_lits(lits);
    // The number of literals serves as an upper bound that never binds, just as 0 does for the
    // lower bound of at_most.
    const std::int64_t none_above = std::int64_t(c.size());
    switch (relation) {
    case Relation::at_most: encode_cardinality(std::move(c), 0, bound); break;
    case Relation::at_least: encode_cardinality(std::move(c), bound, none_above); break;
    case Relation::equal: encode_cardinality(std::move(c), bound, bound); break;
    }
}

// sum of weight * literal <= bound, weights >= 1, one term per variable.
void Model::encode_at_most(std::vector<std::pair<int, std::int64_t>> terms, std::int64_t bound) {
    if (bound < 0) {
        clause({});
        return;
    }
    std::vector<std::pair<int, std::int64_t>> kept;
    std::int64_t total = 0;
    for (const auto& [lit, w] : terms) {
        // A literal heavier than the bound must be false, and then adds nothing to the sum, so it
        // is left out of the terms.
        if (w > bound) {
            clause({-lit});  // alone beyond the bound
        } else {
            kept.emplace_back(lit, w);
            total += w;
        }
    }
    // Also covers the case where no term was kept, since the total is then 0 and the bound is not
    // negative. The front() below relies on this.
    if (total <= bound) return;
    const std::int64_t first = kept.front().second;
    if (std::all_of(kept.begin(), kept.end(), [first](const auto& t) { return t.second == first; })) {
        std::vector<int> lits;
        for (const auto& t : kept) lits.push_back(t.first);
        // With equal weights only the count matters, and the division rounds down: weights of 3
        // under a bound of 8 allow at most 2 true literals.
        encode_cardinality(std::move(lits), 0, bound / first);
        return;
    }
    // The diagram's key is the sorted terms without the bound, so a later constraint that keeps
    // the same terms reuses it and only asserts a new bound.
    std::sort(kept.begin(), kept.end());
    auto it = diagrams_.find(kept);
    if (it == diagrams_.end()) {
        auto diagram = std::make_unique<WeightedBdd>(kept);
        it = diagrams_.emplace(kept, std::move(diagram)).first;
    }
    it->second->assert_at_most(*this, bound);
}

// Rewrites the constraint as positive weights with at most one literal per variable, the form
// encode_at_most needs. For 3x - 2y <= 1, the negative term becomes 2(not y) and the bound rises
// by 2, giving 3x + 2(not y) <= 3.
void Model::add_linear(const std::vector<int>& lits, const std::vector<std::int64_t>& weights, Relation relation,
                       std::int64_t bound) {
    if (lits.size() != weights.size())
        throw Error("a linear constraint needs one weight per literal (" + std::to_string(lits.size()) + " literals, " +
                    std::to_string(weights.size()) + " weights)");
    check_literals(lits);
    std::int64_t sum = 0;
    for (std::int64_t w : weights) {
        if (w < -linear_limit || w > linear_limit || (sum += magnitude(w)) > linear_limit)
            throw Error("a linear constraint's weights must add up to at most 2^62 in magnitude");
    }
    if (bound < -linear_limit || bound > linear_limit)
        throw Error("a linear constraint's bound must be within 2^62 in magnitude");
    // Net weight of each variable's positive literal and negative literal.
    std::map<int, std::pair<std::int64_t, std::int64_t>> by_var;
    for (size_t i = 0; i < lits.size(); ++i) {
        int lit = solver_lit(lits[i]);
        std::int64_t w = weights[i];
        if (w == 0) continue;
        if (w < 0) {
            // w x = w + |w| (not x): the constant moves to the bound.
            lit = -lit;
            w = -w;
            bound += w;
        }
        auto& [positive, negative] = by_var[std::abs(lit)];
        (lit > 0 ? positive : negative) += w;
    }
    std::vector<std::pair<int, std::int64_t>> terms;
    std::int64_t total = 0;
    // A variable that holds weight on both literals always pays the smaller one: 5x + 2(not x) is
    // 2 + 3x, so the bound drops by 2 and 3x remains. Equal weights cancel out and leave no term.
    for (const auto& [var, pn] : by_var) {
        const std::int64_t both = std::min(pn.first, pn.second);  // a x + b (not x) = min + the rest
        bound -= both;
        if (pn.first > both) terms.emplace_back(var, pn.first - both);
        if (pn.second > both) terms.emplace_back(-var, pn.second - both);
        total += std::max(pn.first, pn.second) - both;
    }
    // At least is turned into at most by negating every literal and using total - bound. For 3x +
    // 2(not y) >= 4 the total is 5, giving 3(not x) + 2y <= 1. Both weights exceed 1, so x must be
    // true and y false.
    auto negated = [&terms]() {
        std::vector<std::pair<int, std::int64_t>> out = terms;
        for (auto& t : out) t.first = -t.first;
        return out;
    };
    switch (relation) {
    case Relation::at_most: encode_at_most(terms, bound); break;
    case Relation::at_least: encode_at_most(negated(), total - bound); break;
    case Relation::equal:
        encode_at_most(terms, bound);
        encode_at_most(negated(), total - bound);
        break;
    }
}

// A literal whose variable lies beyond the model counts as not true, and an empty range is never
// satisfied.
bool Model::satisfied(const int* begin, const int* end, const std::vector<int>& solver_model) const {
    for (const int* p = begin; p != end; ++p) {
        const size_t v = size_t(std::abs(*p));
        if (v <= solver_model.size() && (solver_model[v - 1] > 0) == (*p > 0)) return true;
    }
    return false;
}

// Entry u - 1 holds u or -u. A variable with no solver counterpart, or one beyond the solver's
// model, is reported false.
std::vector<int> Model::user_model(const std::vector<int>& solver_model) const {
    std::vector<int> model(static_cast<size_t>(max_user_var_));
    for (int u = 1; u <= max_user_var_; ++u) {
        const int s = size_t(u) < to_solver_.size() ? to_solver_[size_t(u)] : 0;
        const bool value = s != 0 && size_t(s) <= solver_model.size() && solver_model[size_t(s - 1)] > 0;
        model[size_t(u - 1)] = value ? u : -u;
    }
    return model;
}

// Assumptions are user literals, while extra already holds solver literals, such as an activation
// variable from begin_enumeration. Costs and the lower bound come back shifted by negative_total_,
// also in the callback.
Outcome Model::solve(const std::vector<int>& assumptions, const SolveLimits& limits, const ModelCallback& on_solution,
                     const std::vector<int>& extra) {
    check_literals(assumptions);
    std::vector<int> assumed = solver_lits(assumptions);
    assumed.insert(assumed.end(), extra.begin(), extra.end());
    SolutionCallback callback;
    if (on_solution) {
        callback = [&](std::int64_t cost, const std::vector<int>& model) {
            on_solution(cost - negative_total_, user_model(model));
        };
    }
    const auto start = std::chrono::steady_clock::now();
    SolveResult r = solver_.solve(assumed, limits, callback);
    Outcome out;
    out.status = r.status;
    out.lower_bound = r.lower_bound - negative_total_;
    if (r.cost) {
        out.cost = *r.cost - negative_total_;
        out.model = user_model(r.model);
        for (size_t i = 0; i < soft_.size(); ++i) {
            const Soft& s = soft_[i];
            if (!satisfied(soft_lits_.data() + s.begin, soft_lits_.data() + s.end, r.model))
                out.falsified.push_back(int(i));
        }
        // The solver's model is moved only now, after the user model and the falsified list have
        // been read from it. verify() needs it later.
        out.solver_model = std::move(r.model);
    }
    if (r.status == SolveStatus::unsatisfiable) {
        std::vector<int> core;
        auto add = [&core](int lit) {
            if (std::find(core.begin(), core.end(), lit) == core.end()) core.push_back(lit);
        };
        // The refutation has what is left of the call's time.
        SolveLimits rest = limits;
        if (limits.time_limit > 0) {
            const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // A limit of 10 seconds with 9.2 spent leaves 0.8. The floor keeps the limit positive
            // even when the solve used it all.
            rest.time_limit = std::max(limits.time_limit - spent, 1e-3);
        }
        if (std::optional<std::vector<int>> refuted = solver_.refute(assumed, rest)) {
            for (int lit : *refuted) {
                const size_t v = size_t(std::abs(lit));
                // Solver variables with no user variable, such as those passed through extra, map
                // to 0 and are left out of the core.
                const int u = v < to_user_.size() ? to_user_[v] : 0;
                if (u != 0) add(lit > 0 ? u : -u);
            }
        } else {
            for (int lit : assumptions) add(lit);  // stopped early: all of them
        }
        out.core = std::move(core);
    }
    return out;
}

int Model::begin_enumeration() { return fresh_var(); }

// Excludes this outcome's assignment of the user variables, but only while activation is true. For
// model {1, -2} the clause says: not activation, or 1 false, or 2 true. Variables without a solver
// counterpart get one here, so the exclusion covers the full user model. The clause is not
// recorded, so verify() and formula() do not see it.
void Model::block(int activation, const Outcome& outcome) {
    std::vector<int> c{-activation};
    for (size_t i = 0; i < outcome.model.size(); ++i) {
        const int s = solver_var(int(i + 1));
        c.push_back(outcome.model[i] > 0 ? -s : s);
    }
    solver_.add_hard(c);
}

// Fixing activation to false satisfies each blocking clause made with it, so later solves are no
// longer restricted by them. The same activation must not be assumed again.
void Model::end_enumeration(int activation) { solver_.add_hard({-activation}); }

// Recomputes the result from the recorded clauses and original weights, without asking the solver.
// Clauses added since the solve are tested as well, so an older outcome can fail.
bool Model::verify(const Outcome& outcome) const {
    if (!outcome.cost) return false;
    const std::vector<int>& m = outcome.solver_model;
    size_t begin = 0;
    for (size_t end : hard_ends_) {
        if (!satisfied(hard_lits_.data() + begin, hard_lits_.data() + end, m)) return false;
        begin = end;
    }
    std::int64_t cost = 0;
    for (const Soft& s : soft_)
        if (!satisfied(soft_lits_.data() + s.begin, soft_lits_.data() + s.end, m)) cost += s.weight;
    // Soft literals are stored as user literals, so they are looked up in the user model and not
    // in solver_model.
    for (const auto& [lit, w] : soft_literals_) {
        const size_t v = size_t(std::abs(lit));
        if (v <= outcome.model.size() && (outcome.model[v - 1] > 0) == (lit > 0)) cost += w;
    }
    return cost == *outcome.cost;
}

// Exports in user numbering: mapped variables keep their user number, and helper variables are
// numbered after the highest user variable. With 3 user variables, the first helper becomes 4.
Formula Model::formula() const {
    Formula f;
    std::vector<int> number(size_t(solver_vars_) + 1, 0);
    int next = max_user_var_;
    for (size_t s = 1; s < number.size(); ++s) {
        const int u = s < to_user_.size() ? to_user_[s] : 0;
        number[s] = u != 0 ? u : ++next;
    }
    auto renumber = [&number](const int* begin, const int* end) {
        std::vector<int> c;
        c.reserve(size_t(end - begin));
        for (const int* p = begin; p != end; ++p) c.push_back(*p > 0 ? number[size_t(*p)] : -number[size_t(-*p)]);
        return c;
    };
    size_t begin = 0;
    for (size_t end : hard_ends_) {
        f.hard.push_back(renumber(hard_lits_.data() + begin, hard_lits_.data() + end));
        begin = end;
    }
    for (const Soft& s : soft_)
        f.soft.emplace_back(renumber(soft_lits_.data() + s.begin, soft_lits_.data() + s.end), s.weight);
    // A cost for a true literal is written as a soft clause on its negation. The literal is
    // already in user numbering, so it is not renumbered, and entries reset to zero are dropped
    // because the constructor refuses zero weights.
    for (const auto& [lit, w] : soft_literals_)
        if (w > 0) f.soft.emplace_back(std::vector<int>{-lit}, w);
    f.num_vars = next;
    return f;
}

}  // namespace keystone::modeling
