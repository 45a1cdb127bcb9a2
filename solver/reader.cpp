// build_instance: reads the instance through the shared instance reader and
// builds the formula store from its entries.
//
// The reader applies the format rules (old "p" files, 2022 files,
// compressed input); what a clause entry means to QUERN is decided here:
// repeated literals are dropped, tautological entries dropped (their soft
// weight still counts), hard means a weight equal to the top weight, and
// the problem kind is classified at the end.
#include <cstdint>
#include <cstdio>
#include <string>

#include "instance_reader.h"
#include "list_threads.h"
#include "state.h"

namespace quern {

namespace {

std::string shortage_message(const char* what) {
    return "not enough memory for " + std::string(what) + " (" + std::to_string(num_vars) + " variables, " +
           std::to_string(num_clauses) + " clauses)";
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

// Index of the next stored clause while entries come in.
int next_clause = 0;

// The problem kind (probtype) of a header: 1 and 2 are settled by the
// header, 0 waits for the clauses (classify_problem).
int header_problem_kind(const wcnf_instance_header& h) {
    if (h.fields > 4) return 0;
    return h.format_word == "cnf" ? 2 : 1;
}

// A header with a top weight: 3 when every soft clause weighs what the
// first soft clause weighs (or there is no soft clause), else 4.
int classify_problem() {
    int first = -1;
    for (int c = 0; c < num_clauses; ++c) {
        if (is_hard_clause[c] == 0) {
            first = c;
            break;
        }
    }
    if (first < 0) return 3;
    for (int c = first + 1; c < num_clauses; ++c)
        if (is_hard_clause[c] == 0 && org_clause_weight[c] != org_clause_weight[first]) return 4;
    return 3;
}

// The formula store as the reader's consumer.
class formula_builder final : public wcnf_sink {
public:
    bool begin(const wcnf_instance_header& h, std::string* why) override { return begin_formula(h, why); }
    bool clause(int64_t weight, bool hard, const int32_t* lits, size_t count, std::string* why) override {
        return add_clause_entry(weight, hard, lits, count, why);
    }
};

// Releases whatever a failed read allocated; *error_line gets the line.
bool failed(std::string* error_line, const std::string& message) {
    free_memory();
    *error_line = "c error: " + message;
    return false;
}

}  // namespace

bool begin_formula(const wcnf_instance_header& h, std::string* why) {
    num_vars = h.num_vars;
    num_clauses = h.num_clauses;
    top_clause_weight = h.top;
    problem_weighted = h.weighted ? 1 : 0;
    probtype = header_problem_kind(h);
    total_soft_weight = 0;
    next_clause = 0;
    if (!allocate_memory()) {
        *why = shortage_message("the arrays of the instance");
        return false;
    }
    return true;
}

bool add_clause_entry(long long weight, bool hard, const int* lits, size_t count, std::string* why) {
    clause_lit_count[next_clause] = 0;
    org_clause_weight[next_clause] = weight;
    if (!hard) total_soft_weight += weight;

    bool tautology = false;
    int k = 0;
    for (size_t j = 0; j < count && !tautology; ++j) {
        const int l = lits[j];
        int relation = retained_relation(l, k);
        if (relation == 1) continue;  // repeated literal
        if (relation == -1) {         // the literal and its negation
            tautology = true;
            break;
        }
        temp_lit[k++] = l;
        if (k == short_entry + 1)
            mark_literals(0, k);
        else if (k > short_entry + 1)
            mark_literals(k - 1, k);
    }
    if (k > short_entry) clear_marks(k);

    if (tautology) {  // dropped: the next entry takes this index
        num_clauses--;
        clause_lit_count[next_clause] = 0;
        return true;
    }
    clause_lit_count[next_clause] = k;
    if (!store_clause(next_clause)) {
        *why = shortage_message("the clause literals");
        return false;
    }
    is_hard_clause[next_clause] = hard ? 1 : 0;
    next_clause++;
    return true;
}

int formula_entries_left() { return num_clauses - next_clause; }

bool end_formula(std::string* why) {
    switch (build_lists()) {
    case occurrence_lists_failed: *why = shortage_message("the occurrence lists"); return false;
    case neighbor_lists_failed: *why = shortage_message("the neighbour lists"); return false;
    case lists_built: break;
    }
    best_soln_feasible = 0;
    opt_unsat_weight = total_soft_weight + 1;
    if (probtype == 0) probtype = classify_problem();
    return true;
}

bool build_instance(const char* filename, std::string* error_line) {
    times(&start);
    num_vars = 0;
    num_clauses = 0;
    top_clause_weight = 0;
    problem_weighted = 1;
    probtype = 0;
    total_soft_weight = 0;

    wcnf_read_options options;
    // What allocate_memory takes for the header's counts (the lists, which
    // grow with the input, aside), its ten spare elements per array
    // included. The arrays of tie blocks take an eighth of a byte per
    // clause: rounding up keeps the check on the safe side.
    const long long none = state_array_bytes(0, 0);
    options.bytes_fixed = uint64_t(none);
    const long long clause_sample = 64;
    options.bytes_per_var = uint64_t(state_array_bytes(1, 0) - none);
    options.bytes_per_clause =
        uint64_t((state_array_bytes(0, clause_sample) - none + clause_sample - 1) / clause_sample);
    // Storing the clauses of a large file overlaps with parsing it, where
    // there is a second core to do it.
    if (usable_cores() > 1) options.consumer_thread_min_entries = 1 << 14;
    formula_builder builder;
    wcnf_read_result read = read_wcnf_path(filename, builder, options);
    if (read.status == wcnf_read_status::cannot_open) {
        free_memory();
        *error_line =
            "c the input filename " + std::string(filename) + " is invalid, please input the correct filename.";
        return false;
    }
    if (!read.ok()) return failed(error_line, read.message);
    std::string why;
    if (!end_formula(&why)) return failed(error_line, why);
    return true;
}

}  // namespace quern
