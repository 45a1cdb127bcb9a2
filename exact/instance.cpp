/*
 * Turns WCNF or CNF input into an Instance, prices assignments over it, and renumbers instances
 * whose variable numbers are sparse. The shared reader calls the builder once per entry; the
 * builder normalises the entry, and finish() hands over the instance only after a successful read.
 * Empty clauses never reach the clause lists: they survive as a flag or a fixed cost, which the
 * cost functions therefore take into account. CompactedInstance decides on renumbering once, in
 * its constructor, and its two conversions then carry assignments between the numberings or return
 * them unchanged.
 */
#include "instance.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <limits>

#include "instance_reader.h"

namespace keystone {

namespace {

// What keystone keeps per variable and per clause, roughly, once the SAT
// solver holds the formula: the reader refuses counts whose arrays would
// not fit in memory before anything is allocated for them.
const uint64_t bytes_per_var = 128;
const uint64_t bytes_per_clause = 64;

// Builds an Instance from the reader's entries: repeated literals merged
// (first occurrence kept), tautologies dropped, empty clauses settled.
class InstanceBuilder final : public quern::wcnf_sink {
public:
    bool begin(const quern::wcnf_instance_header& h, std::string*) override {
        inst_.num_vars = h.num_vars;
        return true;
    }

    bool clause(int64_t weight, bool hard, const int32_t* lits, size_t count, std::string*) override {
        // Added before the clause is examined, so the total also counts tautologies and empty
        // clauses; it can exceed the weights kept in soft.
        if (!hard) inst_.total_soft_weight += weight;
        clause_.clear();
        bool tautology = false;
        for (size_t i = 0; i < count; ++i) {
            const int lit = lits[i];
            const size_t var = size_t(std::abs(lit));
            // At least doubling keeps the number of regrowths small when variables arrive in
            // increasing order. It comes before the reference into seen_ is taken, which a resize
            // would invalidate.
            if (var >= seen_.size()) seen_.resize(std::max(var + 1, seen_.size() * 2), 0);
            // seen_[v]: 1 when v is in the clause, 2 when -v is.
            const char mark = lit > 0 ? 1 : 2;
            char& slot = seen_[var];
            if (slot == mark) continue;  // repeated literal
            // For 3 -1 3 1, the second 3 is skipped as repeated, then 1 finds mark 2 left by -1
            // and makes the clause a tautology.
            if (slot != 0) {             // the literal and its negation
                tautology = true;
                continue;
            }
            slot = mark;
            clause_.push_back(lit);
        }
        // Every mark set above has its literal in clause_, so this clears them all at the cost of
        // the clause's length, not of seen_'s. It must precede the return for tautologies, or
        // stale marks would corrupt the next clause.
        for (int lit : clause_) seen_[size_t(std::abs(lit))] = 0;
        if (tautology) return true;  // always satisfied: costs nothing, constrains nothing
        for (int lit : clause_) inst_.used_vars = std::max(inst_.used_vars, std::abs(lit));
        if (hard) {
            if (clause_.empty())
                inst_.has_empty_hard = true;
            else
                inst_.hard.push_back(clause_);
        } else if (clause_.empty()) {
            // No assignment satisfies an empty clause, so each one pays this weight.
            inst_.fixed_cost += weight;
        } else {
            inst_.soft.push_back(SoftClause{weight, clause_});
        }
        return true;
    }

    Instance take() { return std::move(inst_); }

private:
    Instance inst_;
    std::vector<char> seen_;  // grows with the largest variable seen, not the header
    Clause clause_;
};

quern::wcnf_read_options keystone_options(const volatile std::sig_atomic_t* stop_flag) {
    quern::wcnf_read_options o;
    o.refuse_nonpositive_soft = true;
    o.max_soft_magnitude = std::numeric_limits<Weight>::max();
    o.bytes_per_var = bytes_per_var;
    o.bytes_per_clause = bytes_per_clause;
    o.stop_flag = stop_flag;
    // An answer for a file read two ways would be an answer to another
    // instance: such files are refused.
    o.strict = true;
    return o;
}

// `path` names the file in the message when it cannot be opened.
ReadOutcome finish(const quern::wcnf_read_result& r, InstanceBuilder& builder, const std::string& path = "") {
    // After a failed read the partly filled instance stays in the builder, and the outcome carries
    // only a status and an error.
    ReadOutcome out;
    out.status = r.status;
    if (r.ok())
        out.instance = builder.take();
    else if (r.status == quern::wcnf_read_status::cannot_open)
        out.error = "error: cannot open the instance file " + quern::wcnf_quoted(path) + ": " + r.os_error;
    else
        out.error = "error: " + r.message;
    return out;
}

}  // namespace

namespace {

// A literal holds when its variable's value agrees with its sign. An empty clause yields false.
bool satisfied(const Clause& c, const Assignment& values) {
    for (int lit : c) {
        bool v = values[size_t(std::abs(lit))] != 0;
        if (v == (lit > 0)) return true;
    }
    return false;
}

}  // namespace

std::optional<Weight> Instance::cost_of(const Assignment& values) const {
    // The empty hard clause is not stored in hard, so the loop below would miss it.
    if (has_empty_hard) return std::nullopt;
    for (const Clause& c : hard)
        if (!satisfied(c, values)) return std::nullopt;
    return soft_cost_of(values);
}

Weight Instance::soft_cost_of(const Assignment& values) const {
    Weight cost = fixed_cost;
    for (const SoftClause& s : soft)
        if (!satisfied(s.lits, values)) cost += s.weight;
    return cost;
}

namespace {

// Renumbering pays only when many variable numbers are unused.
const int compact_min_unused = 1 << 16;

}  // namespace

CompactedInstance::CompactedInstance(const Instance& original) : original_(original) {
    // At or below this bound the test after the scan could not pass either, so the scan is spared.
    if (original.used_vars <= compact_min_unused) return;  // too few numbers to leave many unused
    std::vector<bool> used(size_t(original.used_vars) + 1, false);
    int distinct = 0;
    auto mark = [&](const Clause& c) {
        for (int lit : c) {
            const size_t v = size_t(std::abs(lit));
            if (!used[v]) ++distinct;
            used[v] = true;
        }
    };
    for (const Clause& c : original.hard) mark(c);
    for (const SoftClause& s : original.soft) mark(s.lits);
    // With 3 distinct variables, a largest number of 100,000,000 exceeds 2 * 3 + 65536 = 65542 and
    // is renumbered; with 70,000 distinct ones, 200,000 stays below 205,536 and is not. The
    // arithmetic is in long long because doubling distinct could overflow an int.
    if ((long long)original.used_vars <= 2 * (long long)distinct + compact_min_unused) return;

    original_var_.reserve(size_t(distinct) + 1);
    // A placeholder, so that a variable's position in the table is its new number. The table is
    // filled in increasing order, which the binary search below relies on.
    original_var_.push_back(0);
    for (size_t v = 1; v < used.size(); ++v)
        if (used[v]) original_var_.push_back(int(v));
    auto renumber = [this](const Clause& c) {
        Clause out;
        out.reserve(c.size());
        for (int lit : c) {
            // With a table of 0, 5, 9, literal -9 is found at position 2 and becomes -2.
            const int d = int(std::lower_bound(original_var_.begin(), original_var_.end(), std::abs(lit)) -
                              original_var_.begin());
            out.push_back(lit > 0 ? d : -d);
        }
        return out;
    };
    Instance& inst = compacted_.emplace();
    inst.num_vars = distinct;
    inst.used_vars = distinct;
    inst.fixed_cost = original.fixed_cost;
    inst.has_empty_hard = original.has_empty_hard;
    // Copied rather than summed again, since dropped tautologies count in it but are no longer in
    // soft.
    inst.total_soft_weight = original.total_soft_weight;
    inst.hard.reserve(original.hard.size());
    for (const Clause& c : original.hard) inst.hard.push_back(renumber(c));
    inst.soft.reserve(original.soft.size());
    for (const SoftClause& s : original.soft) inst.soft.push_back(SoftClause{s.weight, renumber(s.lits)});
}

Assignment CompactedInstance::to_compact(const Assignment& values) const {
    if (!compacted_) return values;
    Assignment out(original_var_.size(), 0);
    for (size_t d = 1; d < original_var_.size(); ++d) out[d] = values[size_t(original_var_[d])];
    return out;
}

Assignment CompactedInstance::to_original(const Assignment& values) const {
    if (!compacted_) return values;
    // Sized by the declared variables, not the used ones, so the result has the length cost_of()
    // expects of the original instance.
    Assignment out(size_t(original_.num_vars) + 1, 0);
    for (size_t d = 1; d < original_var_.size(); ++d) out[size_t(original_var_[d])] = values[d];
    return out;
}

ReadOutcome read_instance_file(const std::string& path, const volatile std::sig_atomic_t* stop_flag) {
    InstanceBuilder builder;
    quern::wcnf_read_options options = keystone_options(stop_flag);
    if (path == "-") return finish(quern::read_wcnf_descriptor(0, builder, options), builder);
    return finish(quern::read_wcnf_path(path.c_str(), builder, options), builder, path);
}

// A clause count of 0 leaves only the variables to be weighed.
bool variables_fit_in_memory(long long vars) { return quern::wcnf_fits_in_memory(vars, 0, keystone_options(nullptr)); }

std::string literal_refusal(int lit, int largest) {
    if (lit == 0) return "a literal is 0 (0 only ends a clause in files)";
    // Tested before std::abs, whose result for INT_MIN does not fit in an int.
    if (lit == INT_MIN) return "literal out of range: variables go up to 2147483647";
    const int var = std::abs(lit);
    // Variables up to largest skip the memory test; only a literal that would extend the range is
    // weighed.
    if (var > largest && !variables_fit_in_memory(var))
        return "variable " + std::to_string(var) +
               " needs more memory than this machine has for the arrays of its variables";
    return {};
}

ReadOutcome read_instance_text(const std::string& text) {
    InstanceBuilder builder;
    quern::wcnf_read_options options = keystone_options(nullptr);
    return finish(quern::read_wcnf_memory(text.data(), text.size(), builder, options), builder);
}

}  // namespace keystone
