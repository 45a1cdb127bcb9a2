// A client of libkeystone.a with global names of its own that QUERN's
// engine also uses inside the library (step, num_vars, init, flip): it must
// link, its names must behave as its own, and keystone must still find the
// optimum. Exit status 0 when every check holds.
#include <keystone/keystone.h>

#include <cstdint>
#include <cstdio>
#include <vector>

int step = 0;
int num_vars = 0;
static std::vector<int> flipped;

void init() {
    step = 100;
    num_vars = 7;
    flipped.clear();
}

void flip(int v) {
    flipped.push_back(v);
    ++step;
}

static int failures = 0;

static void expect(bool ok, const char* what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}

// Minimum-weight vertex cover of a cycle: hard clause (i or i+1) for every
// edge, soft clause (not i) weighing the vertex's weight.
static const int cycle = 7;
static const std::int64_t weights[cycle] = {3, 1, 4, 1, 5, 9, 2};

static bool covers(unsigned set) {
    for (int i = 0; i < cycle; ++i)
        if (!(set >> i & 1u) && !(set >> ((i + 1) % cycle) & 1u)) return false;
    return true;
}

static std::int64_t set_weight(unsigned set) {
    std::int64_t w = 0;
    for (int i = 0; i < cycle; ++i)
        if (set >> i & 1u) w += weights[i];
    return w;
}

int main() {
    init();
    flip(3);
    flip(5);
    expect(step == 102 && num_vars == 7 && flipped.size() == 2, "the client's own init and flip");

    std::int64_t best = -1;
    for (unsigned set = 0; set < 1u << cycle; ++set)
        if (covers(set) && (best < 0 || set_weight(set) < best)) best = set_weight(set);

    keystone::Solver solver;
    solver.set_local_search(true);
    for (int i = 0; i < cycle; ++i) {
        solver.add_hard({i + 1, (i + 1) % cycle + 1});
        solver.add_soft({-(i + 1)}, weights[i]);
    }
    keystone::SolveResult result = solver.solve();
    expect(result.status == keystone::SolveStatus::optimum, "keystone's status");
    expect(result.cost && *result.cost == best, "keystone's optimum");
    unsigned chosen = 0;
    for (int i = 0; i < cycle; ++i)
        if (result.value(i + 1)) chosen |= 1u << i;
    expect(covers(chosen) && set_weight(chosen) == best, "keystone's model");

    // keystone's search used QUERN's engine, whose state is its own.
    expect(step == 102 && num_vars == 7 && flipped.size() == 2, "the client's names after keystone's search");
    init();
    expect(step == 100 && flipped.empty(), "the client's init after keystone's search");

    std::printf("optimum %lld (expected %lld), %d failures\n", (long long)result.cost.value_or(-1), (long long)best,
                failures);
    return failures == 0 ? 0 : 1;
}
