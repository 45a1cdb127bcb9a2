// Random walks on many small random instances, driven the way the step loop
// drives the search (pick_var, flip, time stamp), with weight updates called
// at random moments as well; the whole search state is recomputed and
// compared after init, after every choice, after every flip and after every
// weight update.
#include <gtest/gtest.h>

#include <climits>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "indexed_sets.h"
#include "random_source.h"
#include "state.h"
#include "state_checker.h"
#include "test_support.h"

using namespace quern;

namespace {

// The families differ in the header line and in how clauses get their weights: no weights at all,
// weights without a top, and three with a top that marks hard clauses, whose soft weights are all
// equal, at most 20, or up to 2^55.
enum class family { unweighted, weighted_no_top, partial_uniform, partial_small, partial_huge };

// One row of the families table. The seeds of a row run from first_instance to first_instance +
// instances_per_family - 1, so rows 1000 apart share no seed while there are 30 instances: 1000 to
// 1029, then 2000 to 2029.
struct family_case {
    const char* name;
    family kind;
    unsigned first_instance;
};

// GoogleTest finds this by argument-dependent lookup when it prints the parameter; without it the
// struct would be shown as raw bytes.
void PrintTo(const family_case& k, std::ostream* os) { *os << k.name; }

// A random instance of the family, as instance text.
std::string random_instance(family kind, std::mt19937& gen) {
    // Each call takes from the generator that was passed in, so the order of the calls is part of
    // what a seed means: adding, removing or swapping a pick changes the instances that follow
    // from the same seed. The distribution's mapping is left to the standard library, so another
    // library may build other instances.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    const int used_vars = pick(1, 14);
    // One instance in four gets one to three variables numbered above used_vars. Literals are
    // drawn from 1 to used_vars only, so these have no occurrences and no neighbours.
    const int vars = used_vars + (pick(0, 3) == 0 ? pick(1, 3) : 0);  // some in no clause
    const int clauses = pick(1, 40);
    const bool has_top =
        kind == family::partial_uniform || kind == family::partial_small || kind == family::partial_huge;
    // The soft weights together stay below top in each family that has one. With at most 40
    // clauses that is 40 * 20 = 800 or 40 * 9 = 360 against 1000, and 40 * 2^55, which is below
    // 2^61, against 2^62. The huge sums therefore also fit in a long long.
    const long long top = kind == family::partial_huge ? (1LL << 62) : 1000;
    const long long uniform_weight = pick(1, 9);

    std::ostringstream out;
    out << "c random instance\n";
    if (kind == family::unweighted)
        out << "p cnf " << vars << " " << clauses << "\n";
    else if (kind == family::weighted_no_top)
        out << "p wcnf " << vars << " " << clauses << "\n";
    else
        out << "p wcnf " << vars << " " << clauses << " " << top << "\n";

    for (int c = 0; c < clauses; ++c) {
        if (kind != family::unweighted) {
            long long w;
            // Four clauses in ten are hard. Without a top the pick is not made at all, because the
            // && stops before it.
            bool hard = has_top && pick(0, 9) < 4;
            if (hard)
                w = top;
            else if (kind == family::weighted_no_top)
                w = pick(0, 15) == 0 ? -1 : pick(1, 20);  // -1 is hard here
            else if (kind == family::partial_uniform)
                w = uniform_weight;
            else if (kind == family::partial_huge)
                w = (long long)std::uniform_int_distribution<long long>(1, 1LL << 55)(gen);
            else
                w = pick(1, 20);
            out << w << " ";
        }
        // Out of 100 rolls, 4 give an empty clause, 21 a unit, 65 a length of 2 to 4 and 10 a long
        // clause. A long one may have more literals than there are variables: with used_vars = 1
        // it has 5 to 10 at most for larger counts, and 5 or 6 literals here, all on x1, so
        // repeated and opposite literals are certain to be tried.
        int roll = pick(0, 99);
        int len;
        if (roll < 4)
            len = 0;
        else if (roll < 25)
            len = 1;
        else if (roll < 90)
            len = pick(2, 4);
        else
            len = pick(5, used_vars + 5);
        std::vector<int> lits;
        for (int j = 0; j < len; ++j) {
            int v = pick(1, used_vars);
            int l = pick(0, 1) ? v : -v;
            lits.push_back(l);
            if (pick(0, 19) == 0) lits.push_back(l);  // a repeated literal
        }
        // The negation of the first literal makes the clause true under every assignment. The test
        // for an empty list comes before lits[0] is read.
        if (pick(0, 29) == 0 && !lits.empty()) lits.push_back(-lits[0]);  // a dropped entry
        // The closing 0 ends the clause, so an empty one is written as its weight and a 0, or as a
        // lone 0 in the unweighted family.
        for (int l : lits) out << l << " ";
        out << "0\n";
    }
    return out.str();
}

// A copy of what pick_var must leave alone. The solver's arrays are indexed from 1 and these
// vectors from 0, so variable v is at index v - 1.
struct snapshot {
    std::vector<int> soln, conf, cscc;
    std::vector<long long> stamps;
    static snapshot take() {
        snapshot s;
        s.soln.assign(cur_soln + 1, cur_soln + num_vars + 1);
        s.conf.assign(conf_change + 1, conf_change + num_vars + 1);
        s.cscc.assign(hard_cscc + 1, hard_cscc + num_vars + 1);
        s.stamps.assign(time_stamp + 1, time_stamp + num_vars + 1);
        return s;
    }
    bool operator==(const snapshot& o) const {
        return soln == o.soln && conf == o.conf && cscc == o.cscc && stamps == o.stamps;
    }
};

class SearchPropertyTest : public testing::TestWithParam<family_case> {};

constexpr int instances_per_family = 30;
constexpr int tries_per_instance = 2;
// The step loop starts at 1, so a try makes at most 1999 flips and a family at most 30 * 2 * 1999
// = 119940, each followed by full recounts. The value also serves as an offset for the step
// numbers of the comparison walks below.
constexpr unsigned steps_per_try = 2000;

TEST_P(SearchPropertyTest, IncrementalStateMatchesRecount) {
    const family_case& k = GetParam();
    long long steps_taken = 0;
    long long ties_compared = 0;   // steps whose tied best had two or more
    long long bucketed_steps = 0;  // steps whose order was kept in score buckets
    for (int n = 0; n < instances_per_family; ++n) {
        // Everything random in an instance follows from this number: the text and the test's own
        // choices come from gen, and the solver's seeds are computed from it. The trace prints it
        // with the text, so a failure can be run again alone.
        const unsigned instance_seed = k.first_instance + unsigned(n);
        std::mt19937 gen(instance_seed);
        const std::string text = random_instance(k.kind, gen);
        ASSERT_TRUE(load_instance(text));
        SCOPED_TRACE("instance " + std::to_string(instance_seed) + ":\n" + text);

        set_run_parameters();
        // This chooses pacprob, smooth_probability and large_clause_count_threshold from the kind
        // and size of the loaded instance, so it has to run after load_instance and before the
        // overrides below, which it would otherwise overwrite.
        set_weighting_parameters();
        stuck_sets_live = true;  // init builds the sets
        // Vary the selection parameters so that every path is taken.
        const int thresholds[] = {0, 2, 6};
        hd_count_threshold = thresholds[gen() % 3];
        rdprob = (gen() % 2) ? 0.6f : 0.0f;
        if (gen() % 2) pacprob = 0.2f;
        // Smoothing needs more heavy clauses than the threshold and a draw below
        // smooth_probability. For instances this small the chosen values are a threshold of 5 or
        // 10 and a probability of 0.01 or less, so smoothing would be rare; 0 to 2 and 0.3 make
        // update_hclause_weights take both branches.
        if (gen() % 2) large_clause_count_threshold = int(gen() % 3);
        if (gen() % 2) smooth_probability = 0.3f;

        // The second try runs init on the arrays the first walk left behind, without loading
        // again, so anything init fails to reset shows up in the check after it.
        for (int t = 0; t < tries_per_instance; ++t) {
            // The solver draws from its own source and the test from gen, so the test's choices do
            // not shift the solver's draws. Instance 1000 uses the seeds 7919000 and 7919001 for
            // its two tries.
            seed_random(instance_seed * 7919u + unsigned(t));
            init();
            std::string problem = check_search_state();
            ASSERT_EQ(problem, "") << "after init";
            // Steps count from 1 because init leaves every time_stamp at 0; a variable flipped in
            // this try thus has a stamp above that of one not yet flipped.
            for (unsigned s = 1; s < steps_per_try; ++s) {
                // With no clause falsified there is nothing left to improve, and the try ends.
                if (hard_unsat_nb == 0 && soft_unsat_weight == 0) break;
                step = s;
                ++steps_taken;
                const snapshot before = snapshot::take();
                const int v = pick_var();
                ASSERT_GE(v, 1) << "step " << s;
                ASSERT_LE(v, num_vars) << "step " << s;
                ASSERT_TRUE(before == snapshot::take()) << "pick_var changed the assignment or the flags, step " << s;
                problem = check_search_state();
                ASSERT_EQ(problem, "") << "after pick_var, step " << s;

                // What the flip must do to the flags and the candidate set.
                std::vector<int> want_conf(conf_change, conf_change + num_vars + 1);
                // The expected flags are worked out before the flip, since they depend on the old
                // cur_soln and sat_count. Index 0 is copied only to keep the index equal to the
                // variable, and the comparisons leave it out.
                std::vector<int> want_cscc(hard_cscc, hard_cscc + num_vars + 1);
                std::vector<int> may_join(size_t(num_vars + 1), 0);
                for (int i = 0; i < var_lit_count[v]; ++i) {
                    const int c = occ_clause(var_lit[v][i]);
                    if (org_clause_weight[c] != top_clause_weight) continue;
                    // A hard clause changes state in two cases: v holds its only true literal, so
                    // it becomes falsified, or no literal is true, so it becomes satisfied. For
                    // (x1 v x2) at 0 0, flipping x1 meets the second case and sets the flag of
                    // both variables. With x2 = 1 the clause stays satisfied and sets none.
                    const bool lit_true = occ_sense(var_lit[v][i]) == cur_soln[v];
                    if ((lit_true && sat_count[c] == 1) || (!lit_true && sat_count[c] == 0))
                        for (int j = 0; j < clause_lit_count[c]; ++j) want_cscc[lit_var(clause_lit[c][j])] = 1;
                }
                // Every neighbour gets conf_change 1, whether or not a clause changed state, and
                // only neighbours may be added to goodvar_stack by this flip.
                for (int i = 0; i < var_neighbor_count[v]; ++i) {
                    want_conf[var_neighbor[v][i]] = 1;
                    may_join[var_neighbor[v][i]] = 1;
                }
                // These two lines must follow the loops: v is itself in the hard clauses just
                // walked, so its hard_cscc may have been set to 1 there.
                want_conf[v] = 0;
                want_cscc[v] = 0;
                std::vector<int> member_before(already_in_goodvar_stack, already_in_goodvar_stack + num_vars + 1);

                flip(v);
                // The driver sets the stamp, not flip, and only after the flip, so pick_var saw
                // the stamps of earlier steps.
                time_stamp[v] = s;
                ASSERT_EQ(std::vector<int>(conf_change + 1, conf_change + num_vars + 1),
                          std::vector<int>(want_conf.begin() + 1, want_conf.end()))
                    << "conf_change after flip(" << v << "), step " << s;
                ASSERT_EQ(std::vector<int>(hard_cscc + 1, hard_cscc + num_vars + 1),
                          std::vector<int>(want_cscc.begin() + 1, want_cscc.end()))
                    << "hard_cscc after flip(" << v << "), step " << s;
                // The rule has two sides: a variable now on the stack was there before or is a
                // neighbour of v, and one that left it is no longer good. A good variable that was
                // already off the stack and is no neighbour may stay off, which is why that case
                // is not reported.
                for (int u = 1; u <= num_vars; ++u) {
                    if (u == v) continue;
                    if (already_in_goodvar_stack[u]) {
                        ASSERT_TRUE(member_before[u] || may_join[u])
                            << u << " joined goodvar_stack without being a neighbour of " << v;
                    } else {
                        ASSERT_FALSE(member_before[u] && is_good_variable(u))
                            << "good member " << u << " dropped by flip(" << v << ")";
                    }
                }
                problem = check_search_state();
                ASSERT_EQ(problem, "") << "after flip(" << v << "), step " << s;
                // The snapshot from before pick_var still holds the old value, as the choice was
                // shown not to change it.
                ASSERT_EQ(cur_soln[v], 1 - before.soln[v - 1]);
                ASSERT_EQ(conf_change[v], 0);
                ASSERT_EQ(hard_cscc[v], 0);
                ASSERT_EQ(already_in_goodvar_stack[v], 0) << "a flip never keeps or adds v";
                for (int i = 0; i < var_neighbor_count[v]; ++i) {
                    const int u = var_neighbor[v][i];
                    ASSERT_EQ(conf_change[u], 1) << "neighbour " << u;
                    // This covers neighbours that were good before the flip but off the stack,
                    // such as one flipped into goodness earlier, as well as those the flip made
                    // good.
                    if (is_good_variable(u)) {
                        ASSERT_EQ(already_in_goodvar_stack[u], 1) << "good neighbour " << u;
                    }
                }

                // The stuck path's tied best, from the sets and by the walk
                // over the falsified clauses: the same list in the same order.
                // (The walk stamps with a step number that no real step of
                // the try has, so pick_var's own walks are not disturbed.)
                // Only while the sets are kept; otherwise pick_var walks.
                if (!stuck_sets_live) start_stuck_sets();
                collect_stuck_ties_from_sets();
                // The list is copied because the walk writes its own result into the same
                // best_array and best_count.
                const std::vector<int> from_sets(best_array, best_array + best_count);
                // For s = 5 this gives 2005, above any real step, which ends at 1999. The
                // assignment at the top of the loop puts the real number back before the next
                // pick_var.
                step = steps_per_try + s;
                collect_stuck_ties_by_walk();
                ASSERT_EQ(std::vector<int>(best_array, best_array + best_count), from_sets)
                    << "stuck ties after flip(" << v << "), step " << s;
                ties_compared += from_sets.size() > 1;
                bucketed_steps += conf_unsat_bucketed;
                // The drawn tie alone, by the placed ties and by the walk
                // that stops at it, for the first, a middle and the last.
                const int ties = int(from_sets.size());
                // Five ties give the ranks 0, 2 and 4, and a single tie gives 0 three times. With
                // no ties the loop ends at once, before rank -1 could be asked for.
                for (int r : {0, ties / 2, ties - 1}) {
                    if (ties == 0) break;
                    // The two budgets are the extremes, and the variable returned must not depend
                    // on which is given. The ties are collected anew for each call, so no answer
                    // rests on what the call before it left in the shared arrays.
                    for (long long budget : {LLONG_MAX, 0LL}) {
                        collect_stuck_ties_from_sets();
                        ASSERT_EQ(stuck_tie_at_rank(r, budget), from_sets[size_t(r)])
                            << "tie " << r << " of " << ties << ", budget " << budget << ", step " << s;
                    }
                }

                // Out of twelve draws, three change the weights, two switch the order, three stop
                // the sets and four do nothing. The weight changes come whether or not the search
                // is stuck, so they meet states that the solver's own loop might seldom produce.
                switch (gen() % 12) {
                case 0:
                    update_hclause_weights();
                    ASSERT_EQ(check_search_state(), "") << "after update, step " << s;
                    break;
                case 1:
                    inc_hclause_weights();
                    ASSERT_EQ(check_search_state(), "") << "after increase, step " << s;
                    break;
                case 2:
                    smooth_hclause_weights();
                    ASSERT_EQ(check_search_state(), "") << "after smoothing, step " << s;
                    break;
                case 3:
                case 4:
                    // Both ways of keeping conf_unsat_vars, switched at any time.
                    order_conf_unsat_vars(!conf_unsat_ordered);
                    ASSERT_EQ(check_search_state(), "") << "after reordering, step " << s;
                    break;
                case 5:
                case 6:
                case 7:
                    // The next steps walk, until the comparison above
                    // brings the sets back.
                    stop_stuck_sets();
                    ASSERT_EQ(check_search_state(), "") << "after stopping the sets, step " << s;
                    break;
                default: break;
                }
            }
        }
        // Both tries share one loaded instance; it is released here before the next one is loaded.
        free_memory();
    }
    RecordProperty("steps", std::to_string(steps_taken));
    // These lower bounds keep the test from passing without testing anything. The first asks for
    // more than 30 * 20 = 600 steps over the family, which walks ending at once on easy instances
    // would miss.
    EXPECT_GT(steps_taken, instances_per_family * 20) << "the walks hardly ran";
    EXPECT_GT(ties_compared, 0) << "no tie to order on the stuck path";
    // Soft clauses of weight 1 alone: the score buckets order the set
    // wherever the scores fit them.
    if (k.kind == family::unweighted) {
        EXPECT_GT(bucketed_steps, 0) << "the score buckets never ordered the set";
    }
}

const family_case families[] = {
    {"Unweighted", family::unweighted, 1000},
    {"WeightedWithoutTop", family::weighted_no_top, 2000},
    {"PartialUniformSoft", family::partial_uniform, 3000},
    {"PartialSmallWeights", family::partial_small, 4000},
    {"PartialHugeWeights", family::partial_huge, 5000},
};

// The row's name becomes the end of the test's name, so it must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Families, SearchPropertyTest, testing::ValuesIn(families),
                         [](const testing::TestParamInfo<family_case>& i) { return std::string(i.param.name); });

// The checker itself: each kind of damage to a valid state is reported.
TEST(StateCheckerTest, ReportsEachKindOfDamage) {
    // With all variables 0, clause 0 (x1 v x2) is the only falsified hard clause and clause 3 (x4)
    // the only falsified soft one. x1 has hscore 1 and is the only good variable.
    const char* text = "p wcnf 4 5 10\n10 1 2 0\n3 -1 0\n10 -2 3 4 0\n2 4 0\n10 2 -4 0\n";
    // The lambdas capture nothing, so they convert to plain function pointers; they reach the
    // state through the solver's globals.
    const std::vector<void (*)()> damages = {
        [] { sat_count[0] += 1; },
        [] { hscore[2] += 1; },
        [] { sscore[1] -= 1; },
        [] { soft_unsat_weight += 1; },
        [] { hard_unsat_nb += 1; },
        [] { clause_weight[1] += 1; },
        [] {
            clause_weight[0] = 0;
            hscore[1] = hscore[2] = 0;
        },
        [] { already_in_goodvar_stack[3] = 1 - already_in_goodvar_stack[3]; },
        [] { goodvar_stack[goodvar_stack_fill_pointer++] = goodvar_stack[0]; },
        [] { large_weight_clauses[large_weight_clauses_count++] = 0; },
        [] { cur_soln[4] = 1 - cur_soln[4]; },
        [] { true_vars_xor[2] ^= 4; },
        [] { clause_hard[1] = char(1 - clause_hard[1]); },
        [] { flip_touched[3] = char(1 - flip_touched[3]); },
        [] {
            // Clause 0 is on the stack in this state, so its stored index is made wrong. The other
            // branch would push a clause that is not falsified if the instance were changed.
            if (hardunsat_stack_fill_pointer > 0)
                index_in_hardunsat_stack[hardunsat_stack[0]] += 1;
            else
                hardunsat_stack[hardunsat_stack_fill_pointer++] = 0;
        },
        [] {
            if (softunsat_stack_fill_pointer > 0)
                softunsat_stack_fill_pointer--;
            else
                softunsat_stack[softunsat_stack_fill_pointer++] = 1;
        },
    };
    for (size_t i = 0; i < damages.size(); ++i) {
        // Each damage gets a newly loaded instance, as several of them alter data that could carry
        // over and make the next one seem reported.
        ASSERT_TRUE(load_instance(text));
        init_with_assignment({0, 0, 0, 0});
        ASSERT_EQ(check_search_state(), "");
        // The damage that repeats a stack entry reads goodvar_stack[0], which needs at least one
        // member; here it is x1.
        ASSERT_GT(goodvar_stack_fill_pointer, 0);
        damages[i]();
        EXPECT_NE(check_search_state(), "") << "damage " << i << " not reported";
        free_memory();
    }
}

// The checker on the score buckets: soft clauses of weight 1 alone, the
// members x1, x2, x4 of the falsified (x1 v x2) and (x2 v x4) ordered in
// buckets; each kind of damage to them is reported.
TEST(StateCheckerTest, ReportsDamagedScoreBuckets) {
    // With all variables 0, x2 has sscore 2, x4 has 1 and x1 has 1 - 1 = 0, since flipping x1
    // would falsify (-x1 v x3). x2 is thus alone in the top bucket. x3 is in no falsified clause,
    // which makes it a wrong entry wherever the damages write 3.
    const char* text = "p cnf 4 3\n1 2 0\n-1 3 0\n2 4 0\n";
    const std::vector<void (*)()> damages = {
        [] { score_bucket_size[top_score_bucket] += 1; },
        [] { top_score_bucket -= 1; },
        [] { bucket_of[conf_unsat_vars[0]] += 1; },
        [] { bucket_unlink(conf_unsat_vars[0]); },
        [] { previous_in_bucket[score_bucket_first[top_score_bucket]] = 3; },
        [] { next_in_bucket[score_bucket_first[top_score_bucket]] = 3; },
        [] { score_bucket_first[2 * score_bucket_offset] = 3; },
        [] { conf_unsat_bucketed = false; },
    };
    for (size_t i = 0; i < damages.size(); ++i) {
        ASSERT_TRUE(load_instance(text));
        // The flag has to be set before the assignment is started, so that the sets are built
        // along with the rest of the state.
        stuck_sets_live = true;
        init_with_assignment({0, 0, 0, 0});
        order_conf_unsat_vars(true);
        // If the order were not kept in buckets, the damages would hit arrays not in use and the
        // test would prove nothing.
        ASSERT_TRUE(conf_unsat_bucketed);
        ASSERT_EQ(conf_unsat_vars_count, 3);
        ASSERT_EQ(sscore[conf_unsat_top()], 2);  // x2, in both falsified clauses
        ASSERT_EQ(check_search_state(), "");
        damages[i]();
        EXPECT_NE(check_search_state(), "") << "damage " << i << " not reported";
        free_memory();
    }
}

// Flipping the same variable twice gives back the assignment, every count,
// score and total and the members of both unsat stacks.
TEST(FlipTwiceTest, RestoresStateOnRandomInstances) {
    for (unsigned n = 0; n < 30; ++n) {
        std::mt19937 gen(9000 + n);
        const std::string text = random_instance(family::partial_small, gen);
        ASSERT_TRUE(load_instance(text));
        SCOPED_TRACE(text);
        seed_random(n + 1);
        init();
        // The pairs of flips run on one state without a new init, so later variables also meet the
        // flags and stack orders left by earlier ones.
        for (int v = 1; v <= num_vars; ++v) {
            auto true_counts = [] {
                std::vector<int> counts;
                for (int c = 0; c < num_clauses; ++c) counts.push_back(sat_count[c]);
                return counts;
            };
            const std::vector<int> counts = true_counts();
            std::vector<long long> hs(hscore + 1, hscore + num_vars + 1);
            std::vector<long long> ss(sscore + 1, sscore + num_vars + 1);
            std::vector<int> hard_set(hardunsat_stack, hardunsat_stack + hardunsat_stack_fill_pointer);
            std::vector<int> soft_set(softunsat_stack, softunsat_stack + softunsat_stack_fill_pointer);
            const int nb = hard_unsat_nb;
            const long long sw = soft_unsat_weight;
            const bool was_member = already_in_goodvar_stack[v] == 1;
            flip(v);
            flip(v);
            ASSERT_EQ(check_search_state(), "");
            EXPECT_EQ(true_counts(), counts);
            EXPECT_EQ(std::vector<long long>(hscore + 1, hscore + num_vars + 1), hs);
            EXPECT_EQ(std::vector<long long>(sscore + 1, sscore + num_vars + 1), ss);
            std::vector<int> hard_now(hardunsat_stack, hardunsat_stack + hardunsat_stack_fill_pointer);
            std::vector<int> soft_now(softunsat_stack, softunsat_stack + softunsat_stack_fill_pointer);
            // Only membership is restored, not order: removal moves the last member into the gap
            // and a return goes to the end. A stack 0 1 2 that loses 0 becomes 2 1, and after the
            // second flip 2 1 0.
            std::sort(hard_set.begin(), hard_set.end());
            std::sort(soft_set.begin(), soft_set.end());
            std::sort(hard_now.begin(), hard_now.end());
            std::sort(soft_now.begin(), soft_now.end());
            EXPECT_EQ(hard_now, hard_set);
            EXPECT_EQ(soft_now, soft_set);
            EXPECT_EQ(hard_unsat_nb, nb);
            EXPECT_EQ(soft_unsat_weight, sw);
            EXPECT_EQ(conf_change[v], 0);
            EXPECT_EQ(hard_cscc[v], 0);
            // The second flip restores the scores, so v is good again, yet it is off the stack:
            // the first flip took it out and no flip adds its own variable. It can come back when
            // a neighbour is flipped.
            if (was_member) {
                EXPECT_TRUE(is_good_variable(v));
                EXPECT_EQ(already_in_goodvar_stack[v], 0);
            }
        }
        free_memory();
    }
}

// Every try starts afresh: hard weights back at 1, no heavy clause, and the
// same seed gives the same assignment.
TEST(TryStartTest, InitForgetsTheLastTry) {
    std::mt19937 gen(77);
    ASSERT_TRUE(load_instance(random_instance(family::partial_small, gen)));
    set_run_parameters();
    set_weighting_parameters();
    seed_random(5);
    init();
    std::vector<int> first(cur_soln + 1, cur_soln + num_vars + 1);
    // Each call adds 1 to every falsified hard clause, so one that is falsified here goes from
    // weight 1 to 6 and is listed as heavy. The flips then change the assignment, the counts and
    // the flags, giving init something to undo.
    for (int i = 0; i < 5; ++i) inc_hclause_weights();
    for (int v = 1; v <= num_vars; ++v) flip(v);
    seed_random(5);
    init();
    EXPECT_EQ(check_search_state(), "");
    EXPECT_EQ(large_weight_clauses_count, 0);
    // Soft clauses are left out because their clause_weight is their own weight from the instance,
    // not 1.
    for (int c = 0; c < num_clauses; ++c)
        if (org_clause_weight[c] == top_clause_weight) {
            EXPECT_EQ(clause_weight[c], 1);
        }
    EXPECT_EQ(std::vector<int>(cur_soln + 1, cur_soln + num_vars + 1), first);
    for (int v = 1; v <= num_vars; ++v) {
        EXPECT_EQ(conf_change[v], 1);
        EXPECT_EQ(hard_cscc[v], 1);
        EXPECT_EQ(time_stamp[v], 0);
        EXPECT_EQ(already_in_ccmpvars[v], 0);
    }
}

}  // namespace
