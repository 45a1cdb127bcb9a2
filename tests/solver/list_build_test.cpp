// The occurrence and neighbour lists built in parts on several threads:
// whatever the number of parts (and whether their threads start at all),
// every list is the one a single pass builds, in first-appearance order, and
// a build that would pass the memory limit gives up with its error line,
// leaving nothing behind.
#include <gtest/gtest.h>

#include <sched.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "list_threads.h"
#include "memory_blocks.h"
#include "state.h"
#include "test_support.h"

using namespace quern;

namespace {

// Everything the build leaves for one instance, copied out.
struct built_lists {
    std::vector<std::vector<int>> clause_vars;  // per clause: variable, sense, ...
    std::vector<std::vector<int>> occurrences;  // per variable: packed clause and sense
    std::vector<std::vector<int>> neighbors;    // per variable, with the terminator
    bool operator==(const built_lists& o) const {
        return clause_vars == o.clause_vars && occurrences == o.occurrences && neighbors == o.neighbors;
    }
};

built_lists copy_lists() {
    built_lists b;
    for (int c = 0; c < num_clauses; ++c) {
        std::vector<int> row;
        for (int j = 0; j <= clause_lit_count[c]; ++j) {
            row.push_back(lit_var(clause_lit[c][j]));
            row.push_back(lit_sense(clause_lit[c][j]));
        }
        b.clause_vars.push_back(row);
    }
    for (int v = 1; v <= num_vars; ++v) {
        std::vector<int> occ;
        for (int i = 0; i <= var_lit_count[v]; ++i) {
            occ.push_back(int(var_lit[v][i]));  // clause and sense, or the terminator
        }
        b.occurrences.push_back(occ);
        b.neighbors.emplace_back(var_neighbor[v], var_neighbor[v] + var_neighbor_count[v] + 1);
    }
    return b;
}

// The neighbour lists as defined: for each variable, the other variables of
// its clauses taken clause by clause (in clause order) and literal by
// literal, each at its first appearance, then 0.
std::vector<std::vector<int>> neighbors_by_definition() {
    std::vector<std::vector<int>> out;
    for (int v = 1; v <= num_vars; ++v) {
        std::vector<int> list;
        std::vector<bool> seen(size_t(num_vars) + 1, false);
        seen[size_t(v)] = true;
        for (int c = 0; c < num_clauses; ++c) {
            bool has_v = false;
            for (int j = 0; j < clause_lit_count[c]; ++j) has_v = has_v || lit_var(clause_lit[c][j]) == v;
            if (!has_v) continue;
            for (int j = 0; j < clause_lit_count[c]; ++j) {
                int u = lit_var(clause_lit[c][j]);
                if (!seen[size_t(u)]) {
                    seen[size_t(u)] = true;
                    list.push_back(u);
                }
            }
        }
        list.push_back(0);
        out.push_back(list);
    }
    return out;
}

// A weighted partial instance with long clauses (up to 120 literals),
// repeated literals, tautologies, empty clauses, variables in no clause and
// a few variables that occur nearly everywhere (so that the parts cut by
// occurrences hold very different numbers of variables).
std::string generated_instance(unsigned seed) {
    std::mt19937 gen(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    const int vars = pick(50, 900);
    const int clauses = pick(20, 700);
    std::ostringstream out;
    out << "p wcnf " << vars << " " << clauses << " 100\n";
    for (int c = 0; c < clauses; ++c) {
        out << (pick(0, 3) == 0 ? 100 : pick(1, 99));
        const int shape = pick(0, 9);
        const int length = shape == 0 ? 0 : shape < 3 ? pick(20, 120) : pick(1, 6);
        std::vector<int> lits;
        for (int j = 0; j < length; ++j) {
            int v = pick(0, 4) == 0 ? pick(1, 3) : pick(1, vars * 3 / 4);  // the top quarter stays unused
            int l = pick(0, 1) ? v : -v;
            lits.push_back(l);
            if (pick(0, 5) == 0) lits.push_back(l);     // repeated
            if (pick(0, 200) == 0) lits.push_back(-l);  // tautology
        }
        for (int l : lits) out << " " << l;
        out << " 0\n";
    }
    return out.str();
}

class ListBuildTest : public testing::Test {
protected:
    void TearDown() override {
        set_list_build_threads_for_testing(0);
        set_memory_ceiling_for_testing(0);
    }
};

struct parts_case {
    int parts;
    bool threads_fail;
};

TEST_F(ListBuildTest, ListsDoNotDependOnThePartsOrTheirThreads) {
    const parts_case cases[] = {{2, false}, {3, false}, {7, false}, {2, true}, {5, true}};
    for (unsigned seed = 1; seed <= 12; ++seed) {
        const std::string text = generated_instance(seed);
        set_list_build_threads_for_testing(1);
        ASSERT_TRUE(load_instance(text));
        const built_lists one_part = copy_lists();
        EXPECT_EQ(one_part.neighbors, neighbors_by_definition()) << "seed " << seed;
        free_memory();
        for (const parts_case& k : cases) {
            set_list_build_threads_for_testing(k.parts, k.threads_fail);
            ASSERT_TRUE(load_instance(text));
            EXPECT_TRUE(copy_lists() == one_part)
                << "seed " << seed << ", " << k.parts << " parts" << (k.threads_fail ? ", no thread starts" : "");
            for (int v = 0; v <= num_vars; ++v) ASSERT_EQ(neighbor_flag[v], 0) << "variable " << v;
            free_memory();
        }
    }
}

// The reader builds the lists with the occurrences naming their clauses by
// their place in the clause pool for a while (build_lists); the builds one
// list at a time (as the exact stage's local search calls them) give the
// same lists, and so does building them again over the same clauses.
TEST_F(ListBuildTest, OneListAtATimeGivesTheSameLists) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        for (int parts : {1, 2, 5}) {
            set_list_build_threads_for_testing(parts);
            ASSERT_TRUE(load_instance(generated_instance(seed)));
            const built_lists together = copy_lists();
            ASSERT_TRUE(build_occurrence_lists());
            ASSERT_TRUE(build_neighbor_relation());
            EXPECT_TRUE(copy_lists() == together) << "seed " << seed << ", " << parts << " parts, one at a time";
            ASSERT_EQ(build_lists(), lists_built);
            EXPECT_TRUE(copy_lists() == together) << "seed " << seed << ", " << parts << " parts, built again";
            free_memory();
        }
    }
}

// More parts than variables: most parts are empty.
TEST_F(ListBuildTest, MorePartsThanVariables) {
    set_list_build_threads_for_testing(16);
    ASSERT_TRUE(load_instance("p cnf 3 2\n1 -2 0\n3 2 1 0\n"));
    EXPECT_EQ(copy_lists().neighbors, (std::vector<std::vector<int>>{{2, 3, 0}, {1, 3, 0}, {2, 1, 0}}));
}

// One clause of n literals gives n (n - 1) neighbours: past the memory limit
// the build gives up with its line, on one part as on several, and the
// next read starts clean.
TEST_F(ListBuildTest, QuadraticListsPastTheLimitAreRefused) {
    const int n = 3000;  // 9 million neighbours: 36 MB
    std::ostringstream text;
    text << "p cnf " << n << " 2\n";
    for (int v = 1; v <= n; ++v) text << v << " ";
    text << "0\n-1 2 0\n";
    for (const parts_case& k :
         {parts_case{1, false}, parts_case{2, false}, parts_case{2, true}, parts_case{4, false}}) {
        set_list_build_threads_for_testing(k.parts, k.threads_fail);
        set_memory_ceiling_for_testing(size_t(40) << 20);  // 20 MB for the lists
        read_outcome r = read_instance_text(text.str());
        EXPECT_TRUE(r.quit) << k.parts << " parts";
        EXPECT_EQ(r.output, "c error: not enough memory for the neighbour lists (3000 variables, 2 clauses)\n");

        set_memory_ceiling_for_testing(size_t(200) << 20);  // 100 MB
        ASSERT_TRUE(load_instance(text.str())) << k.parts << " parts";
        EXPECT_EQ(var_neighbor_count[1], n - 1);
        EXPECT_EQ(var_neighbor_count[n], n - 1);
        EXPECT_EQ(var_neighbor[n][0], 1);
        EXPECT_EQ(var_neighbor[n][n - 1], 0);
        for (int v = 0; v <= num_vars; ++v) ASSERT_EQ(neighbor_flag[v], 0) << "variable " << v;
        free_memory();
    }
}

}  // namespace

// A process confined to one core (taskset, a batch scheduler's cgroup)
// builds in one part, however many cores the machine has; the mask is
// restored afterwards.
TEST_F(ListBuildTest, OneAllowedCoreGivesOnePart) {
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    int first = 0;
    while (!CPU_ISSET(first, &before)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int cores = usable_cores();
    const int parts = list_build_parts(1LL << 30);
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(cores, 1);
    EXPECT_EQ(parts, 1);
    EXPECT_EQ(usable_cores(), CPU_COUNT(&before));
}
