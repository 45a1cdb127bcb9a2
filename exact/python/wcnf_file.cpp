/*
 * Moves instances between WCNF files and Formula, in both directions. Reading lets quern's reader
 * push the header and clauses into a sink that fills a Formula, and turns a failed read into an
 * Error. Writing goes over the clauses twice: the first pass checks them and finds the highest
 * variable, so that the second can number new variables above it while it builds the text and
 * totals the weights.
 */
#include "wcnf_file.h"

#include <climits>
#include <cstdlib>
#include <limits>

#include "instance_reader.h"

namespace keystone::modeling {

namespace {

class FormulaSink final : public quern::wcnf_sink {
public:
    // Holds a reference, so the Formula must outlive the sink.
    explicit FormulaSink(Formula& formula) : formula_(formula) {}
    bool begin(const quern::wcnf_instance_header& header, std::string*) override {
        formula_.num_vars = header.num_vars;
        return true;
    }
    bool clause(int64_t weight, bool hard, const int32_t* lits, size_t count, std::string*) override {
        std::vector<int> c(lits, lits + count);
        // Keeps the count at or above every variable stored, whatever the header declares.
        for (int lit : c) formula_.num_vars = std::max(formula_.num_vars, std::abs(lit));
        if (hard)
            formula_.hard.push_back(std::move(c));
        else
            formula_.soft.emplace_back(std::move(c), weight);
        return true;
    }

private:
    Formula& formula_;
};

// What keystone's own reading accepts: strict, positive soft weights
// summing within 2^63 - 1, counts whose arrays fit in memory.
quern::wcnf_read_options reading_options() {
    quern::wcnf_read_options o;
    o.refuse_nonpositive_soft = true;
    o.max_soft_magnitude = std::numeric_limits<std::int64_t>::max();
    o.bytes_per_var = 128;
    o.bytes_per_clause = 64;
    o.strict = true;
    return o;
}

void append_clause(std::string& out, const char* weight, const std::vector<int>& lits) {
    out += weight;
    for (int lit : lits) {
        out += ' ';
        out += std::to_string(lit);
    }
    out += " 0\n";
}

}  // namespace

Formula read_formula(const std::string& path) {
    // A C string ends at its first NUL, so such a path would name a different, shorter one.
    if (path.find('\0') != std::string::npos) throw Error("the path holds a NUL byte");
    Formula formula;
    FormulaSink sink(formula);
    const quern::wcnf_read_result r = quern::read_wcnf_path(path.c_str(), sink, reading_options());
    if (r.ok()) return formula;
    if (r.status == quern::wcnf_read_status::cannot_open)
        throw Error("cannot open the instance file " + quern::wcnf_quoted(path) + ": " + r.os_error);
    throw Error(r.message);
}

std::string formula_text(const Formula& formula) {
    // INT_MIN has no positive counterpart in an int, so this must run before std::abs and the
    // negations below.
    auto check = [](const std::vector<int>& c) {
        for (int lit : c)
            if (lit == 0 || lit == INT_MIN) throw Error("a literal is 0 or out of range");
    };
    int next_var = formula.num_vars;
    for (const auto& c : formula.hard) {
        check(c);
        for (int lit : c) next_var = std::max(next_var, std::abs(lit));
    }
    for (const auto& [c, w] : formula.soft) {
        check(c);
        if (w == 0) throw Error("a soft clause's weight must not be 0");
        for (int lit : c) next_var = std::max(next_var, std::abs(lit));
    }
    std::string body;
    std::int64_t written = 0, offset = 0;
    auto add_weight = [&written](std::int64_t w) {
        // Compares by subtraction, since adding first could overflow; the total stays at most 2^63
        // - 2.
        if (w >= std::numeric_limits<std::int64_t>::max() - written)
            throw Error("the soft weights written add up to 2^63 - 1 or more");
        written += w;
    };
    for (const auto& c : formula.hard) append_clause(body, "h", c);
    for (const auto& [c, w] : formula.soft) {
        if (w > 0) {
            add_weight(w);
            append_clause(body, std::to_string(w).c_str(), c);
            continue;
        }
        if (w == std::numeric_limits<std::int64_t>::min()) throw Error("a soft clause's weight is out of range");
        const std::int64_t paid = -w;
        if (offset > std::numeric_limits<std::int64_t>::max() - paid)
            throw Error("the negative soft weights add up to 2^63 or more");
        offset += paid;
        // No assignment satisfies an empty clause, so its weight falls due in every solution and
        // the offset covers it.
        if (c.empty()) continue;  // the constant alone
        add_weight(paid);
        if (c.size() == 1) {
            append_clause(body, std::to_string(paid).c_str(), {-c[0]});
            continue;
        }
        if (next_var == INT_MAX) throw Error("no variable number is left for a negative weight's definition");
        const int defined = ++next_var;
        // The hard clauses make the new variable true exactly when c is. With 3 as that variable,
        // (1 2) of weight -5 becomes h 1 2 -3, h 3 -1, h 3 -2 and 5 -3. Satisfying it costs 5 in
        // the file, 0 once the offset of 5 is taken off; falsifying it costs 0, then -5.
        std::vector<int> long_side = c;
        long_side.push_back(-defined);
        append_clause(body, "h", long_side);
        for (int lit : c) append_clause(body, "h", {defined, -lit});
        append_clause(body, std::to_string(paid).c_str(), {-defined});
    }
    std::string out = "c written by keystone_maxsat (WCNF, 2022 format)\n";
    if (offset > 0)
        out +=
            "c negative weights: a solution costs " + std::to_string(offset) + " less in the model than in this file\n";
    return out + body;
}

}  // namespace keystone::modeling
