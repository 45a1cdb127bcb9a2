// The instance reader: DIMACS CNF and WCNF ("p" header) files.
//
// The preamble and the header are read line by line, whole, whatever their
// length; the clause entries as a stream of integers from a large buffer.
// Malformed input ends the run with one "c error: ..." line naming the line
// (and the clause entry) where reading stopped, and status -1.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "state.h"
#include "wcnf_scan.h"

namespace {

wcnf_scanner input;
int declared_clauses = 0;  // the header's clause count, for messages
long long entry_number = 0;  // 1-based number of the entry being read

[[noreturn]] void reject(const std::string& what) {
    printf("c error: line %lld", (long long)input.line);
    if (entry_number > 0) printf(" (clause entry %lld of %d)", entry_number, declared_clauses);
    printf(": %s\n", what.c_str());
    scan_close(&input);
    quit_after_error();
}

std::string quoted(const std::string& token) { return "\"" + printable_token(token) + "\""; }

// Ends the run on a token that is not a usable integer.
[[noreturn]] void reject_token(scan_status status, const char* what) {
    switch (status) {
    case scan_end:
        // Name the last line of the file, not the empty one after its line feed.
        if (input.line_start && input.line > 1) input.line--;
        reject(std::string("the file ends where ") + what + " was expected");
    case scan_not_integer:
        reject(std::string("expected ") + what + ", found " + quoted(input.token) +
               ", which is not a decimal integer");
    case scan_out_of_range:
        reject(std::string("expected ") + what + ", found " + quoted(input.token) +
               ", which does not fit in 64 bits");
    default:
        break;
    }
    reject("reading the file failed");
}

// Reads the next integer of an entry; `what` names the expected item.
inline long long next_integer(const char* what) {
    int64_t value = 0;
    scan_status status = scan_integer(&input, &value);
    if (status != scan_ok) reject_token(status, what);
    return value;
}

// Preamble lines are read whole but only this much of each is kept; a
// header line longer than this is parsed from its first part.
const size_t max_header_length = size_t(1) << 20;

void read_header() {
    std::string line;
    for (;;) {
        if (!scan_line(&input, &line, max_header_length)) {
            if (input.read_failed) reject("reading the file failed before the header line");
            long long lines = input.line_start ? input.line - 1 : input.line;
            printf("c error: the file ends after %lld %s without a header line (a line "
                   "beginning with \"p\")\n",
                   lines, lines == 1 ? "line" : "lines");
            scan_close(&input);
            quit_after_error();
        }
        if (!line.empty() && line[0] == 'p') break;
    }
    if (input.line_start) input.line--;  // report the header's own line
    wcnf_header h = parse_header_line(line);
    static const char* const field_names[] = {"", "", "", "variable count", "clause count",
                                              "top weight"};
    if (h.overflow_field)
        reject(std::string("the header's ") + field_names[h.overflow_field] + " is out of range");
    if (h.converted < 2) reject("the header line has no format word");
    if (h.num_vars < 0) reject("the header declares a negative number of variables");
    if (h.num_clauses < 0) reject("the header declares a negative number of clauses");
    if (input.line_start) input.line++;

    num_vars = h.num_vars;
    num_clauses = h.num_clauses;
    declared_clauses = h.num_clauses;
    probtype = 0;
    if (h.converted <= 4) {
        top_clause_weight = -1;
        if (h.format == "cnf") {
            problem_weighted = 0;
            probtype = 2;
        } else {
            probtype = 1;
        }
    } else {
        top_clause_weight = h.top;
    }
}

// Repeated literals and tautologies. A short entry is checked by scanning
// its retained literals; once an entry holds more than short_entry literals,
// they are marked in neighbor_flag (+1 / -1 for a positive / negative
// literal) and each new literal is checked against its mark instead. Both
// give the same answer; the marks keep long entries linear. neighbor_flag is
// all 0 again once each entry is done.
const int short_entry = 16;

void mark_literals(int from, int to) {
    for (int j = from; j < to; ++j) {
        int l = temp_lit[j];
        neighbor_flag[l > 0 ? l : -l] = l > 0 ? 1 : -1;
    }
}

void clear_marks(int count) {
    for (int j = 0; j < count; ++j) {
        int l = temp_lit[j];
        neighbor_flag[l > 0 ? l : -l] = 0;
    }
}

// 0: new literal, 1: repeated, -1: its negation is already there.
inline int retained_relation(int l, int k) {
    if (k <= short_entry) {
        for (int j = 0; j < k; ++j) {
            if (temp_lit[j] == l) return 1;
            if (temp_lit[j] == -l) return -1;
        }
        return 0;
    }
    int mark = neighbor_flag[l > 0 ? l : -l];
    if (mark == 0) return 0;
    return mark == (l > 0 ? 1 : -1) ? 1 : -1;
}

void read_clause_entries() {
    __int128 soft_sum = 0;
    __int128 soft_magnitude = 0;  // sum of |w|: bounds every soft score and cost
    const __int128 limit = (__int128)INT64_MAX - 1;

    int i = 0;
    entry_number = 0;
    while (i < num_clauses) {
        ++entry_number;
        clause_lit_count[i] = 0;
        org_clause_weight[i] = problem_weighted == 1 ? next_integer("a clause weight") : 1;
        long long w = org_clause_weight[i];
        if (w != top_clause_weight) {
            soft_sum += w;
            soft_magnitude += w < 0 ? -(__int128)w : (__int128)w;
            if (soft_magnitude > limit)
                reject("the soft clause weights add up to more than 9223372036854775806, "
                       "beyond the solver's 64-bit arithmetic");
        }

        bool tautology = false;
        int k = 0;
        for (;;) {
            long long l = next_integer("a literal or 0");
            if (l == 0) break;
            if (l > num_vars || l < -(long long)num_vars)
                reject("literal " + std::to_string(l) + " names a variable above the " +
                       std::to_string(num_vars) + " declared in the header");
            if (tautology) continue;
            int relation = retained_relation(int(l), k);
            if (relation == 1) continue;  // repeated literal
            if (relation == -1) {         // the literal and its negation
                tautology = true;
                continue;
            }
            temp_lit[k++] = int(l);
            if (k == short_entry + 1) mark_literals(0, k);
            else if (k > short_entry + 1) mark_literals(k - 1, k);
        }
        clause_lit_count[i] = k;
        if (k > short_entry) clear_marks(k);

        if (tautology) {
            num_clauses--;
            clause_lit_count[i] = 0;
            continue;
        }
        store_clause(i);
        is_hard_clause[i] = (org_clause_weight[i] == top_clause_weight) ? 1 : 0;
        i++;
    }
    entry_number = 0;
    total_soft_weight = (long long)soft_sum;
}

void classify_problem() {
    if (probtype != 0) return;
    int first = -1;
    for (int c = 0; c < num_clauses; ++c) {
        if (is_hard_clause[c] == 0) {
            first = c;
            break;
        }
    }
    probtype = 3;
    if (first < 0) return;
    for (int c = first + 1; c < num_clauses; ++c) {
        if (is_hard_clause[c] == 0 && org_clause_weight[c] != org_clause_weight[first]) {
            probtype = 4;
            return;
        }
    }
}

}  // namespace

void close_instance_input() { scan_close(&input); }

void build_instance(const char* filename) {
    times(&start);
    num_vars = 0;
    num_clauses = 0;
    top_clause_weight = 0;
    problem_weighted = 1;
    probtype = 0;
    total_soft_weight = 0;
    entry_number = 0;

    if (!scan_open(&input, filename)) {
        printf("c the input filename %s is invalid, please input the correct filename.\n", filename);
        quit_after_error();
    }
    read_header();
    allocate_memory();
    for (int v = 1; v <= num_vars; ++v) var_lit_count[v] = 0;
    read_clause_entries();
    scan_close(&input);

    build_occurrence_lists();
    build_neighbor_relation();

    best_soln_feasible = 0;
    opt_unsat_weight = total_soft_weight + 1;
    classify_problem();
}
