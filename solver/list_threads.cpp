#include "list_threads.h"

#include <sched.h>

#include <thread>
#include <vector>

namespace quern {

namespace {

// More threads than this bring little: the builds wait on memory.
const int max_parts = 4;
// Below this many occurrences a thread costs more than it saves.
const long long work_per_extra_part = 1 << 16;

int forced_parts = 0;
bool forced_start_failure = false;

}  // namespace

int usable_cores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        int n = CPU_COUNT(&allowed);
        if (n > 0) return n;
    }
    unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : int(cores);
}

int list_build_parts(long long work) {
    if (forced_parts > 0) return forced_parts;
    const int cores = usable_cores();
    int parts = cores < max_parts ? cores : max_parts;
    while (parts > 1 && work / parts < work_per_extra_part) --parts;
    return parts;
}

void run_list_parts(int parts, const std::function<void(int)>& part) {
    std::vector<std::thread> started;
    std::vector<int> left;  // parts no thread took
    started.reserve(size_t(parts));
    left.reserve(size_t(parts));
    for (int i = 1; i < parts; ++i) {
        if (forced_start_failure) {
            left.push_back(i);
            continue;
        }
        try {
            started.emplace_back(part, i);
        } catch (...) {  // no thread to be had: run it here
            left.push_back(i);
        }
    }
    if (parts > 0) part(0);
    for (int i : left) part(i);
    for (std::thread& t : started) t.join();
}

void set_list_build_threads_for_testing(int parts, bool fail_starts) {
    forced_parts = parts < 0 ? 0 : parts;
    forced_start_failure = fail_starts;
}

}  // namespace quern
