// The C++ side of the Python overhead benchmark: the time of one
// keystone::Solver::solve call on a 2-variable instance, repeated on one
// solver object, as solve_overhead.py does from Python.
//   keystone_solve_call CALLS [assume]
#include <keystone/keystone.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: keystone_solve_call CALLS [assume]\n");
        return 2;
    }
    long calls = std::atol(argv[1]);
    bool assume = argc > 2 && std::strcmp(argv[2], "assume") == 0;
    keystone::Solver solver;
    solver.add_hard({1, 2});
    solver.add_soft({-1}, 1);
    solver.add_soft({-2}, 2);
    std::vector<int> assumptions;
    if (assume) assumptions = {1};
    long long total = 0;
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < calls; ++i) total += *solver.solve(assumptions).cost;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f\n", seconds / static_cast<double>(calls) * 1e6);
    return total == calls ? 0 : 1;
}
