// Feeds arbitrary bytes to QUERN's reader as an instance file; whatever it
// accepts is searched for a few hundred steps, so the search also meets
// odd formulas (empty clauses, huge weights, unused variables).
//
// The reader ends the process on bad input through quit_after_error(); here
// that function throws instead, and the target releases what was built.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "state.h"
#include "wcnf_scan.h"

namespace {
struct run_ended {};

// Headers whose arrays would exceed the fuzzer's memory limit are skipped:
// their handling is the same code path as for small counts.
bool header_is_small(const uint8_t* data, size_t size) {
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && data[end] != '\n') ++end;
        if (data[at] == 'p') {
            wcnf_header h = parse_header_line(std::string(reinterpret_cast<const char*>(data + at), end - at));
            return h.num_vars <= 100000 && h.num_clauses <= 100000;
        }
        at = end + 1;
    }
    return true;
}
}  // namespace

void quit_after_error() { throw run_ended(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FILE* quiet = freopen("/dev/null", "w", stdout);
    (void)quiet;
    if (!header_is_small(data, size)) return 0;

    int fd = memfd_create("instance", 0);
    if (fd < 0) return 0;
    size_t written = 0;
    while (written < size) {
        ssize_t n = write(fd, data + written, size - written);
        if (n <= 0) break;
        written += size_t(n);
    }
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    try {
        build_instance(path.c_str());
        srand(1);
        set_run_parameters();
        set_weighting_parameters();
        for (int t = 0; t < 2; ++t) {
            init();
            local_search(max_flips < 300u ? max_flips : 300u);
            print_result_line(t + 1);
        }
    } catch (const run_ended&) {
    }
    free_memory();
    close(fd);
    return 0;
}
