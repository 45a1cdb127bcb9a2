// keystone: exact MaxSAT solver. Reads a DIMACS CNF/WCNF instance, optionally
// starts from the best assignment in a QUERN result file, and proves an
// optimum by core-guided search.
#include <cstdio>

#include "cli.h"
#include "stop.h"

namespace {

// The stop signals are routed to the stop flag before anything else of the
// program runs: from the program's preinit array, which the C library calls
// before every static constructor (the standard library's, the SAT
// solver's) and before main. A stop signal that arrives earlier, while the
// kernel and the C library are still starting the program, ends it by the
// signal's default action.
// A stop signal that came before and was held (blocked by whoever started
// the program) is handled once they are unblocked.
void install_stop_handling(int, char**, char**) {
    keystone::StopControl::install_signal_handlers();
    keystone::StopControl::unblock_signals();
}

__attribute__((section(".preinit_array"), used)) void (*const stop_handling_first)(int, char**,
                                                                                   char**) = install_stop_handling;

}  // namespace

int main(int argc, char** argv) { return keystone::run_command_line(argc, argv, stdout); }
