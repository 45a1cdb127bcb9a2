/*
 * Rewrites a weighted sum of literals, each costing its weight when false, so that cost every
 * solution must pay moves into the constant lb_. Cores go through relax_with and at-most-one
 * groups through relax_group; both take the least weight off their terms and add a term for what
 * may still be due. Each rewrite is appended to history_, which priced_value evaluates in order
 * and the replay methods repeat on another objective. counters_ must grow in step with the history
 * entries that hold a counter.
 */
#include "objective.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

namespace keystone {

// Zero stands for "no term", since a term whose weight drops to zero is erased.
Weight Objective::weight(int lit) const {
    auto it = terms_.find(lit);
    return it == terms_.end() ? 0 : it->second.weight;
}

bool Objective::has_all(const std::vector<int>& lits) const {
    return std::all_of(lits.begin(), lits.end(), [this](int lit) { return has(lit); });
}

void Objective::add_term(int lit, Weight weight) {
    assert(weight > 0);
    Term& t = terms_[lit];
    t.weight += weight;
    t.counter = -1;
    t.bound = 0;
}

// The term is the negated output, so it is falsified, and costs weight, once at least bound inputs
// are. The totalizer is extended first because output(bound) is read right after.
void Objective::add_counter_term(int index, int bound, Weight weight) {
    Counter& c = counters_[size_t(index)];
    c.totalizer->extend(bound);
    c.last_term = bound;
    Term& t = terms_[-c.totalizer->output(bound)];
    t.weight += weight;
    t.counter = index;
    t.bound = bound;
}

// Every literal must be a term already: at() throws otherwise.
Weight Objective::least_weight(const std::vector<int>& lits) const {
    assert(!lits.empty());
    Weight m = terms_.at(lits[0]).weight;
    for (int lit : lits) m = std::min(m, terms_.at(lit).weight);
    assert(m > 0);
    return m;
}

std::vector<int> Objective::relax(const std::vector<int>& core, ClauseSink& sink) {
    return relax_with(core, &sink, nullptr);
}

// Terms a:3, b:5, c:3 as a core give m = 3: lb_ rises by 3, a and c vanish, b keeps 2, and the
// counter's second output enters at 3. With a and b falsified the cost stays 8 = 3 + 2 + 3. The
// sink may be null only when a counter is passed or the core has one literal.
std::vector<int> Objective::relax_with(const std::vector<int>& core, ClauseSink* sink,
                                       std::shared_ptr<Totalizer> counter) {
    std::vector<int> added;
    const Weight m = least_weight(core);
    lb_ += m;
    ++cores_;
    std::vector<std::pair<int, int>> extend;  // (counter, next bound)
    for (int lit : core) {
        Term& t = terms_.at(lit);
        // Read before the erase below, which destroys t.
        if (t.counter >= 0) extend.emplace_back(t.counter, t.bound + 1);
        t.weight -= m;
        if (t.weight == 0) terms_.erase(lit);
    }
    // An output "at least k falsified" that took part in a core brings in
    // the next output of its counter with the counter's weight, once: the
    // output may take part in later cores too, but its successor's weight
    // is part of the objective only once.
    for (auto [index, bound] : extend) {
        const Counter& c = counters_[size_t(index)];
        // Output 3 of a counter over three inputs has no successor.
        if (bound > c.totalizer->size() || bound <= c.last_term) continue;
        add_counter_term(index, bound, c.weight);
        added.push_back(-c.totalizer->output(bound));
    }
    if (core.size() > 1) {
        // At least one of the core's terms is falsified in every solution;
        // the cost of a second, third, ... one is counted by a counter.
        if (!counter) {
            std::vector<int> falsified;
            falsified.reserve(core.size());
            for (int lit : core) falsified.push_back(-lit);
            counter = std::make_shared<Totalizer>(*sink, falsified, 2);
        }
        // Output 1 never becomes a term, as lb_ has just paid for the first falsified literal.
        counters_.push_back(Counter{counter, m, 0});
        add_counter_term(int(counters_.size()) - 1, 2, m);
        added.push_back(-counter->output(2));
    }
    history_.push_back(Rewrite{core, std::move(counter), 0});
    return added;
}

void Objective::relax_at_most_one(const std::vector<int>& group, ClauseSink& sink) {
    assert(group.size() >= 2);
    const int group_var = sink.new_var();
    Clause clause{-group_var};
    clause.insert(clause.end(), group.begin(), group.end());
    sink.add_clause(clause);
    relax_group(group, group_var);
}

// At most one literal of the group may be true, so all but one are paid for at once. Weights 2, 5,
// 2 give m = 2 and lb_ + 4; the middle term keeps 3 and group_var costs 2 when none holds: 4 + 3 +
// 2 = 9, as before.
void Objective::relax_group(const std::vector<int>& group, int group_var) {
    const Weight m = least_weight(group);
    lb_ += m * Weight(group.size() - 1);
    ++groups_;
    for (int lit : group) {
        Term& t = terms_.at(lit);
        t.weight -= m;
        if (t.weight == 0) terms_.erase(lit);
    }
    add_term(group_var, m);
    history_.push_back(Rewrite{group, nullptr, group_var});
}

Weight Objective::priced_value(const std::function<bool(int var)>& value) const {
    std::unordered_map<int, bool> defined;  // the rewrites' variables
    // Variables the rewrites introduced take their computed meaning over value's answer; history
    // order ensures they are defined before a later rewrite reads them.
    auto holds = [&](int lit) {
        const int var = std::abs(lit);
        auto it = defined.find(var);
        const bool v = it != defined.end() ? it->second : value(var);
        return lit > 0 ? v : !v;
    };
    Weight unpriced = 0;
    size_t counter = 0;  // counters_ follows the rewrites with a counter
    for (const Rewrite& r : history_) {
        if (r.group_var != 0) {
            const bool one = std::any_of(r.lits.begin(), r.lits.end(), holds);
            defined[std::abs(r.group_var)] = (r.group_var > 0) == one;
            continue;
        }
        if (!r.counter) continue;
        const int falsified = int(std::count_if(r.lits.begin(), r.lits.end(), [&](int lit) { return !holds(lit); }));
        for (int k = 1; k <= r.counter->bound(); ++k) {
            const int out = r.counter->output(k);
            defined[std::abs(out)] = (out > 0) == (falsified >= k);
        }
        const Counter& c = counters_[counter++];
        // Falsified inputs beyond the last output that is a term: with weight 3, last_term 2 and
        // four falsified, 6 is added.
        unpriced += c.weight * Weight(std::max(0, falsified - c.last_term));
    }
    Weight total = lb_ + unpriced;
    for (const auto& [lit, term] : terms_)
        if (!holds(lit)) total += term.weight;
    return total;
}

// These literals cost their weight when true, the reverse of terms. last_term stays put, so they
// do not become terms and a later call lists them again.
std::vector<std::pair<int, Weight>> Objective::pending_outputs(Weight gap) {
    std::vector<std::pair<int, Weight>> outputs;
    if (gap <= 0) return outputs;
    for (Counter& c : counters_) {
        const Totalizer& t = *c.totalizer;
        // ceil(gap / weight) more outputs at most: beyond them a solution
        // already costs gap more.
        const Weight more = gap / c.weight + (gap % c.weight != 0);
        // Gap 7 and weight 3 allow 3 more outputs; with last_term 2 and size 4 that leaves outputs
        // 3 and 4.
        const int last = int(std::min<Weight>(Weight(t.size()), Weight(c.last_term) + more));
        if (last <= c.last_term) continue;
        c.totalizer->extend(last);
        for (int k = c.last_term + 1; k <= last; ++k) outputs.emplace_back(t.output(k), c.weight);
    }
    return outputs;
}

size_t Objective::counted_rewrites() const {
    return size_t(
        std::count_if(history_.begin(), history_.end(), [](const Rewrite& r) { return r.counter != nullptr; }));
}

// Reuses the group variables without adding clauses. A group with a missing term has its variable
// negated in switch_off, which satisfies the group's clause by itself. from must be another
// objective, since relax_group appends to history_.
void Objective::replay_groups(const Objective& from, std::vector<int>& switch_off) {
    for (const Rewrite& r : from.history_) {
        if (r.group_var == 0) continue;
        if (has_all(r.lits))
            relax_group(r.lits, r.group_var);
        else
            switch_off.push_back(-r.group_var);
    }
}

// Cores over group variables apply only if replay_groups has made those variables terms first. A
// skipped core brings in no outputs here, so later cores that need them are skipped too.
void Objective::replay_cores(const Objective& from, std::vector<int>& switch_off) {
    for (const Rewrite& r : from.history_) {
        if (r.group_var != 0) continue;
        if (has_all(r.lits)) {
            relax_with(r.lits, nullptr, r.counter);
        } else if (r.counter) {
            std::vector<int> vars = r.counter->own_vars();
            switch_off.insert(switch_off.end(), vars.begin(), vars.end());
        }
    }
}

}  // namespace keystone
