// Feeds arbitrary bytes to the instance reader through both of its
// consumers: QUERN's formula store (whatever it accepts is then searched for
// up to a few hundred steps, so the search also meets odd formulas: empty
// clauses, huge weights, unused variables) and keystone's Instance (whose cost
// function then runs on the all-false assignment).
//
// The memory check runs against a ceiling of 16 MiB here, so that large
// headers and huge variable indices take the same refusal path as on a
// real machine without the fuzzer's memory limit being reached.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "instance_reader.h"
#include "random_source.h"
#include "state.h"
#ifdef FUZZ_WITH_EXACT
#include "instance.h"
#endif

using namespace quern;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FILE* quiet = freopen("/dev/null", "w", stdout);
    (void)quiet;
    wcnf_set_memory_ceiling_for_testing(uint64_t(16) << 20);

    int fd = memfd_create("instance", 0);
    if (fd < 0) return 0;
    size_t written = 0;
    while (written < size) {
        ssize_t n = write(fd, data + written, size - written);
        if (n <= 0) break;
        written += size_t(n);
    }
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    std::string error_line;
    if (build_instance(path.c_str(), &error_line)) {
        seed_random(1);
        set_run_parameters();
        set_weighting_parameters();
        // With its state checked after every step, a step costs the size
        // of the formula: large formulas get fewer steps, so that every
        // input takes about the same time.
        const unsigned long long state_size = (unsigned long long)num_vars + (unsigned long long)num_clauses + 1;
        unsigned steps = (unsigned)std::max(1ULL, std::min(300ULL, 400000ULL / state_size));
        if (max_flips < steps) steps = max_flips;
        for (int t = 0; t < 2; ++t) {
            init();
            local_search(steps);
            print_result_line(t + 1);
        }
        free_memory();
    }
    close(fd);

#ifdef FUZZ_WITH_EXACT
    keystone::ReadOutcome r = keystone::read_instance_text(std::string(reinterpret_cast<const char*>(data), size));
    if (r.instance) {
        keystone::Assignment zeros(size_t(r.instance->num_vars) + 1, 0);
        (void)r.instance->cost_of(zeros);
    }
#endif
    return 0;
}
