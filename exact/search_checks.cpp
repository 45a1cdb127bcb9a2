/*
 * Recomputes what the search claims from the instance, the starting objective or the kept clauses,
 * and returns a description of the first mismatch, or an empty string. require() turns such a
 * description into an abort. model() reads the oracle's current model, so it has to run after a
 * sat answer and before the solver is changed again.
 */
#include "search_checks.h"

#include <cstdio>
#include <cstdlib>

namespace keystone {

namespace {

std::string lits_text(const std::vector<int>& lits) {
    std::string s;
    for (int lit : lits) s += " " + std::to_string(lit);
    return s;
}

// The cost of values over the instance's soft clauses, counted here again,
// or -1 when a hard clause is falsified.
Weight recount(const Instance& inst, const Assignment& values) {
    // An empty clause never holds, and a variable beyond values satisfies neither of its literals.
    auto holds = [&values](const Clause& c) {
        for (int lit : c) {
            const size_t v = size_t(std::abs(lit));
            if (v < values.size() && (values[v] != 0) == (lit > 0)) return true;
        }
        return false;
    };
    if (inst.has_empty_hard) return -1;
    for (const Clause& c : inst.hard)
        if (!holds(c)) return -1;
    Weight cost = inst.fixed_cost;
    for (const SoftClause& s : inst.soft)
        if (!holds(s.lits)) cost += s.weight;
    return cost;
}

}  // namespace

SearchChecks::SearchChecks(const SatOracle& oracle, const Instance& instance, const Objective& start,
                           std::vector<int> caller)
    : oracle_(oracle), inst_(instance), start_(start), caller_(std::move(caller)) {}

std::string SearchChecks::model(const Objective& now) const {
    auto value = [this](int var) { return oracle_.model_value(var); };
    const Weight before = start_.priced_value(value), after = now.priced_value(value);
    if (before != after)
        return "the rewrites changed the cost of a model: " + std::to_string(before) + " when the solve began, " +
               std::to_string(after) + " now";
    Assignment values = oracle_.model(inst_.used_vars);
    // Variables above used_vars are set to 0 (false), which gives the array the num_vars + 1
    // entries of a full assignment.
    values.resize(size_t(inst_.num_vars) + 1, 0);
    const Weight cost = recount(inst_, values);
    // The -1 for a falsified hard clause has to be caught before the comparison with the lower
    // bound, which would otherwise report it as a cost.
    if (cost < 0) return "a model falsifies a hard clause";
    if (cost < now.lower_bound())
        return "a model costs " + std::to_string(cost) + ", below the lower bound " + std::to_string(now.lower_bound());
    return "";
}

std::string SearchChecks::solution(const Assignment& values, Weight cost, const Objective& now) const {
    const Weight recounted = recount(inst_, values);
    if (recounted < 0) return "a solution falsifies a hard clause";
    if (recounted != cost)
        return "a solution said to cost " + std::to_string(cost) + " costs " + std::to_string(recounted);
    for (int lit : caller_) {
        // An assumption on a variable outside values is passed over. With values[4] = 0,
        // assumption 4 is reported and -4 holds.
        const size_t v = size_t(std::abs(lit));
        if (v < values.size() && (values[v] != 0) != (lit > 0))
            return "a solution falsifies the assumption " + std::to_string(lit);
    }
    if (cost < now.lower_bound())
        return "a solution costs " + std::to_string(cost) + ", below the lower bound " +
               std::to_string(now.lower_bound());
    return "";
}

std::string SearchChecks::core(const std::vector<int>& lits, const std::vector<int>& needs) const {
    const std::vector<Clause>* formula = oracle_.kept_clauses();
    if (!formula) return "";
    // The fresh solver starts with the same variable range, auxiliary variables included, and runs
    // with no stop control and no limits. An answer other than unsat counts as a failed check.
    SatOracle fresh(oracle_.max_var(), nullptr);
    for (const Clause& c : *formula) fresh.add_clause(c);
    std::vector<int> assumed = needs;
    assumed.insert(assumed.end(), lits.begin(), lits.end());
    if (fresh.solve(assumed) == SatResult::unsat) return "";
    return "a fresh SAT solver does not refute the core" + lits_text(lits) + " under" + lits_text(needs);
}

void SearchChecks::require(const std::string& failed) {
    if (failed.empty()) return;
    std::fprintf(stderr, "keystone: search check failed: %s\n", failed.c_str());
    std::abort();
}

}  // namespace keystone
