// The run: the step loop of one try
// with the record of the best feasible assignment, the result lines, and
// three helpers (CPU time, the record as a literal line, a check of the
// record against the formula).
#include <cstdio>
#include <unistd.h>

#include "engine.h"
#include "state.h"
#include "state_checker.h"

// Copies the current assignment into best_soln: every variable when
// `whole`, else those flipped since the last record (the others still hold
// the recorded values); then no flip is unrecorded.
static void record_assignment(bool whole) {
    if (whole) {
        for (int v = 1; v <= num_vars; ++v) best_soln[v] = cur_soln[v];
    } else {
        for (int i = 0; i < unrecorded_flip_count; ++i) best_soln[unrecorded_flips[i]] = cur_soln[unrecorded_flips[i]];
    }
    for (int i = 0; i < unrecorded_flip_count; ++i) is_unrecorded_flip[unrecorded_flips[i]] = 0;
    unrecorded_flip_count = 0;
}

void local_search(unsigned int bound) { local_search_until(bound, engine_no_target, nullptr, nullptr); }

void local_search_until(unsigned int bound, long long target, bool (*stop)(void*), void* context) {
    step = 1;
    if (bound <= 1) return;
    // The assignment the try starts from has nothing in common with the
    // record, until the try records it whole.
    bool recorded_in_try = false;
    for (;;) {
        if (hard_unsat_nb == 0) {
            if (soft_unsat_weight < opt_unsat_weight || best_soln_feasible == 0) {
                best_soln_feasible = 1;
                opt_unsat_weight = soft_unsat_weight;
                record_assignment(!recorded_in_try);
                recorded_in_try = true;
            }
            if (soft_unsat_weight == 0 || soft_unsat_weight <= target) return;
        }
        const int v = pick_var();
        flip(v);
        if (!is_unrecorded_flip[v]) {
            is_unrecorded_flip[v] = 1;
            unrecorded_flips[unrecorded_flip_count++] = v;
        }
        search_stats.steps++;
        QUERN_VERIFY_STATE("a flip");
        time_stamp[v] = step;
        step++;
        if (step >= bound) return;
        if (stop && step % engine_stop_period == 0 && stop(context)) return;
    }
}

// Decimal text of a 128-bit value (the cost field may be top weight + 1,
// which need not fit in 64 bits).
static void print_wide(__int128 value) {
    char digits[48];
    int n = 0;
    bool negative = value < 0;
    unsigned __int128 mag = negative ? (unsigned __int128)(-(value + 1)) + 1 : (unsigned __int128)value;
    do {
        digits[n++] = char('0' + int(mag % 10));
        mag /= 10;
    } while (mag != 0);
    if (negative) putchar('-');
    while (n > 0) putchar(digits[--n]);
}

void print_result_line(int try_number) {
    printf("%d 0 ", try_number);
    if (opt_unsat_weight <= total_soft_weight)
        printf("%lld", opt_unsat_weight);
    else
        print_wide((__int128)top_clause_weight + 1);
    putchar(' ');
    char chunk[4096];
    int used = 0;
    for (int v = 1; v <= num_vars; ++v) {
        chunk[used++] = best_soln[v] ? '1' : '0';
        if (used == (int)sizeof chunk) {
            fwrite(chunk, 1, sizeof chunk, stdout);
            used = 0;
        }
    }
    chunk[used++] = '\n';
    fwrite(chunk, 1, size_t(used), stdout);
}

double get_runtime() {
    times(&stop);
    long long ticks = ((long long)stop.tms_utime - (long long)start.tms_utime) +
                      ((long long)stop.tms_stime - (long long)start.tms_stime);
    return (double)ticks / (double)sysconf(_SC_CLK_TCK);
}

void print_best_solution() {
    if (best_soln_feasible == 0) return;
    printf("v");
    for (int k = 1; k <= num_vars; ++k) printf(" %s%d", best_soln[k] == 0 ? "-" : "", k);
    printf("\n");
    fflush(stdout);
}

int verify_sol() {
    long long cost = 0;
    for (int c = 0; c < num_clauses; ++c) {
        bool satisfied = false;
        for (const packed_lit* l = clause_lit[c]; *l != 0; ++l) {
            if (best_soln[lit_var(*l)] == lit_sense(*l)) {
                satisfied = true;
                break;
            }
        }
        if (satisfied) continue;
        if (is_hard(c)) {
            printf("c Error: hard clause %d is not satisfied\n", c);
            printf("c ");
            for (const packed_lit* l = clause_lit[c]; *l != 0; ++l)
                printf("%s%d ", lit_sense(*l) == 0 ? "-" : "", lit_var(*l));
            printf("\n");
            printf("c ");
            for (const packed_lit* l = clause_lit[c]; *l != 0; ++l) printf("%d ", best_soln[lit_var(*l)]);
            printf("\n");
            fflush(stdout);
            return 0;
        }
        cost += org_clause_weight[c];
    }
    if (cost == opt_unsat_weight) return 1;
    printf("c Error: find opt=%lld, but verified opt=%lld", opt_unsat_weight, cost);
    fflush(stdout);
    return 0;
}
