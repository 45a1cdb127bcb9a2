// Step benchmark: steps per second of the search on instances of different
// shapes. Each instance is generated with a fixed seed into a temporary file,
// read with build_instance, and searched with the parameters the driver
// sets; the timed loop is the driver's step (pick_var, flip, time stamp,
// step count), with a fresh init() whenever a try would end (step bound
// reached, or a feasible assignment of cost 0). The re-init is not timed.
//
// Counters:
//   steps/s    steps per second of CPU time
//   stuck      fraction of steps that took the stuck path (weighting update
//              followed by the choice among configuration-changed
//              variables), from the search's statistics
//   reinits    tries restarted inside the timed loop
//   vars, clauses, hard   size of the instance as read
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "random_source.h"
#include "state.h"

using namespace quern;

namespace {

const long long top_weight = 1000000000LL;

struct shape {
    const char* name;
    void (*write)(FILE* out, std::mt19937_64& rng);
};

int uniform(std::mt19937_64& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

// One clause line: weight, then `k` literals over distinct variables of
// 1..n with random signs (or all of sign `sign` when it is not 0).
void write_clause(FILE* out, std::mt19937_64& rng, long long weight, int n, int k, int sign = 0) {
    std::vector<int> vars;
    vars.reserve(size_t(k));
    while ((int)vars.size() < k) {
        int v = uniform(rng, 1, n);
        bool seen = false;
        for (int u : vars) seen = seen || u == v;
        if (!seen) vars.push_back(v);
    }
    fprintf(out, "%lld", weight);
    for (int v : vars) {
        int s = sign != 0 ? sign : (rng() & 1) ? 1 : -1;
        fprintf(out, " %d", s * v);
    }
    fprintf(out, " 0\n");
}

// Random 3-SAT-like weighted partial: clause/variable ratio 4, one clause in
// ten hard, soft weights 1..100.
void write_random3(FILE* out, std::mt19937_64& rng, int n) {
    int m = 4 * n;
    fprintf(out, "c random 3-literal weighted partial\np wcnf %d %d %lld\n", n, m, top_weight);
    for (int i = 0; i < m; ++i) {
        bool hard = uniform(rng, 0, 9) == 0;
        write_clause(out, rng, hard ? top_weight : uniform(rng, 1, 100), n, 3);
    }
}

void write_random3_10k(FILE* out, std::mt19937_64& rng) { write_random3(out, rng, 10000); }
void write_random3_100k(FILE* out, std::mt19937_64& rng) { write_random3(out, rng, 100000); }

// Long clauses: weighted set cover (hard positive clauses of 20..50
// variables, a soft unit -x per variable, so cost 0 is out of reach) plus
// soft random clauses of 20..50 literals.
void write_long(FILE* out, std::mt19937_64& rng) {
    const int n = 10000, hard = 10000, soft_long = 10000;
    fprintf(out, "c long clauses: set cover with extra long soft clauses\np wcnf %d %d %lld\n", n, hard + n + soft_long,
            top_weight);
    for (int i = 0; i < hard; ++i) write_clause(out, rng, top_weight, n, uniform(rng, 20, 50), 1);
    for (int v = 1; v <= n; ++v) fprintf(out, "%d -%d 0\n", uniform(rng, 1, 100), v);
    for (int i = 0; i < soft_long; ++i) write_clause(out, rng, uniform(rng, 1, 100), n, uniform(rng, 20, 50));
}

// Mostly hard and tight: random 3-SAT hard clauses at ratio 4.3 (near the
// satisfiability threshold, so falsified hard clauses persist and the
// weighting path runs often) plus a soft unit of weight 1 on one variable in
// twenty.
void write_hard_tight(FILE* out, std::mt19937_64& rng) {
    const int n = 10000, hard = 43000, soft = n / 20;
    fprintf(out, "c mostly hard, tight\np wcnf %d %d %lld\n", n, hard + soft, top_weight);
    for (int i = 0; i < hard; ++i) write_clause(out, rng, top_weight, n, 3);
    for (int i = 0; i < soft; ++i) fprintf(out, "1 %d 0\n", (rng() & 1 ? 1 : -1) * uniform(rng, 1, n));
}

const shape shapes[] = {
    {"random3_10k", write_random3_10k},
    {"random3_100k", write_random3_100k},
    {"long_clauses_10k", write_long},
    {"hard_tight_10k", write_hard_tight},
};
const int shape_count = int(sizeof shapes / sizeof shapes[0]);

// Temporary folder holding the generated files, removed at exit.
std::string temp_dir;
std::vector<std::string> temp_files;

void remove_temp_files() {
    for (const std::string& f : temp_files) unlink(f.c_str());
    if (!temp_dir.empty()) rmdir(temp_dir.c_str());
}

std::string instance_file(int index) {
    if (temp_dir.empty()) {
        char templ[] = "/tmp/quern_step_bench_XXXXXX";
        if (!mkdtemp(templ)) {
            perror("mkdtemp");
            exit(1);
        }
        temp_dir = templ;
        atexit(remove_temp_files);
    }
    std::string path = temp_dir + "/" + shapes[index].name + ".wcnf";
    if (access(path.c_str(), F_OK) != 0) {
        FILE* out = fopen(path.c_str(), "w");
        if (!out) {
            perror(path.c_str());
            exit(1);
        }
        std::mt19937_64 rng(12345 + unsigned(index));
        shapes[index].write(out, rng);
        fclose(out);
        temp_files.push_back(path);
    }
    return path;
}

// The instance currently held in the solver's state (-1: none). Consecutive
// runs of one benchmark reuse it.
int loaded = -1;

void load(int index) {
    if (loaded == index) return;
    if (loaded >= 0) free_memory();
    loaded = -1;
    std::string path = instance_file(index);
    std::string error_line;
    if (!build_instance(path.c_str(), &error_line)) {
        fprintf(stderr, "%s\n", error_line.c_str());
        exit(1);
    }
    loaded = index;
}

void BM_steps(benchmark::State& state) {
    const int index = int(state.range(0));
    load(index);
    set_run_parameters();
    set_weighting_parameters();
    seed_random(1);
    init();
    step = 1;

    long long steps = 0, stuck = 0, reinits = 0;
    for (auto _ : state) {
        if (step >= max_flips || (hard_unsat_nb == 0 && soft_unsat_weight == 0)) {
            state.PauseTiming();
            init();
            step = 1;
            ++reinits;
            state.ResumeTiming();
        }
        const long long stuck_before = search_stats.stuck_steps;
        const int v = pick_var();
        flip(v);
        time_stamp[v] = step;
        step++;
        stuck += search_stats.stuck_steps - stuck_before;
        ++steps;
    }

    long long hard = 0;
    for (int c = 0; c < num_clauses; ++c) hard += is_hard_clause[c];
    state.SetLabel(shapes[index].name);
    state.counters["steps/s"] = benchmark::Counter(double(steps), benchmark::Counter::kIsRate);
    state.counters["stuck"] = steps > 0 ? double(stuck) / double(steps) : 0.0;
    state.counters["reinits"] = double(reinits);
    state.counters["vars"] = num_vars;
    state.counters["clauses"] = num_clauses;
    state.counters["hard"] = double(hard);
}

}  // namespace

BENCHMARK(BM_steps)->DenseRange(0, shape_count - 1);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (loaded >= 0) free_memory();
    return 0;
}
