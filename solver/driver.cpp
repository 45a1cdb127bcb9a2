// The run: the step loop of one try
// with the record of the best feasible assignment, the result lines, and
// three helpers (CPU time, the record as a literal line, a check of the
// record against the formula).
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <string>

#include "quern_engine.h"
#include "state.h"
#include "state_checker.h"

namespace quern {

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
// which need not fit in 64 bits) at `out`; returns its length.
static int format_wide(__int128 value, char* out) {
    char digits[48];
    int n = 0;
    bool negative = value < 0;
    unsigned __int128 mag = negative ? (unsigned __int128)(-(value + 1)) + 1 : (unsigned __int128)value;
    do {
        digits[n++] = char('0' + int(mag % 10));
        mag /= 10;
    } while (mag != 0);
    int length = 0;
    if (negative) out[length++] = '-';
    while (n > 0) out[length++] = digits[--n];
    return length;
}

int output_write_error = 0;

static void note_output_error(int error) {
    if (output_write_error == 0) output_write_error = error != 0 ? error : EIO;
}

void flush_output() {
    if (fflush(stdout) != 0) note_output_error(errno);
}

// Writes a line to standard output whole and at once: what stdio holds
// goes first, then the line in one write (more only when the system takes
// part of it). A caller who stops the run (a time limit, SIGTERM, Ctrl-C)
// finds only whole lines; a stop that comes during a long line's write
// takes effect when it is done.
static void write_whole_line(const char* text, size_t size) {
    flush_output();
    // A write of at most PIPE_BUF bytes into a pipe goes out whole at once;
    // only a longer one can be cut by a stop, so only then are the stops
    // held (holding them costs two system calls a line). Into a file any
    // write can be cut: the system ends a write at a page boundary when a
    // signal that kills the process arrives.
    static const bool into_pipe = [] {
        struct stat st;
        return fstat(STDOUT_FILENO, &st) == 0 && S_ISFIFO(st.st_mode);
    }();
    const bool hold = !into_pipe || size > PIPE_BUF;
    sigset_t stops, previous;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGHUP);
    if (hold) pthread_sigmask(SIG_BLOCK, &stops, &previous);
    while (size > 0) {
        const ssize_t n = write(STDOUT_FILENO, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {  // the output is gone (a closed pipe, a full disk)
            note_output_error(n < 0 ? errno : EIO);
            break;
        }
        text += n;
        size -= size_t(n);
    }
    if (hold) pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// The result line is built here whole before it is written; it keeps the
// size of the longest line so far.
static std::string result_line;

void print_result_line(int try_number) {
    // The try number, " 0 ", the cost (at most 40 digits and a sign), a
    // blank, a character per variable and the line feed.
    result_line.resize(64 + size_t(num_vars));
    char* out = &result_line[0];
    int length = snprintf(out, 64, "%d 0 ", try_number);
    if (opt_unsat_weight <= total_soft_weight)
        length += snprintf(out + length, 64 - size_t(length), "%lld", opt_unsat_weight);
    else
        length += format_wide((__int128)top_clause_weight + 1, out + length);
    out[length++] = ' ';
    for (int v = 1; v <= num_vars; ++v) out[length++] = best_soln[v] ? '1' : '0';
    out[length++] = '\n';
    write_whole_line(out, size_t(length));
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

}  // namespace quern
