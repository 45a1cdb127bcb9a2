// The C++ side of the Python model-building benchmark (model_build.py):
// the time per clause of building a model of random 3-literal clauses with
// keystone::Solver::add_hard (the library's call), and per clause the
// totalizers of many small at-most constraints make through the module's
// own model (keystone::modeling::Model, as the module calls it).
//   keystone_model_build CLAUSES CONSTRAINTS
// prints "add_hard NS", "model_add_hard NS" (the module's model, for
// reference) and "add_atmost NS CLAUSES_MADE", nanoseconds per clause.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "keystone/keystone.h"
#include "model.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: keystone_model_build CLAUSES CONSTRAINTS\n");
        return 2;
    }
    const long clauses = std::atol(argv[1]), constraints = std::atol(argv[2]);
    const int vars = 10000;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> var(1, vars), sign(0, 1);
    auto lit = [&] { return sign(rng) ? var(rng) : -var(rng); };

    std::vector<std::vector<int>> formula(static_cast<size_t>(clauses));
    for (auto& c : formula) c = {lit(), lit(), lit()};
    // Each measure is taken twice and the second kept: it runs on memory
    // the process had already, as the Python side's rounds after the first.
    double hard = 0, through = 0;
    for (int round = 0; round < 2; ++round) {
        keystone::Solver solver;
        auto start = std::chrono::steady_clock::now();
        for (const auto& c : formula) solver.add_hard(c);
        hard = seconds_since(start);
        keystone::modeling::Model through_model;
        start = std::chrono::steady_clock::now();
        for (const auto& c : formula) through_model.add_hard(c);
        through = seconds_since(start);
    }
    std::printf("add_hard %.1f\n", hard / double(clauses) * 1e9);
    std::printf("model_add_hard %.1f\n", through / double(clauses) * 1e9);

    std::vector<std::vector<int>> groups(static_cast<size_t>(constraints));
    for (auto& g : groups)
        for (int i = 0; i < 8; ++i) g.push_back(lit());
    double seconds = 0;
    size_t made = 0;
    for (int round = 0; round < 2; ++round) {
        keystone::modeling::Model model;
        auto start = std::chrono::steady_clock::now();
        for (const auto& g : groups) model.add_cardinality(g, keystone::modeling::Relation::at_most, 3);
        seconds = seconds_since(start);
        made = model.formula().hard.size();
    }
    std::printf("add_atmost %.1f %zu\n", seconds / double(made) * 1e9, made);
    return 0;
}
