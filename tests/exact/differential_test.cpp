// Random instances solved by keystone and checked against an independent
// answer: exhaustive enumeration for small ones, clasp for larger weighted
// partial ones. The optimum, the status, and the printed assignment (which
// must satisfy every hard clause and cost exactly the optimum) must agree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

#include "instance.h"
#include "oll.h"
#include "oll_options.h"
#include "support.h"

namespace {

using keystone_test::Answer;
using keystone_test::parse_answer;
using test_support::run_program;
using test_support::run_result;
using test_support::temp_dir;

struct GenClause {
    bool hard = false;
    long long weight = 1;
    std::vector<int> lits;  // may repeat literals, hold both signs, or be empty
};

enum class Header { cnf, wcnf_no_top, wcnf_top };

struct GenInstance {
    int n = 0;
    Header header = Header::wcnf_top;
    long long top = 0;
    std::vector<GenClause> clauses;

    std::string text() const {
        std::ostringstream o;
        o << "c random instance\n";
        if (header == Header::cnf) o << "p cnf " << n << " " << clauses.size() << "\n";
        if (header == Header::wcnf_no_top) o << "p wcnf " << n << " " << clauses.size() << "\n";
        if (header == Header::wcnf_top) o << "p wcnf " << n << " " << clauses.size() << " " << top << "\n";
        for (const GenClause& c : clauses) {
            if (header != Header::cnf) o << (c.hard ? (header == Header::wcnf_top ? top : -1) : c.weight) << " ";
            for (int l : c.lits) o << l << " ";
            o << "0\n";
        }
        return o.str();
    }

    // Cost of an assignment (bit v-1 of the vector is variable v), or -1
    // when a hard clause is falsified.
    long long cost(const std::vector<bool>& x) const {
        long long total = 0;
        for (const GenClause& c : clauses) {
            bool sat = false;
            for (int l : c.lits) sat = sat || (x[size_t(std::abs(l) - 1)] == (l > 0));
            if (sat) continue;
            if (c.hard) return -1;
            total += c.weight;
        }
        return total;
    }
};

std::vector<bool> bits_of(unsigned long mask, int n) {
    std::vector<bool> x(static_cast<size_t>(n));
    for (int v = 0; v < n; ++v) x[size_t(v)] = (mask >> v) & 1u;
    return x;
}

std::string to_bits(const std::vector<bool>& x) {
    std::string s;
    for (bool b : x) s += b ? '1' : '0';
    return s;
}

// Maximum weighted independent set in a random graph: a soft unit clause per
// vertex, a hard (or heavy soft) clause per edge. Optima falsify many soft
// clauses at once, so cores overlap and the counters built over them are
// used far beyond their first output.
GenInstance random_independent_set(std::mt19937_64& rng) {
    auto pick = [&rng](long long lo, long long hi) { return std::uniform_int_distribution<long long>(lo, hi)(rng); };
    GenInstance g;
    g.n = int(pick(4, 16));
    g.header = pick(0, 1) ? Header::wcnf_top : Header::wcnf_no_top;
    long long max_weight = pick(0, 1) ? 1 : pick(2, 9);
    int density = int(pick(2, 8));
    for (int a = 1; a <= g.n; ++a)
        for (int b = a + 1; b <= g.n; ++b)
            if (pick(0, 9) < density) {
                GenClause c;
                c.hard = pick(0, 5) != 0;
                c.weight = max_weight + 1;
                c.lits = {-a, -b};
                g.clauses.push_back(c);
            }
    for (int v = 1; v <= g.n; ++v) {
        GenClause c;
        c.weight = pick(1, max_weight);
        c.lits = {v};
        g.clauses.push_back(c);
        // Now and then a soft unit on the other sign too: the two can never
        // both hold, another kind of at-most-one pair.
        if (pick(0, 6) == 0) g.clauses.push_back(GenClause{false, pick(1, max_weight), {-v}});
    }
    std::shuffle(g.clauses.begin(), g.clauses.end(), rng);
    g.top = 1000;
    return g;
}

// Weighted maximum cut: for each edge (a, b) the soft clauses a v b and
// -a v -b with one weight, so every edge left uncut costs that weight. Many
// weights and overlapping cores: counter outputs take part in several cores.
GenInstance random_max_cut(std::mt19937_64& rng, int n) {
    auto pick = [&rng](long long lo, long long hi) { return std::uniform_int_distribution<long long>(lo, hi)(rng); };
    GenInstance g;
    g.n = n;
    g.header = Header::wcnf_no_top;
    int edges = int(pick(n, 3 * n));
    long long max_weight = pick(0, 2) == 0 ? 1 : pick(2, 1000);
    for (int e = 0; e < edges && n >= 2; ++e) {
        int a = int(pick(1, n)), b = int(pick(1, n - 1));
        if (b >= a) ++b;
        long long w = pick(1, max_weight);
        g.clauses.push_back(GenClause{false, w, {a, b}});
        g.clauses.push_back(GenClause{false, w, {-a, -b}});
    }
    return g;
}

GenInstance random_small(std::mt19937_64& rng) {
    auto pick = [&rng](long long lo, long long hi) { return std::uniform_int_distribution<long long>(lo, hi)(rng); };
    long long family = pick(0, 5);
    if (family <= 1) return random_independent_set(rng);
    if (family == 2) return random_max_cut(rng, int(pick(2, 14)));
    GenInstance g;
    g.n = int(pick(0, 3) == 0 ? pick(0, 16) : pick(1, 10));
    int kind = int(pick(0, 2));
    g.header = kind == 0 ? Header::cnf : kind == 1 ? Header::wcnf_no_top : Header::wcnf_top;
    bool huge = pick(0, 4) == 0;
    int m = int(pick(0, 3 * g.n + 6));
    double hard_share = double(pick(0, 6)) / 10.0;
    for (int i = 0; i < m; ++i) {
        GenClause c;
        c.hard = g.header != Header::cnf && std::uniform_real_distribution<double>(0, 1)(rng) < hard_share;
        if (g.header != Header::cnf) c.weight = huge ? pick(1LL << 32, 1LL << 40) : pick(1, 12);
        int len = g.n == 0 ? 0 : int(pick(0, 12) == 0 ? 0 : pick(1, 4));
        for (int j = 0; j < len; ++j) {
            int v = int(pick(1, g.n));
            c.lits.push_back(pick(0, 1) ? v : -v);
        }
        // Now and then a repeated literal or a tautology on purpose.
        if (!c.lits.empty() && pick(0, 9) == 0) c.lits.push_back(c.lits[0]);
        if (!c.lits.empty() && pick(0, 14) == 0) c.lits.push_back(-c.lits[0]);
        g.clauses.push_back(c);
    }
    if (g.header == Header::wcnf_top) {
        long long max_soft = 0;
        for (const GenClause& c : g.clauses)
            if (!c.hard) max_soft = std::max(max_soft, c.weight);
        // Usually above every soft weight; sometimes below some of them
        // (weights above the top are soft all the same).
        g.top = pick(0, 3) == 0 ? pick(1, 13) : max_soft + pick(1, 100);
        for (GenClause& c : g.clauses)
            if (!c.hard && c.weight == g.top) c.weight = g.top + 1;
    }
    return g;
}

struct Truth {
    bool feasible = false;
    long long optimum = 0;
    std::vector<bool> some_feasible;  // a random feasible assignment
};

Truth brute_force(const GenInstance& g, std::mt19937_64& rng) {
    Truth t;
    unsigned long count = 0;
    for (unsigned long mask = 0; mask < (1ul << g.n); ++mask) {
        std::vector<bool> x = bits_of(mask, g.n);
        long long c = g.cost(x);
        if (c < 0) continue;
        if (!t.feasible || c < t.optimum) t.optimum = c;
        t.feasible = true;
        // Reservoir sampling of one feasible assignment.
        if (std::uniform_int_distribution<unsigned long>(0, count)(rng) == 0) t.some_feasible = x;
        ++count;
    }
    return t;
}

// Checks keystone's answer against the truth. Returns a description of the
// first disagreement, or an empty string.
std::string check_answer(const GenInstance& g, const run_result& r, bool feasible, long long optimum) {
    Answer a = parse_answer(r.out);
    std::ostringstream why;
    if (!a.bad_lines.empty())
        why << "unexpected line: " << a.bad_lines[0];
    else if (a.s_count != 1)
        why << a.s_count << " s lines";
    else if (r.out.find("warning") != std::string::npos)
        why << "warning in output";
    else if (!feasible) {
        if (r.exit_code != 20 || a.s_line != "UNSATISFIABLE" || a.has_v || !a.o_lines.empty())
            why << "expected UNSATISFIABLE, got status " << r.exit_code << " '" << a.s_line << "'";
    } else if (r.exit_code != 30 || a.s_line != "OPTIMUM FOUND") {
        why << "expected OPTIMUM FOUND, got status " << r.exit_code << " '" << a.s_line << "'";
    } else if (a.o_lines.empty() || a.o_lines.back() != optimum) {
        why << "expected optimum " << optimum << ", last o line " << (a.o_lines.empty() ? -1 : a.o_lines.back());
    } else if (!a.has_v || a.v_bits.size() != size_t(g.n)) {
        why << "v line missing or of wrong length";
    } else {
        for (size_t i = 1; i < a.o_lines.size(); ++i)
            if (a.o_lines[i] >= a.o_lines[i - 1]) why << "o lines not decreasing; ";
        std::vector<bool> x;
        for (char ch : a.v_bits) x.push_back(ch == '1');
        long long c = g.cost(x);
        if (c != optimum) why << "v line costs " << c << ", optimum " << optimum;
    }
    return why.str();
}

TEST(Differential, AgreesWithExhaustiveEnumeration) {
    std::mt19937_64 rng(20261216);
    temp_dir dir;
    const int instances = 400;
    int failures = 0;
    for (int i = 0; i < instances && failures < 5; ++i) {
        GenInstance g = random_small(rng);
        Truth t = brute_force(g, rng);
        std::string inst = dir.write("i" + std::to_string(i) + ".wcnf", g.text());
        std::vector<std::string> args = {inst};
        // A third of the runs get a result file: honest, lying or garbage.
        int res_kind = int(std::uniform_int_distribution<int>(0, 5)(rng));
        if (res_kind <= 1 && t.feasible) {
            long long c = g.cost(t.some_feasible);
            long long claimed = res_kind == 0 ? c : (c > 0 ? c - 1 : c + 1);
            args.push_back(dir.write("r" + std::to_string(i), "# QUERN\n1 0 " + std::to_string(claimed) + " " +
                                                                  to_bits(t.some_feasible) + "\n"));
        } else if (res_kind == 2) {
            args.push_back(
                dir.write("r" + std::to_string(i), "# QUERN\n1 0 0 " + std::string(size_t(g.n) + 1, '1') + "\n"));
        }
        if (std::uniform_int_distribution<int>(0, 3)(rng) == 0) args.insert(args.begin(), "-q");
        run_result r = run_program(keystone_test::keystone_path(), args);
        std::string why = check_answer(g, r, t.feasible, t.optimum);
        if (!why.empty()) {
            ++failures;
            ADD_FAILURE() << "instance " << i << ": " << why << "\n" << g.text() << "--- output:\n" << r.out;
        }
    }
}

// The search itself, in process, with its optional parts switched on and
// off and with or without a starting solution: every combination must find
// the same optimum. Each instance gets every part alone, all of them, none,
// and random mixes; tiny conflict slices make the search alternate between
// SAT calls and local search on every call.
// Bit i of a feature set switches the option of parts[i] (bit 4 seeds the
// search instead); each is given the value it has with the bit off and on.
struct Part {
    const char* option;
    double off, on;
};
const Part parts[] = {
    {"stratify", 0, 1},       {"harden", 0, 1},       {"minimise_cores", 0, 1},
    {"improve_models", 0, 1}, {nullptr, 0, 0},        {"disjoint_rounds", 0, 1},
    {"at_most_one", 0, 1},    {"local_search", 0, 1}, {"first_slice_conflicts", 20000, 1},
    {"linear_search", 0, 1},
};

keystone::OllOptions options_of(unsigned features) {
    keystone::OllOptions o;
    std::string error;
    auto set = [&](const char* name, double value) {
        EXPECT_TRUE(keystone::set_option(o, name, value, &error)) << error;
    };
    for (unsigned bit = 0; bit < sizeof parts / sizeof parts[0]; ++bit)
        if (parts[bit].option) set(parts[bit].option, (features >> bit) & 1u ? parts[bit].on : parts[bit].off);
    set("destructive_max_core", (features & 4u) ? 300 : 0);
    // Small instances never reach the work after which rounds and local
    // search join on their own; here they join from the start.
    set("disjoint_conflicts_per_call", 0);
    set("local_search_after_work", 0);
    return o;
}

// Solves the instance with the options (first told of a feasible solution
// of the brute force's when seeded) and says how the answer differs from
// the brute force's; empty when it agrees. A proved optimum must carry its
// lower bound, and the best assignment must cost what is claimed.
std::string solve_and_compare(const GenInstance& g, const Truth& t, const keystone::Instance& instance,
                              const keystone::OllOptions& options, bool seeded, const keystone::StopControl& stop,
                              keystone::Output& out) {
    keystone::OllSolver solver(instance, stop, out, options);
    if (seeded) {
        keystone::Assignment values(size_t(g.n) + 1, 0);
        for (int v = 0; v < g.n; ++v) values[size_t(v) + 1] = t.some_feasible[size_t(v)];
        solver.offer_solution(values, g.cost(t.some_feasible));
    }
    keystone::SolveOutcome got = solver.run();
    std::ostringstream why;
    if (!t.feasible) {
        if (got.status != keystone::Status::unsatisfiable) why << "expected infeasible";
    } else if (got.status != keystone::Status::optimum || got.cost != t.optimum) {
        why << "expected optimum " << t.optimum << ", got cost " << got.cost
            << (got.status == keystone::Status::optimum ? " (proved)" : " (not proved)");
    } else {
        std::vector<bool> x;
        for (int v = 1; v <= g.n; ++v) x.push_back(got.best[size_t(v)] != 0);
        if (g.cost(x) != t.optimum) why << "best assignment costs " << g.cost(x);
        if (got.lower_bound != got.cost) why << " lower bound " << got.lower_bound << " differs from the optimum";
    }
    return why.str();
}

TEST(Differential, EveryCombinationOfSearchFeaturesAgrees) {
    std::mt19937_64 rng(99);
    std::FILE* sink = std::fopen("/dev/null", "w");
    ASSERT_NE(sink, nullptr);
    keystone::Output out(sink, false);
    keystone::StopControl stop;
    int failures = 0;
    for (int i = 0; i < 150 && failures < 5; ++i) {
        GenInstance g = random_small(rng);
        Truth t = brute_force(g, rng);
        keystone::ReadOutcome r = keystone::read_instance_text(g.text());
        ASSERT_TRUE(r.instance) << r.error;
        std::vector<unsigned> feature_sets = {0u, 1023u, 512u | 256u | 128u};
        for (unsigned bit = 1; bit < 1024u; bit <<= 1) feature_sets.push_back(bit);
        for (int k = 0; k < 12; ++k) feature_sets.push_back(unsigned(rng() % 1024u));
        for (unsigned features : feature_sets) {
            keystone::OllOptions o = options_of(features);
            bool seeded = (features & 16u) && t.feasible;
            const std::string why = solve_and_compare(g, t, *r.instance, o, seeded, stop, out);
            if (!why.empty()) {
                ++failures;
                ADD_FAILURE() << "instance " << i << ", features " << features << ": " << why << "\n" << g.text();
            }
        }
    }
    std::fclose(sink);
}

// Small instances of the families where the core search meets its harder
// cases (those of bench/exact/gen_families.py, scaled down to what
// enumeration can check): minimum sum colouring, uncapacitated facility
// location, weighted max-cut. Solved with the default options, with the
// strata off, and with tiny slices so that the solution-improving calls
// of the linear search run after every core call (with and without local
// search beside them, and with no strata for sum colouring's weights).
GenInstance sum_colouring(std::mt19937_64& rng) {
    auto pick = [&rng](long long lo, long long hi) { return std::uniform_int_distribution<long long>(lo, hi)(rng); };
    const int n = int(pick(3, 6)), k = int(pick(2, 3));
    GenInstance g;
    g.n = n * k;
    g.header = Header::wcnf_top;
    auto x = [k](int v, int c) { return v * k + c; };  // c in 1..k
    long long sum = 0;
    for (int v = 0; v < n; ++v) {
        GenClause some{true, 1, {}};
        for (int c = 1; c <= k; ++c) {
            some.lits.push_back(x(v, c));
            for (int d = c + 1; d <= k; ++d) g.clauses.push_back(GenClause{true, 1, {-x(v, c), -x(v, d)}});
            g.clauses.push_back(GenClause{false, c, {-x(v, c)}});
            sum += c;
        }
        g.clauses.push_back(some);
    }
    for (int u = 0; u < n; ++u)
        for (int v = u + 1; v < n; ++v)
            if (pick(0, 2) == 0)
                for (int c = 1; c <= k; ++c) g.clauses.push_back(GenClause{true, 1, {-x(u, c), -x(v, c)}});
    g.top = sum + 1;
    return g;
}

GenInstance facility_location(std::mt19937_64& rng) {
    auto pick = [&rng](long long lo, long long hi) { return std::uniform_int_distribution<long long>(lo, hi)(rng); };
    const int f = int(pick(2, 3)), c = int(pick(2, 4));
    GenInstance g;
    g.n = f + f * c;
    g.header = Header::wcnf_top;
    long long sum = 0;
    for (int i = 1; i <= f; ++i) {
        g.clauses.push_back(GenClause{false, pick(5, 40), {-i}});
        sum += g.clauses.back().weight;
    }
    for (int j = 0; j < c; ++j) {
        GenClause served{true, 1, {}};
        for (int i = 1; i <= f; ++i) {
            const int a = f + j * f + i;
            served.lits.push_back(a);
            g.clauses.push_back(GenClause{true, 1, {-a, i}});
            g.clauses.push_back(GenClause{false, pick(1, 30), {-a}});
            sum += g.clauses.back().weight;
        }
        g.clauses.push_back(served);
    }
    g.top = sum + 1;
    return g;
}

TEST(Differential, FamiliesAgreeWithExhaustiveEnumeration) {
    std::mt19937_64 rng(36);
    std::FILE* sink = std::fopen("/dev/null", "w");
    ASSERT_NE(sink, nullptr);
    keystone::Output out(sink, false);
    keystone::StopControl stop;
    std::vector<keystone::OllOptions> settings(6);
    settings[1].stratify = false;
    for (size_t s = 2; s < settings.size(); ++s) {
        settings[s].first_slice_conflicts = 1;
        settings[s].local_search_after_work = 0;
        settings[s].disjoint_conflicts_per_call = 0;
    }
    // Slices all the same, but local search that takes a step or two and
    // no improver, from a random solution: the linear search alone
    // improves on the first models beside the cores.
    settings[3].least_try_steps = 1;
    settings[3].local_search_share = 0;
    settings[3].least_share = 0;
    settings[3].improve_models = false;
    settings[4].improve_models = false;
    // Tiny slices with strata even for evenly spaced weights (sum colouring's).
    settings[5].even_weight_strata = true;
    int failures = 0;
    for (int i = 0; i < 90 && failures < 5; ++i) {
        GenInstance g = i % 3 == 0   ? sum_colouring(rng)
                        : i % 3 == 1 ? facility_location(rng)
                                     : [&rng] {
                                           GenInstance cut =
                                               random_max_cut(rng, int(std::uniform_int_distribution<int>(4, 12)(rng)));
                                           cut.header = Header::wcnf_no_top;
                                           return cut;
                                       }();
        Truth t = brute_force(g, rng);
        keystone::ReadOutcome r = keystone::read_instance_text(g.text());
        ASSERT_TRUE(r.instance) << r.error;
        for (size_t s = 0; s < settings.size(); ++s) {
            const std::string why = solve_and_compare(g, t, *r.instance, settings[s], s == 3 && t.feasible, stop, out);
            if (!why.empty()) {
                ++failures;
                ADD_FAILURE() << "instance " << i << ", setting " << s << ": " << why << "\n" << g.text();
            }
        }
    }
    std::fclose(sink);
}

// --- clasp -----------------------------------------------------------------

GenInstance random_partial(std::mt19937_64& rng) {
    auto pick = [&rng](long long lo, long long hi) { return std::uniform_int_distribution<long long>(lo, hi)(rng); };
    if (pick(0, 4) == 0) {
        GenInstance cut = random_max_cut(rng, int(pick(15, 30)));
        cut.header = Header::wcnf_top;
        long long sum = 0;
        for (const GenClause& c : cut.clauses) sum += c.weight;
        cut.top = sum + 1;
        return cut;
    }
    GenInstance g;
    g.header = Header::wcnf_top;
    g.n = int(pick(0, 2) == 0 ? pick(60, 250) : pick(10, 60));
    // Hard part: random 3-clauses, from sparse to past the satisfiability
    // threshold on small instances, so that some have no solution.
    // Larger ones stay well below it and get fewer soft clauses, which
    // keeps them easy for both solvers.
    double ratio = g.n <= 40 ? double(pick(5, 60)) / 10.0 : double(pick(5, 25)) / 10.0;
    int hard = int(ratio * g.n);
    for (int i = 0; i < hard; ++i) {
        GenClause c;
        c.hard = true;
        for (int j = 0; j < 3; ++j) {
            int v = int(pick(1, g.n));
            c.lits.push_back(pick(0, 1) ? v : -v);
        }
        g.clauses.push_back(c);
    }
    int soft = int(g.n <= 60 ? pick(g.n / 4 + 1, g.n) : pick(g.n / 4, g.n / 2 + 10));
    bool unit_weights = pick(0, 3) == 0;
    long long max_weight = pick(0, 1) ? 10 : 1000;
    long long sum = 0;
    for (int i = 0; i < soft; ++i) {
        GenClause c;
        c.weight = unit_weights ? 1 : pick(1, max_weight);
        sum += c.weight;
        int len = int(pick(1, 3));
        for (int j = 0; j < len; ++j) {
            int v = int(pick(1, g.n));
            c.lits.push_back(pick(0, 1) ? v : -v);
        }
        g.clauses.push_back(c);
    }
    std::shuffle(g.clauses.begin(), g.clauses.end(), rng);
    g.top = sum + 1;  // clasp takes weights >= top as hard: soft weights stay below
    return g;
}

struct ClaspAnswer {
    bool known = false;
    bool feasible = false;
    long long optimum = 0;
};

ClaspAnswer run_clasp(const std::string& clasp, const std::string& path) {
    run_result r = run_program(clasp, {"--time-limit=5", path});
    ClaspAnswer a;
    Answer parsed = parse_answer(r.out);
    if (parsed.s_line == "UNSATISFIABLE") {
        a.known = true;
    } else if (parsed.s_line == "OPTIMUM FOUND") {
        a.known = true;
        a.feasible = true;
        a.optimum = parsed.o_lines.empty() ? 0 : parsed.o_lines.back();
    }
    return a;
}

TEST(Differential, AgreesWithClaspOnWeightedPartialInstances) {
    std::string clasp = KEYSTONE_CLASP;
    if (clasp.empty() || access(clasp.c_str(), X_OK) != 0) GTEST_SKIP() << "clasp not found";
#ifdef KEYSTONE_SANITIZED
    int instances = 60;
#else
    int instances = 300;
#endif
    if (const char* env = std::getenv("KEYSTONE_CLASP_CASES")) instances = std::atoi(env);
    std::mt19937_64 rng(7177);
    temp_dir dir;
    int failures = 0, compared = 0, infeasible = 0;
    for (int i = 0; i < instances && failures < 5; ++i) {
        GenInstance g = random_partial(rng);
        std::string inst = dir.write("c" + std::to_string(i) + ".wcnf", g.text());
        ClaspAnswer truth = run_clasp(clasp, inst);
        if (!truth.known) continue;  // clasp gave up: nothing to compare
        ++compared;
        infeasible += !truth.feasible;
        run_result r = run_program(keystone_test::keystone_path(), {"-q", "-t", "60", inst});
        std::string why = check_answer(g, r, truth.feasible, truth.optimum);
        if (!why.empty()) {
            ++failures;
            ADD_FAILURE() << "instance " << i << ": " << why << "\n" << g.text() << "--- output:\n" << r.out;
        }
    }
    // The set must exercise both answers and compare nearly every instance.
    EXPECT_GE(compared, instances * 9 / 10);
    EXPECT_GT(infeasible, 0);
    EXPECT_LT(infeasible, compared);
}

}  // namespace
