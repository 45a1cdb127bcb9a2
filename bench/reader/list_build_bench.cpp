// Benchmark of the two list builds of QUERN's formula store: the occurrence
// lists (build_occurrence_lists, one pass) and the neighbour lists
// (build_neighbor_relation) on one part (the calling thread) and on two,
// each rebuilt from scratch, fresh memory included, in every iteration.
//
//   quern_list_build_bench [FILE] [benchmark options]
//
// FILE defaults to the uniform 120 MB file of read_bench.sh
// (/tmp/quern_read_bench_120mb_s1.wcnf, or $READ_BENCH_DIR); without it a
// random instance of 2 x 10^5 variables is generated in memory and used.
// Wall-clock times; the cases of one run are measured side by side.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>

#include "list_threads.h"
#include "state.h"

using namespace quern;

namespace {

std::string instance_path;
bool loaded = false;

std::string generated_instance_file() {
    std::mt19937 gen(1);
    const int vars = 200000, clauses = 470000;
    std::string text = "p wcnf " + std::to_string(vars) + " " + std::to_string(clauses) + " 1000000\n";
    for (int c = 0; c < clauses; ++c) {
        text += std::to_string(gen() % 3 == 0 ? 1000000 : 1 + gen() % 1000);
        for (int k = 1 + int(gen() % 10); k > 0; --k) {
            int v = 1 + int(gen() % vars);
            text += gen() % 2 ? " " + std::to_string(v) : " -" + std::to_string(v);
        }
        text += " 0\n";
    }
    char name[] = "/tmp/quern_list_bench_XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size())) {
        fprintf(stderr, "cannot write a temporary instance\n");
        exit(1);
    }
    close(fd);
    return name;
}

void load_once() {
    if (loaded) return;
    std::string error_line;
    if (!build_instance(instance_path.c_str(), &error_line)) {
        fprintf(stderr, "%s\n", error_line.c_str());
        exit(1);
    }
    loaded = true;
}

// The occurrence lists are built in one pass on the calling thread.
void BM_occurrence_lists(benchmark::State& state) {
    load_once();
    for (auto _ : state)
        if (!build_occurrence_lists()) state.SkipWithError("out of memory");
    state.counters["vars"] = num_vars;
}

void BM_neighbor_lists(benchmark::State& state) {
    load_once();
    set_list_build_threads_for_testing(int(state.range(0)));
    for (auto _ : state)
        if (!build_neighbor_relation()) state.SkipWithError("out of memory");
    set_list_build_threads_for_testing(0);
    state.counters["vars"] = num_vars;
}

BENCHMARK(BM_occurrence_lists)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_neighbor_lists)->ArgName("parts")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string generated;
    if (argc > 1) {
        instance_path = argv[1];
    } else {
        const char* dir = getenv("READ_BENCH_DIR");
        instance_path = std::string(dir && *dir ? dir : "/tmp") + "/quern_read_bench_120mb_s1.wcnf";
        if (access(instance_path.c_str(), R_OK) != 0) {
            fprintf(stderr, "%s not found (make it with bench/solver/read_bench.sh); using a generated instance\n",
                    instance_path.c_str());
            generated = generated_instance_file();
            instance_path = generated;
        }
    }
    fprintf(stderr, "instance: %s\n", instance_path.c_str());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!generated.empty()) unlink(generated.c_str());
    free_memory();
    return 0;
}
