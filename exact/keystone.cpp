// keystone: exact MaxSAT solver. Reads a DIMACS CNF/WCNF instance, optionally
// starts from the best assignment in a QUERN result file, and proves an
// optimum by core-guided search.
#include <cstdio>

#include "cli.h"

int main(int argc, char** argv) { return keystone::run_command_line(argc, argv, stdout); }
