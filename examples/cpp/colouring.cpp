// Colours four regions of a map with three colours so that neighbours
// differ, at the least cost of unmet wishes; then changes the problem and
// solves again on the same solver object.
#include <keystone/keystone.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int regions = 4;
constexpr int colours = 3;

// The variable "region r has colour c".
int colour_var(int r, int c) { return r * colours + c + 1; }

void print(const char* title, const keystone::SolveResult& result) {
    std::printf("%s: %s", title, keystone::to_string(result.status));
    if (result.has_solution()) {
        std::printf(", cost %lld, colours", static_cast<long long>(*result.cost));
        for (int r = 0; r < regions; ++r) {
            for (int c = 0; c < colours; ++c) {
                if (result.value(colour_var(r, c))) std::printf(" %d", c);
            }
        }
    }
    std::printf("\n");
}

}  // namespace

int main() {
    keystone::Solver solver;
    // Every region gets a colour, and only one.
    for (int r = 0; r < regions; ++r) {
        solver.add_hard({colour_var(r, 0), colour_var(r, 1), colour_var(r, 2)});
        for (int c = 0; c < colours; ++c) {
            for (int d = c + 1; d < colours; ++d) solver.add_hard({-colour_var(r, c), -colour_var(r, d)});
        }
    }
    // Neighbours differ.
    const int borders[][2] = {{0, 1}, {0, 2}, {1, 2}, {2, 3}};
    for (const auto& border : borders) {
        for (int c = 0; c < colours; ++c) solver.add_hard({-colour_var(border[0], c), -colour_var(border[1], c)});
    }
    // Wishes: every region would like colour 0; region 3 pays 5 to miss it.
    for (int r = 0; r < regions; ++r) solver.add_soft({colour_var(r, 0)}, r == 3 ? 5 : 2);

    print("first", solver.solve());

    // Region 3 may not have colour 0 after all: add the rule, solve again.
    solver.add_hard({-colour_var(3, 0)});
    print("second", solver.solve());

    // Region 0 with colour 2, in this call only, within 10 seconds; the
    // callback sees each better solution.
    keystone::SolveLimits limits;
    limits.time_limit = 10;
    int improvements = 0;
    keystone::SolveResult assumed =
        solver.solve({colour_var(0, 2)}, limits, [&](std::int64_t, const std::vector<int>&) { ++improvements; });
    print("assumed", assumed);

    // Bad input comes back as keystone::Error.
    try {
        solver.add_soft({1}, 0);
    } catch (const keystone::Error& e) {
        std::printf("refused: %s\n", e.what());
    }
    return improvements > 0 ? 0 : 1;
}
