// wcnf-check INSTANCE OUTPUT
//
// Reads a MaxSAT instance (any format and compression the common reader
// takes) and what a solver printed (a file, or "-" for standard input), and
// prints the cost of the solver's assignment (the total weight of the soft
// clauses it falsifies), "infeasible" when it falsifies a hard clause, or
// "none" when the output gives no assignment. It trusts nothing a solver
// said: the cost is recomputed here from the clauses as read, then held
// against what the output claims. A first comment line gives the
// instance's size and top weight ("c variables N clauses M top T").
//
// The output is read as it is:
// - MaxSAT Evaluation output ("c", "o COST", "s STATUS" and "v" lines, the
//   assignment as a 0/1 string or as literals): the last "o" cost and the
//   "s" line are claims to check;
// - QUERN's output ("# QUERN", then "TRY 0 COST BITS" lines): the last
//   result line's assignment, and its cost as a claim;
// - a bare assignment: one 0/1 character per variable, or literals.
// A variable left out of a list of literals is false. Both readings come
// from the common reader of solver output.
//
// Exit status: 0 the assignment is feasible and every claim holds; 1 the
// assignment is infeasible and nothing claimed otherwise; 2 the output
// claims something false; 3 the output gives no assignment (and claims no
// solution); 255 with one "c error:" line when the instance or the output
// cannot be used; 74 with "c error: cannot write the output: REASON" on
// standard error when what it prints cannot be written.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "instance_reader.h"
#include "solver_output.h"

namespace {

// Exit statuses.
const int exit_feasible = 0;
const int exit_infeasible = 1;
const int exit_false_claim = 2;
const int exit_no_assignment = 3;
const int exit_error = 255;
const int exit_output_lost = 74;

// The clauses as read, in one flat literal array: clause i holds
// lits[start[i] .. start[i + 1]).
struct clause_store : quern::wcnf_sink {
    int32_t num_vars = 0;
    int64_t top = -1;
    bool has_top = false;  // the header gives a top weight
    std::vector<int32_t> lits;
    std::vector<size_t> start{0};
    std::vector<int64_t> weight;
    std::vector<char> hard;

    bool begin(const quern::wcnf_instance_header& header, std::string*) override {
        num_vars = header.num_vars;
        top = header.top;
        has_top = header.fields >= 5;
        return true;
    }
    bool clause(int64_t w, bool is_hard, const int32_t* l, size_t count, std::string*) override {
        lits.insert(lits.end(), l, l + count);
        start.push_back(lits.size());
        weight.push_back(w);
        hard.push_back(is_hard);
        return true;
    }
    size_t size() const { return weight.size(); }
};

using assignment = std::vector<char>;  // [v]: 0 or 1 for v >= 1; false beyond its end

int fail(const std::string& what) {
    std::printf("c error: %s\n", what.c_str());
    std::fflush(stdout);
    return exit_error;
}

bool is_blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\v' || ch == '\f'; }

// What the solver's output holds, read once, line by line.
struct solver_output {
    bool quern = false;  // it begins with QUERN's header line
    bool quern_found = false;
    long long quern_cost = 0;
    std::uint64_t quern_bit_count = 0;
    std::string quern_bits;  // the first num_vars values of the last result line
    quern::solver_answer_reader answer;
    bool evaluation_format() const {
        const quern::solver_answer& a = answer.answer();
        return a.cost_lines > 0 || a.status_lines > 0 || a.has_values;
    }
};

// Reads the output from the file (or standard input for "-") in pieces, so
// that QUERN's lines cost no more than one assignment whatever their number.
bool read_output(const char* path, int num_vars, solver_output* out, std::string* why) {
    const bool standard_input = std::strcmp(path, "-") == 0;
    FILE* f = standard_input ? stdin : std::fopen(path, "rb");
    if (!f) {
        *why = std::strerror(errno);
        return false;
    }
    quern::quern_line_reader result_line(size_t(num_vars > 0 ? num_vars : 0));
    std::string line;  // the current line, outside QUERN's output
    bool first_line = true;
    auto end_line = [&] {
        if (first_line) {
            first_line = false;
            out->quern = quern::is_quern_header(line);
            if (out->quern) {
                line.clear();
                return;
            }
        }
        if (out->quern) {
            if (result_line.complete()) {
                out->quern_found = true;
                out->quern_cost = result_line.cost();
                out->quern_bit_count = result_line.bit_count();
                result_line.swap_bits(out->quern_bits);
            }
            result_line.reset();
        } else {
            out->answer.line(line);
        }
        line.clear();
    };
    char buf[1 << 16];
    size_t n;
    bool pending = false;  // a line has begun
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        size_t i = 0;
        while (i < n) {
            const void* nl = std::memchr(buf + i, '\n', n - i);
            const size_t end = nl ? size_t(static_cast<const char*>(nl) - buf) : n;
            if (end > i) pending = true;
            if (out->quern && !first_line) {
                if (result_line.still_possible()) result_line.feed(buf + i, end - i);
            } else {
                line.append(buf + i, end - i);
            }
            i = end;
            if (nl) {
                end_line();
                pending = false;
                ++i;
            }
        }
    }
    bool ok = !std::ferror(f);
    if (!ok) *why = std::strerror(errno);
    if (!standard_input) std::fclose(f);
    if (ok && pending) end_line();
    return ok;
}

// The words of a bare assignment: its lines other than comment lines.
std::vector<std::string> bare_words(const quern::solver_answer& a) {
    std::vector<std::string> words;
    for (const std::string& text : a.bad_lines) {
        size_t i = 0;
        while (i < text.size()) {
            if (is_blank(text[i])) {
                ++i;
                continue;
            }
            const size_t start = i;
            while (i < text.size() && !is_blank(text[i])) ++i;
            words.push_back(text.substr(start, i - start));
        }
    }
    return words;
}

bool all_bits(const std::vector<std::string>& words) {
    for (const std::string& w : words)
        for (char ch : w)
            if (ch != '0' && ch != '1') return false;
    return true;
}

std::string shown(const std::string& word) {
    std::string out;
    for (char ch : word.substr(0, 40)) out += (ch >= 0x20 && ch < 0x7f) ? ch : '?';
    return out;
}

// Fills values from the words, or returns the reason it cannot. A single
// word of 0/1 characters (or several, joined) is a bit string when its
// length matches; anything else is read as literals. values covers the
// variables the assignment names (all of them for a bit string, up to the
// largest one of a literal list); a variable beyond it is false, so an
// instance that names a huge variable costs no memory for the variables it
// leaves out.
std::string read_assignment(const std::vector<std::string>& words, int num_vars, assignment* values) {
    values->assign(1, 0);
    bool bits = all_bits(words);
    if (bits) {
        std::string joined;
        for (const std::string& w : words) joined += w;
        // "1 0" style lists of literals over one variable read the same as
        // bits only when they are one word; several short words are literals.
        if (words.size() <= 1 || joined.size() == size_t(num_vars)) {
            if (joined.size() != size_t(num_vars))
                return "the assignment has " + std::to_string(joined.size()) + " values, the instance has " +
                       std::to_string(num_vars) + " variables";
            values->assign(size_t(num_vars) + 1, 0);
            for (int v = 1; v <= num_vars; ++v) (*values)[size_t(v)] = joined[size_t(v - 1)] == '1';
            return "";
        }
    }
    // 0 not named, 1 false, 2 true
    assignment named(1, 0);
    bool ended = false;
    for (const std::string& w : words) {
        if (ended) return "text after the terminating 0 of the literal list: '" + shown(w) + "'";
        char* end = nullptr;
        errno = 0;
        long long lit = std::strtoll(w.c_str(), &end, 10);
        if (w.empty() || end != w.c_str() + w.size() || errno == ERANGE)
            return "'" + shown(w) + "' is neither a 0/1 string nor a literal";
        if (lit == 0) {
            ended = true;
            continue;
        }
        long long var = lit < 0 ? -lit : lit;
        if (var > num_vars)
            return "literal " + std::to_string(lit) + " names a variable above the instance's " +
                   std::to_string(num_vars);
        if (size_t(var) >= named.size()) named.resize(size_t(var) + 1, 0);
        const char value = lit > 0 ? 2 : 1;
        if (named[size_t(var)] != 0 && named[size_t(var)] != value)
            return "variable " + std::to_string(var) + " is given both values";
        named[size_t(var)] = value;
    }
    for (char& v : named) v = v == 2;
    values->swap(named);
    return "";
}

bool satisfied(const clause_store& f, size_t c, const assignment& values) {
    for (size_t k = f.start[c]; k < f.start[c + 1]; ++k) {
        int64_t lit = f.lits[k];
        const size_t var = size_t(lit < 0 ? -lit : lit);
        bool value = var < values.size() && values[var] != 0;
        if (value == (lit > 0)) return true;
    }
    return false;
}

// The cost of the assignment, or -1 with a note naming the first falsified
// hard clause. The reader bounds the sum of the soft weights' absolute values
// below 2^63, so the sum cannot overflow.
struct evaluation {
    bool feasible = true;
    int64_t cost = 0;
    std::string note;
};

evaluation evaluate(const clause_store& f, const assignment& values) {
    evaluation e;
    for (size_t c = 0; c < f.size(); ++c) {
        if (f.hard[c] && !satisfied(f, c, values)) {
            e.feasible = false;
            e.note =
                "hard clause at entry " + std::to_string(c + 1) + " of " + std::to_string(f.size()) + " is falsified";
            return e;
        }
    }
    for (size_t c = 0; c < f.size(); ++c)
        if (!f.hard[c] && !satisfied(f, c, values)) e.cost += f.weight[c];
    return e;
}

// What wcnf-check prints and returns: comment lines, then the result line
// (the cost, "infeasible" or "none") and the exit status; or an error.
struct verdict {
    std::string error;
    std::vector<std::string> notes;
    std::string result;
    int status = exit_feasible;
};

// The assignment's own result: its cost (exit 0) or "infeasible" (exit 1).
verdict plain_result(const evaluation& e) {
    verdict v;
    if (e.feasible) {
        v.result = std::to_string(e.cost);
    } else {
        v.notes.push_back(e.note);
        v.result = "infeasible";
        v.status = exit_infeasible;
    }
    return v;
}

verdict false_claim(verdict v, const std::string& why) {
    v.notes.push_back("wrong: " + why);
    v.status = exit_false_claim;
    return v;
}

verdict no_assignment(const std::string& why) {
    verdict v;
    v.notes.push_back(why);
    v.result = "none";
    v.status = exit_no_assignment;
    return v;
}

verdict refused(const std::string& why) {
    verdict v;
    v.error = why;
    return v;
}

// QUERN's output: the last result line gives the assignment and claims its
// cost. A line written before QUERN had recorded anything (every value 0,
// the cost the top weight + 1) is no answer unless it happens to hold.
verdict judge_quern(const clause_store& f, const solver_output& out) {
    if (!out.quern_found) return no_assignment("the QUERN output holds no result line");
    if (out.quern_bit_count != uint64_t(f.num_vars))
        return refused("the assignment has " + std::to_string(out.quern_bit_count) + " values, the instance has " +
                       std::to_string(f.num_vars) + " variables");
    assignment values(size_t(f.num_vars) + 1, 0);
    bool all_zero = true;
    for (size_t i = 0; i < out.quern_bits.size(); ++i) {
        values[i + 1] = out.quern_bits[i] == '1';
        if (values[i + 1]) all_zero = false;
    }
    const evaluation e = evaluate(f, values);
    const long long claimed = out.quern_cost;
    const bool nothing_recorded_form = all_zero && f.top != INT64_MAX && claimed == f.top + 1;
    if (nothing_recorded_form && !(e.feasible && e.cost == claimed))
        return no_assignment("QUERN recorded no feasible assignment");
    verdict v = plain_result(e);
    if (!e.feasible) return false_claim(v, "claims cost " + std::to_string(claimed) + " for an infeasible assignment");
    if (e.cost != claimed)
        return false_claim(
            v, "claims cost " + std::to_string(claimed) + ", the assignment costs " + std::to_string(e.cost));
    return v;
}

// MaxSAT Evaluation output: the last block of "v" lines is the assignment;
// the last "o" line and the "s" line are claims about it.
verdict judge_evaluation(const clause_store& f, const quern::solver_answer& a) {
    if (!a.bad_lines.empty()) {
        std::string line = a.bad_lines[0].substr(0, 40);
        for (char& ch : line)
            if (ch < 0x20 || ch >= 0x7f) ch = '?';
        return refused("line " + std::to_string(a.bad_line_numbers[0]) + ": '" + line +
                       (line[0] == 'o' && (line.size() == 1 || line[1] == ' ' || line[1] == '\t')
                            ? "' is no cost line (o COST)"
                            : "' is not a c, o, s or v line"));
    }
    if (a.status_lines > 1) return refused(std::to_string(a.status_lines) + " s lines; the output may have one");
    if (a.status_lines == 1 && !quern::is_known_status(a.status))
        return refused("'s " + a.status.substr(0, 40) +
                       "' is no status line (OPTIMUM FOUND, SATISFIABLE, UNSATISFIABLE or UNKNOWN)");
    const bool claims_solution = a.status == "OPTIMUM FOUND" || a.status == "SATISFIABLE";
    if (!a.has_values) {
        if (claims_solution) {
            verdict v = no_assignment("no v line");
            return false_claim(v, "says " + a.status + " but gives no assignment");
        }
        if (!a.costs.empty())
            return no_assignment("cost " + std::to_string(a.costs.back()) + " claimed without an assignment");
        return no_assignment(a.status.empty() ? "no v line" : "s " + a.status + ", no v line");
    }
    assignment values;
    const std::string problem = read_assignment(a.values, f.num_vars, &values);
    if (!problem.empty()) return refused("v line " + std::to_string(a.values_line) + ": " + problem);
    const evaluation e = evaluate(f, values);
    verdict v = plain_result(e);
    if (!e.feasible) {
        if (claims_solution) return false_claim(v, "says " + a.status + " but the assignment is infeasible");
        if (!a.costs.empty())
            return false_claim(v, "claims cost " + std::to_string(a.costs.back()) + " for an infeasible assignment");
        return v;
    }
    if (a.status == "UNSATISFIABLE") return false_claim(v, "says UNSATISFIABLE but gives a feasible assignment");
    if (!a.costs.empty() && a.costs.back() != e.cost)
        return false_claim(
            v, "claims cost " + std::to_string(a.costs.back()) + ", the assignment costs " + std::to_string(e.cost));
    return v;
}

verdict judge(const clause_store& f, const solver_output& out) {
    if (out.quern) return judge_quern(f, out);
    const quern::solver_answer& a = out.answer.answer();
    if (out.evaluation_format()) return judge_evaluation(f, a);
    // A bare assignment: every line that is not a comment.
    assignment values;
    const std::string problem = read_assignment(bare_words(a), f.num_vars, &values);
    if (!problem.empty()) return refused(problem);
    return plain_result(evaluate(f, values));
}

}  // namespace

static int check(int argc, char** argv) {
    if (argc != 3) {
        std::printf("c usage: %s INSTANCE OUTPUT (a file, or - for standard input)\n",
                    argc > 0 ? argv[0] : "wcnf-check");
        return exit_error;
    }
    clause_store f;
    // Weights are taken as read, as QUERN takes them, and may add up to the
    // largest 64-bit value, as keystone allows: every cost still fits.
    quern::wcnf_read_options options;
    options.max_soft_magnitude = INT64_MAX;
    // A cost is only as good as the reading of the file: a file that reads
    // two ways (a header with a missing count, more entries than declared)
    // is refused.
    options.strict = true;
    quern::wcnf_read_result read = quern::read_wcnf_path(argv[1], f, options);
    if (!read.ok()) {
        std::string why = read.message;
        if (why.empty()) why = read.os_error.empty() ? "cannot be read" : "cannot open: " + read.os_error;
        return fail("instance " + std::string(argv[1]) + ": " + why);
    }

    solver_output out;
    std::string why;
    if (!read_output(argv[2], f.num_vars, &out, &why))
        return fail("cannot read the output " + std::string(argv[2]) + ": " + why);
    verdict v = judge(f, out);
    if (!v.error.empty()) return fail(v.error);
    std::printf("c variables %d clauses %zu top %lld\n", f.num_vars, f.size(), static_cast<long long>(f.top));
    // Soft here, as the format says, but other solvers read them as hard.
    size_t above_top = 0;
    for (size_t c = 0; c < f.size(); ++c) above_top += f.has_top && !f.hard[c] && f.weight[c] > f.top;
    if (above_top > 0) std::printf("c %zu soft clauses weigh more than the top weight\n", above_top);
    for (const std::string& note : v.notes) std::printf("c %s\n", note.c_str());
    std::printf("%s\n", v.result.c_str());
    return v.status;
}

int main(int argc, char** argv) {
    int status;
    try {
        status = check(argc, argv);
    } catch (const std::bad_alloc&) {
        status = fail("not enough memory to check this assignment");
    }
    // A verdict that did not reach its reader is no verdict.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "c error: cannot write the output: %s\n", std::strerror(errno != 0 ? errno : EIO));
        return exit_output_lost;
    }
    return status;
}
