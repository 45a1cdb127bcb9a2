#include "instance.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "wcnf_scan.h"

namespace keystone {

namespace {

// Owns an open wcnf_scanner and closes it on every path out of the reader.
class Scanner {
public:
    Scanner() = default;
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;
    ~Scanner() {
        if (open_) scan_close(&s_);
    }
    bool open_file(const std::string& path) {
        open_ = scan_open(&s_, path.c_str());
        return open_;
    }
    void open_text(const std::string& text) {
        scan_open_memory(&s_, text.data(), text.size());
        open_ = true;
    }
    wcnf_scanner* get() { return &s_; }

private:
    wcnf_scanner s_{};
    bool open_ = false;
};

class Reader {
public:
    explicit Reader(wcnf_scanner* s) : s_(s) {}

    ReadOutcome run() {
        if (!read_header()) return fail();
        for (entry_ = 1; entry_ <= declared_; ++entry_) {
            if (!read_entry()) return fail();
        }
        ReadOutcome out;
        out.instance = std::move(inst_);
        return out;
    }

private:
    ReadOutcome fail() {
        ReadOutcome out;
        out.error = std::move(error_);
        return out;
    }

    bool header_error(int64_t line, const std::string& what) {
        error_ = "error: line " + std::to_string(line) + ": " + what;
        return false;
    }

    bool entry_error(const std::string& what) {
        error_ = "error: line " + std::to_string(s_->line) + " (clause entry " + std::to_string(entry_) +
                 " of " + std::to_string(declared_) + "): " + what;
        return false;
    }

    bool read_header() {
        std::string line;
        for (;;) {
            int64_t number = s_->line;
            if (!scan_line(s_, &line)) {
                if (s_->read_failed) return header_error(number, "read error before the header line");
                int64_t lines = s_->line_start ? s_->line - 1 : s_->line;
                error_ = "error: the file ends after " + std::to_string(lines) +
                         (lines == 1 ? " line" : " lines") +
                         " without a header line (a line beginning with \"p\")";
                return false;
            }
            if (!line.empty() && line[0] == 'p') return parse_header(number, line);
        }
    }

    bool parse_header(int64_t number, const std::string& line) {
        wcnf_header h = parse_header_line(line);
        if (h.overflow_field == 3) return header_error(number, "variable count out of range");
        if (h.overflow_field == 4) return header_error(number, "clause count out of range");
        if (h.overflow_field == 5) return header_error(number, "top weight out of range");
        if (h.converted < 2) return header_error(number, "header line has no format word");
        if (h.num_vars < 0) return header_error(number, "negative variable count");
        if (h.num_clauses < 0) return header_error(number, "negative clause count");
        if (h.converted == 5) {
            top_ = h.top;
            weighted_ = true;
        } else {
            top_ = -1;
            weighted_ = (h.format != "cnf");
        }
        inst_.num_vars = h.num_vars;
        declared_ = h.num_clauses;
        seen_.assign(size_t(h.num_vars) + 1, 0);
        return true;
    }

    // Reads one integer of an entry: a weight, or a literal (0 ends the entry).
    bool next(int64_t* value, bool weight) {
        const char* noun = weight ? "weight" : "literal";
        const char* expected = weight ? "a weight" : "a literal or 0";
        switch (scan_integer(s_, value)) {
            case scan_ok:
                return true;
            case scan_end:
                return entry_error(std::string("end of input, expected ") + expected);
            case scan_not_integer:
                return entry_error(std::string("expected ") + expected + ", found '" + printable_token(s_->token) + "'");
            case scan_out_of_range:
                return entry_error(std::string(noun) + " '" + printable_token(s_->token) + "' out of range");
            case scan_read_error:
                break;
        }
        return entry_error("read error");
    }

    bool read_entry() {
        int64_t weight = 1;
        if (weighted_ && !next(&weight, true)) return false;
        bool hard = (weight == top_);
        if (!hard) {
            if (weight <= 0) return entry_error("soft clause weight " + std::to_string(weight) + " is not positive");
            if (inst_.total_soft_weight > std::numeric_limits<Weight>::max() - weight)
                return entry_error("the sum of the soft clause weights does not fit in 64 bits");
            inst_.total_soft_weight += weight;
        }
        // seen_[v]: 1 when v is in the clause, 2 when -v is; reset afterwards.
        clause_.clear();
        bool tautology = false;
        for (;;) {
            int64_t lit = 0;
            if (!next(&lit, false)) {
                reset_seen();
                return false;
            }
            if (lit == 0) break;
            if (lit < -int64_t(std::numeric_limits<int>::max()) || lit > std::numeric_limits<int>::max()) {
                reset_seen();
                return entry_error("literal " + std::to_string(lit) + " out of range");
            }
            int64_t var = lit < 0 ? -lit : lit;
            if (var > inst_.num_vars) {
                reset_seen();
                return entry_error("literal " + std::to_string(lit) + " names a variable above " +
                                   std::to_string(inst_.num_vars));
            }
            char mark = lit > 0 ? 1 : 2;
            char& slot = seen_[size_t(var)];
            if (slot == mark) continue;          // repeated literal
            if (slot != 0) tautology = true;     // the literal and its negation
            if (slot == 0) {
                slot = mark;
                clause_.push_back(int(lit));
            }
        }
        reset_seen();
        if (tautology) return true;  // always satisfied: costs nothing, constrains nothing
        if (hard) {
            if (clause_.empty()) inst_.has_empty_hard = true;
            else inst_.hard.push_back(clause_);
        } else if (clause_.empty()) {
            inst_.fixed_cost += weight;
        } else {
            inst_.soft.push_back(SoftClause{weight, clause_});
        }
        return true;
    }

    void reset_seen() {
        for (int lit : clause_) seen_[size_t(std::abs(lit))] = 0;
    }

    wcnf_scanner* s_;
    Instance inst_;
    std::string error_;
    int64_t top_ = -1;
    bool weighted_ = true;
    int64_t declared_ = 0;
    int64_t entry_ = 0;
    std::vector<char> seen_;
    Clause clause_;
};

}  // namespace

std::optional<Weight> Instance::cost_of(const Assignment& values) const {
    auto satisfied = [&values](const Clause& c) {
        for (int lit : c) {
            bool v = values[size_t(std::abs(lit))] != 0;
            if (v == (lit > 0)) return true;
        }
        return false;
    };
    if (has_empty_hard) return std::nullopt;
    for (const Clause& c : hard)
        if (!satisfied(c)) return std::nullopt;
    Weight cost = fixed_cost;
    for (const SoftClause& s : soft)
        if (!satisfied(s.lits)) cost += s.weight;
    return cost;
}

ReadOutcome read_instance_file(const std::string& path) {
    Scanner scanner;
    if (!scanner.open_file(path)) {
        ReadOutcome out;
        out.error = "error: cannot open the instance file";
        return out;
    }
    return Reader(scanner.get()).run();
}

ReadOutcome read_instance_text(const std::string& text) {
    Scanner scanner;
    scanner.open_text(text);
    return Reader(scanner.get()).run();
}

}  // namespace keystone
