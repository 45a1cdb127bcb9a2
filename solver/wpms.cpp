// QUERN: stochastic local search for (weighted, partial) MaxSAT.
//   QUERN <instance> <seed> <max_tries>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "random_source.h"
#include "state.h"
#include "state_checker.h"

// Seed used when the seed argument does not begin with an integer.
static const int default_seed = 1;

int main(int argc, char* argv[]) {
    if (argc != 4) {
        printf("c Usage: %s <instance> <seed> <max_tries>\n", argv[0] ? argv[0] : "QUERN");
        fflush(stdout);
        return -1;
    }

    std::string error_line;
    if (!build_instance(argv[1], &error_line)) {
        printf("%s\n", error_line.c_str());
        fflush(stdout);
        return -1;
    }

    int seed = default_seed;
    if (sscanf(argv[2], "%d", &seed) != 1) seed = default_seed;
    seed_random((unsigned int)seed);

    sscanf(argv[3], "%d", &max_tries);

    set_run_parameters();  // max_flips, hd_count_threshold, rdprob, prob
    set_weighting_parameters();

    printf("# QUERN\n");
    fflush(stdout);
    for (int i = 1; i <= max_tries; ++i) {
        init();
        QUERN_VERIFY_STATE("the start of a try");
        local_search(max_flips);
        print_result_line(i);
    }

    free_memory();
    return 0;
}
