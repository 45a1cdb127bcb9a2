// QUERN: stochastic local search for (weighted, partial) MaxSAT.
//   QUERN <instance> <seed> <max_tries>
#include <cstdio>
#include <cstring>
#include <string>

#include "quern_engine.h"
#include "state.h"

// Seed used when the seed argument does not begin with an integer.
static const int default_seed = 1;

// Exit status when the command line or the instance is refused (255 to the
// shell).
static const int exit_refused = -1;

// Exit status when the output could not be written (a full disk, a closed
// pipe): the result is lost, which no caller may take for success.
static const int exit_output_lost = 74;

int main(int argc, char* argv[]) {
    if (argc != 4) {
        printf("c Usage: %s <instance> <seed> <max_tries>\n", argv[0] ? argv[0] : "QUERN");
        fflush(stdout);
        return exit_refused;
    }

    std::string error_line;
    if (!quern::engine_load_file(argv[1], &error_line)) {
        printf("%s\n", error_line.c_str());
        fflush(stdout);
        return exit_refused;
    }

    int seed = default_seed;
    if (sscanf(argv[2], "%d", &seed) != 1) seed = default_seed;
    quern::engine_seed((unsigned int)seed);

    sscanf(argv[3], "%d", &quern::max_tries);

    printf("# QUERN\n");
    quern::flush_output();
    const quern::engine_try_limits whole_tries;  // max_flips steps, ended early only at cost 0
    // Once a write has failed the result is lost: no further try.
    for (int i = 1; i <= quern::max_tries && quern::output_write_error == 0; ++i) {
        quern::engine_run_try(nullptr, whole_tries);
        quern::print_result_line(i);
    }

    quern::engine_release();
    quern::flush_output();
    if (quern::output_write_error != 0) {
        fprintf(stderr, "c error: cannot write the output: %s\n", strerror(quern::output_write_error));
        return exit_output_lost;
    }
    return 0;
}
