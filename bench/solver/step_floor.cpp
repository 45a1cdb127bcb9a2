// Step floor: how much of QUERN's search time on an instance is work that
// any program following QUERN's rules must do, whatever its data structures.
//
//   quern_step_floor FILE [SEED [TRIES]]     (defaults: seed 1, 10 tries)
//
// First the search runs as `QUERN FILE SEED TRIES` does (the driver's step:
// pick_var, flip, time stamp, step count; a try ends at max_flips - 1 steps
// or at cost 0), timed, while the start assignment of each try, every
// flipped variable and whether its step raised the hard weights are
// recorded. Then the same tries are replayed, timed, doing nothing but the
// state changes the rules force on every step, on plain compact arrays:
//   - per occurrence of the flipped variable, its clause's count of true
//     literals and the xor of their variables (every clause of the variable
//     is visited: its count is part of the state);
//   - for a clause that turns falsified or satisfied, the score of each of
//     its literals and its place in the hard or soft unsat stack; for a
//     clause going from one true literal to two or back, the score of the
//     critical variable;
//   - the configuration-changed flag of every neighbour of the flipped
//     variable;
//   - at a step that raises the weights, +1 on the weight of every falsified
//     hard clause and on the hard score of each of its literals.
// The replay chooses nothing (no candidate stack, no greedy or stuck choice,
// no random numbers) and skips smoothing, hard_cscc, time stamps and the
// record of the best assignment: it is a lower bound on the time of the
// steps. The ratio search / floor bounds how much faster the steps can get
// without breaking the rules. Both loops are timed in CPU time of this
// thread; neither includes reading the file or starting a try.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "random_source.h"
#include "state.h"

using namespace quern;

namespace {

double thread_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// One try as recorded: its start assignment and its steps, each the flipped
// variable with the top bit set when the step raised the weights.
struct recorded_try {
    std::vector<int> start;
    std::vector<unsigned> steps;
};

const unsigned raised_weights = 1u << 31;

// The driver's step loop (local_search without the record of the best
// assignment, which the search never reads), recording each step.
double run_recorded_try(unsigned bound, recorded_try& out) {
    out.start.assign(cur_soln + 1, cur_soln + 1 + num_vars);
    out.steps.clear();
    out.steps.reserve(bound);
    const double began = thread_seconds();
    step = 1;
    while (step < bound) {
        if (hard_unsat_nb == 0 && soft_unsat_weight == 0) break;
        const long long stuck_before = search_stats.stuck_steps;
        const int v = pick_var();
        flip(v);
        time_stamp[v] = step;
        step++;
        out.steps.push_back(unsigned(v) | (search_stats.stuck_steps != stuck_before ? raised_weights : 0u));
    }
    return thread_seconds() - began;
}

// The instance in flat arrays: the literals of clause c are
// clause_vars[clause_start[c] .. clause_start[c + 1]), the occurrences of v
// (clause << 1 | sense) occ[occ_start[v] .. occ_start[v + 1]), its
// neighbours neighbours[neighbor_start[v] .. neighbor_start[v + 1]).
struct flat_instance {
    std::vector<int> clause_start, clause_vars;
    std::vector<char> clause_senses;  // beside clause_vars
    std::vector<int> occ_start;
    std::vector<unsigned> occ;
    std::vector<int> neighbor_start, neighbors;
    std::vector<char> hard;
    std::vector<long long> read_weight;
};

flat_instance flatten() {
    flat_instance f;
    for (int c = 0; c < num_clauses; ++c) {
        f.clause_start.push_back(int(f.clause_vars.size()));
        for (const packed_lit* l = clause_lit[c]; *l != 0; ++l) {
            f.clause_vars.push_back(lit_var(*l));
            f.clause_senses.push_back(char(lit_sense(*l)));
        }
        f.hard.push_back(is_hard(c) ? 1 : 0);
        f.read_weight.push_back(org_clause_weight[c]);
    }
    f.clause_start.push_back(int(f.clause_vars.size()));
    for (int v = 0; v <= num_vars + 1; ++v) {
        f.occ_start.push_back(int(f.occ.size()));
        f.neighbor_start.push_back(int(f.neighbors.size()));
        if (v < 1 || v > num_vars) continue;
        for (int k = 0; k < var_lit_count[v]; ++k)
            f.occ.push_back(unsigned(occ_clause(var_lit[v][k])) << 1 | unsigned(occ_sense(var_lit[v][k])));
        for (int k = 0; k < var_neighbor_count[v]; ++k) f.neighbors.push_back(var_neighbor[v][k]);
    }
    return f;
}

struct clause_state {
    int true_count;
    int true_xor;
    long long weight;
};

// Replays the recorded tries with the forced state changes only; returns
// the time of the step loops. `checksum` keeps the compiler from dropping
// the work.
double replay_floor(const flat_instance& f, const std::vector<recorded_try>& tries, long long& checksum) {
    const int m = num_clauses;
    std::vector<clause_state> state(static_cast<size_t>(m));
    std::vector<long long> hscore_of(size_t(num_vars) + 1), sscore_of(size_t(num_vars) + 1);
    std::vector<int> value(size_t(num_vars) + 1), changed(size_t(num_vars) + 1);
    std::vector<int> hard_stack(size_t(m) + 1), soft_stack(size_t(m) + 1), place(size_t(m) + 1);
    double total = 0;
    for (const recorded_try& t : tries) {
        int hard_fill = 0, soft_fill = 0;
        for (int v = 1; v <= num_vars; ++v) {
            value[size_t(v)] = t.start[size_t(v - 1)];
            hscore_of[size_t(v)] = sscore_of[size_t(v)] = 0;
        }
        for (int c = 0; c < m; ++c) {
            clause_state& s = state[size_t(c)];
            s = {0, 0, f.hard[size_t(c)] ? 1 : f.read_weight[size_t(c)]};
            for (int j = f.clause_start[size_t(c)]; j < f.clause_start[size_t(c) + 1]; ++j) {
                const int u = f.clause_vars[size_t(j)];
                if (f.clause_senses[size_t(j)] == value[size_t(u)]) {
                    s.true_count++;
                    s.true_xor ^= u;
                }
            }
            long long* score = f.hard[size_t(c)] ? hscore_of.data() : sscore_of.data();
            if (s.true_count == 0) {
                for (int j = f.clause_start[size_t(c)]; j < f.clause_start[size_t(c) + 1]; ++j)
                    score[f.clause_vars[size_t(j)]] += s.weight;
                int& fill = f.hard[size_t(c)] ? hard_fill : soft_fill;
                (f.hard[size_t(c)] ? hard_stack : soft_stack)[size_t(fill)] = c;
                place[size_t(c)] = fill++;
            } else if (s.true_count == 1) {
                score[s.true_xor] -= s.weight;
            }
        }

        const double began = thread_seconds();
        clause_state* const cs = state.data();
        const int* const starts = f.clause_start.data();
        const int* const vars = f.clause_vars.data();
        const char* const hard = f.hard.data();
        for (const unsigned entry : t.steps) {
            const int v = int(entry & ~raised_weights);
            if (entry & raised_weights) {
                for (int i = 0; i < hard_fill; ++i) {
                    const int c = hard_stack[size_t(i)];
                    cs[c].weight++;
                    for (int j = starts[c]; j < starts[c + 1]; ++j) hscore_of[size_t(vars[j])]++;
                }
            }
            const unsigned now = unsigned(value[size_t(v)] ^= 1);
            for (int k = f.occ_start[size_t(v)]; k < f.occ_start[size_t(v) + 1]; ++k) {
                const unsigned o = f.occ[size_t(k)];
                const int c = int(o >> 1);
                const bool gains = (o & 1u) == now;
                clause_state& s = cs[c];
                const int count = s.true_count += gains ? 1 : -1;
                s.true_xor ^= v;
                if (count > 2) continue;
                long long* score = hard[c] ? hscore_of.data() : sscore_of.data();
                int* stack = hard[c] ? hard_stack.data() : soft_stack.data();
                int& fill = hard[c] ? hard_fill : soft_fill;
                if (gains && count == 1) {  // satisfied now
                    for (int j = starts[c]; j < starts[c + 1]; ++j) score[vars[j]] -= s.weight;
                    const int last = stack[--fill];
                    stack[place[size_t(c)]] = last;
                    place[size_t(last)] = place[size_t(c)];
                } else if (gains) {  // a second true literal
                    score[s.true_xor ^ v] += s.weight;
                } else if (count == 0) {  // falsified now
                    for (int j = starts[c]; j < starts[c + 1]; ++j) score[vars[j]] += s.weight;
                    place[size_t(c)] = fill;
                    stack[fill++] = c;
                } else if (count == 1) {  // one true literal left
                    score[s.true_xor] -= s.weight;
                }
            }
            hscore_of[size_t(v)] = -hscore_of[size_t(v)];
            sscore_of[size_t(v)] = -sscore_of[size_t(v)];
            for (int k = f.neighbor_start[size_t(v)]; k < f.neighbor_start[size_t(v) + 1]; ++k)
                changed[size_t(f.neighbors[size_t(k)])] = 1;
            changed[size_t(v)] = 0;
        }
        total += thread_seconds() - began;
        for (int v = 1; v <= num_vars; ++v)
            checksum += hscore_of[size_t(v)] + sscore_of[size_t(v)] + changed[size_t(v)];
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        fprintf(stderr, "usage: %s FILE [SEED [TRIES]]\n", argv[0]);
        return 2;
    }
    const int seed = argc > 2 ? atoi(argv[2]) : 1;
    const int tries = argc > 3 ? atoi(argv[3]) : 10;
    std::string error_line;
    if (!build_instance(argv[1], &error_line)) {
        fprintf(stderr, "%s\n", error_line.c_str());
        return 1;
    }
    seed_random(unsigned(seed));
    max_tries = tries;
    set_run_parameters();
    set_weighting_parameters();

    std::vector<recorded_try> recorded(size_t(tries > 0 ? tries : 0));
    double search = 0;
    long long steps = 0;
    for (recorded_try& t : recorded) {
        init();
        search += run_recorded_try(max_flips, t);
        steps += (long long)t.steps.size();
    }
    const flat_instance flat = flatten();
    long long checksum = 0;
    const double floor = replay_floor(flat, recorded, checksum);
    printf("%s: %lld steps (%lld raised the weights)\n", argv[1], steps, search_stats.stuck_steps);
    printf("search %.3f s   floor %.3f s   floor / search %.3f   steps at most %.2f times faster (checksum %lld)\n",
           search, floor, search > 0 ? floor / search : 0.0, floor > 0 ? search / floor : 0.0, checksum % 1000);
    free_memory();
    return 0;
}
