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

#include "evaluation_output.h"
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

int fail(const std::string& what) {
    std::printf("c error: %s\n", what.c_str());
    std::fflush(stdout);
    return exit_error;
}

// What the solver's output holds, read once as its bytes arrive, in memory
// bounded by the instance: QUERN's last result line, or the MaxSAT
// Evaluation reading (whose lines of no known kind are also read as a bare
// assignment). The first line tells which.
struct solver_output {
    explicit solver_output(int num_vars) : quern(size_t(num_vars > 0 ? num_vars : 0)), evaluation(num_vars) {}
    quern::quern_output_scanner quern;
    evaluation_output evaluation;
    bool is_quern() const { return quern.header_ok(); }
};

// Reads the output from the file (or standard input for "-") in pieces.
bool read_output(const char* path, solver_output* out, std::string* why) {
    const bool standard_input = std::strcmp(path, "-") == 0;
    FILE* f = standard_input ? stdin : std::fopen(path, "rb");
    if (!f) {
        *why = std::strerror(errno);
        return false;
    }
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        out->quern.feed(buf, n);
        // Once the first line says QUERN, the other reading has nothing to do.
        if (!out->is_quern()) out->evaluation.feed(buf, n);
    }
    bool ok = !std::ferror(f);
    if (!ok) *why = std::strerror(errno);
    if (!standard_input) std::fclose(f);
    out->quern.finish();
    out->evaluation.finish();
    return ok;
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
verdict judge_quern(const clause_store& f, const quern::quern_output_scanner& out) {
    if (!out.found()) return no_assignment("the QUERN output holds no result line");
    if (out.bit_count() != uint64_t(f.num_vars))
        return refused("the assignment has " + std::to_string(out.bit_count()) + " values, the instance has " +
                       std::to_string(f.num_vars) + " variables");
    assignment values(size_t(f.num_vars) + 1, 0);
    bool all_zero = true;
    for (size_t i = 0; i < out.bits().size(); ++i) {
        values[i + 1] = out.bits()[i] == '1';
        if (values[i + 1]) all_zero = false;
    }
    const evaluation e = evaluate(f, values);
    const long long claimed = out.cost();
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
verdict judge_evaluation(const clause_store& f, evaluation_output& a) {
    if (a.has_bad_line) {
        std::string line = a.bad_line;
        for (char& ch : line)
            if (ch < 0x20 || ch >= 0x7f) ch = '?';
        return refused("line " + std::to_string(a.bad_line_number) + ": '" + line +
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
        if (a.has_cost) return no_assignment("cost " + std::to_string(a.last_cost) + " claimed without an assignment");
        return no_assignment(a.status.empty() ? "no v line" : "s " + a.status + ", no v line");
    }
    assignment values;
    const std::string problem = a.values().take(&values);
    if (!problem.empty()) return refused("v line " + std::to_string(a.values_line) + ": " + problem);
    const evaluation e = evaluate(f, values);
    verdict v = plain_result(e);
    if (!e.feasible) {
        if (claims_solution) return false_claim(v, "says " + a.status + " but the assignment is infeasible");
        if (a.has_cost)
            return false_claim(v, "claims cost " + std::to_string(a.last_cost) + " for an infeasible assignment");
        return v;
    }
    if (a.status == "UNSATISFIABLE") return false_claim(v, "says UNSATISFIABLE but gives a feasible assignment");
    if (a.has_cost && a.last_cost != e.cost)
        return false_claim(
            v, "claims cost " + std::to_string(a.last_cost) + ", the assignment costs " + std::to_string(e.cost));
    return v;
}

verdict judge(const clause_store& f, solver_output& out) {
    if (out.is_quern()) return judge_quern(f, out.quern);
    evaluation_output& a = out.evaluation;
    if (a.evaluation_format()) return judge_evaluation(f, a);
    // A bare assignment: every line that is not a comment.
    assignment values;
    const std::string problem = a.bare().take(&values);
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

    solver_output out(f.num_vars);
    std::string why;
    if (!read_output(argv[2], &out, &why)) return fail("cannot read the output " + std::string(argv[2]) + ": " + why);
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
