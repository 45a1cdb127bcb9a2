// Refinement loops through the IPAMIR interface: solve an abstraction,
// check the optimal model with a checker that knows more than the
// abstraction, and while the check fails add a hard clause that blocks the
// candidate, then solve again. The loop ends with the first optimum that
// passes, so its number of rounds depends on which optimum the solver
// returns. Each loop runs on three solvers:
//   incremental  one keystone IPAMIR object for the whole loop
//   fresh        a new keystone IPAMIR object for every round
//   uwrmaxsat    ../shared/peers/bin/uwrmaxsat on a WCNF file per round
//                (skipped when absent; --peer PATH names another place)
// and the program prints rounds and solving time (the checker's time left
// out) per loop, with geometric means over the loops.
//
//   refine_bench [--seeds K] [--seed N] [--only FAMILY] [--rounds R]
//                [--limit SECONDS] [--peer PATH] [--no-peer] [--trace]
// (--only: one family; --rounds, --limit: a loop stops after R rounds or
// SECONDS of solving, 300 and 30 by default, and counts as unfinished;
// --trace: each round's cost and time on standard error)
//
// The families, on generated instances:
//   withheld  a weighted partial instance (random 3-clauses, soft unit
//             literals) of which some hard clauses are withheld; the
//             checker knows them, and a candidate that falsifies one is
//             blocked on the variables of every withheld clause
//   exclude   the same, with withheld clauses that forbid two variables
//             to hold together, over variables the kept clauses leave
//             mostly free: what an optimum sets true unasked decides
//   enforce   strict extension enforcement in an argumentation framework
//             (random attacks): change as few attacks as possible so that
//             a target set of arguments is a preferred extension. The
//             abstraction asks for a complete extension; the checker seeks
//             an admissible proper superset S of the target (a SAT
//             question) and adds the clauses that make S fail to be
//             admissible (with new variables: the attacks on S it leaves
//             unanswered).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <map>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "keystone/ipamir.h"
#include "refinement_loop.h"

namespace {

using refinement::Clause;
using refinement::LoopResult;
using refinement::LoopSolver;
using refinement::now;

// The abstraction as the application tells it: hard clauses and soft
// literals (a solution that sets the literal true pays its weight).
struct Problem {
    int num_vars = 0;
    std::vector<Clause> hard;
    std::map<int, std::uint64_t> soft;
};

void tell(void* s, const Problem& p) {
    for (const Clause& c : p.hard) {
        for (int lit : c) ipamir_add_hard(s, lit);
        ipamir_add_hard(s, 0);
    }
    for (const auto& [lit, w] : p.soft) ipamir_add_soft_lit(s, lit, w);
}

bool read_solution(void* s, int n, std::vector<char>& values, std::int64_t& cost) {
    values.assign(size_t(n) + 1, 0);
    for (int v = 1; v <= n; ++v) values[size_t(v)] = ipamir_val_lit(s, v) > 0;
    cost = std::int64_t(ipamir_val_obj(s));
    return true;
}

class Incremental final : public LoopSolver {
public:
    explicit Incremental(const Problem& p) : n_(p.num_vars), s_(ipamir_init()) { tell(s_, p); }
    ~Incremental() override { ipamir_release(s_); }
    void add_hard(const Clause& clause) override {
        for (int lit : clause) ipamir_add_hard(s_, lit);
        ipamir_add_hard(s_, 0);
    }
    bool solve(std::vector<char>& values, std::int64_t& cost) override {
        if (ipamir_solve(s_) != 30) return false;
        return read_solution(s_, n_, values, cost);
    }

private:
    int n_;
    void* s_;
};

class Fresh final : public LoopSolver {
public:
    explicit Fresh(const Problem& p) : p_(p) {}
    void add_hard(const Clause& clause) override { p_.hard.push_back(clause); }
    bool solve(std::vector<char>& values, std::int64_t& cost) override {
        void* s = ipamir_init();
        tell(s, p_);
        bool ok = ipamir_solve(s) == 30 && read_solution(s, p_.num_vars, values, cost);
        ipamir_release(s);
        return ok;
    }

private:
    Problem p_;
};

// A loop's application: its abstraction, and a checker that answers a
// failing candidate with the clause that blocks it (empty: it passes).
class Application {
public:
    virtual ~Application() = default;
    virtual const Problem& abstraction() const = 0;
    // The hard clauses that refute the candidate (none: it passes); they
    // may name variables above every one named so far.
    virtual std::vector<Clause> refute(const std::vector<char>& values) = 0;
};

bool holds(const std::vector<char>& values, int lit) { return (values[size_t(std::abs(lit))] != 0) == (lit > 0); }

// A clause that blocks the candidate's values on vars.
Clause block(const std::vector<char>& values, const std::vector<int>& vars) {
    Clause c;
    for (int v : vars) c.push_back(values[size_t(v)] ? -v : v);
    return c;
}

class Withheld final : public Application {
public:
    // exclusions: the withheld clauses are binary and negative (two
    // variables that must not both hold), over variables the clauses the
    // abstraction keeps leave mostly free.
    Withheld(unsigned seed, int n, double ratio, int withheld, int softs, bool exclusions = false) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> var(1, n);
        std::vector<char> planted(size_t(n) + 1);
        for (int v = 1; v <= n; ++v) planted[size_t(v)] = char(rng() & 1);
        auto planted_clause = [&] {
            for (;;) {
                Clause c;
                while (c.size() < 3) {
                    int v = var(rng);
                    if (std::any_of(c.begin(), c.end(), [v](int l) { return std::abs(l) == v; })) continue;
                    c.push_back((rng() & 1) ? v : -v);
                }
                if (std::any_of(c.begin(), c.end(), [&](int l) { return holds(planted, l); })) return c;
            }
        };
        p_.num_vars = n;
        const int clauses = int(ratio * n);
        for (int i = 0; i < clauses; ++i) p_.hard.push_back(planted_clause());
        for (int i = 0; i < withheld; ++i) {
            if (!exclusions) {
                withheld_.push_back(planted_clause());
                continue;
            }
            for (;;) {
                int a = var(rng), b = var(rng);
                if (a != b && !(planted[size_t(a)] && planted[size_t(b)])) {
                    withheld_.push_back({-a, -b});
                    break;
                }
            }
        }
        std::vector<int> order(static_cast<size_t>(n));
        for (int v = 1; v <= n; ++v) order[size_t(v - 1)] = v;
        std::shuffle(order.begin(), order.end(), rng);
        std::uniform_int_distribution<int> weight(1, 5);
        for (int i = 0; i < softs && i < n; ++i) {
            int v = order[size_t(i)];
            p_.soft[(rng() & 1) ? v : -v] = std::uint64_t(weight(rng));
        }
        std::vector<char> seen(size_t(n) + 1, 0);
        for (const Clause& c : withheld_)
            for (int lit : c)
                if (!seen[size_t(std::abs(lit))]++) relevant_.push_back(std::abs(lit));
        std::sort(relevant_.begin(), relevant_.end());
    }
    const Problem& abstraction() const override { return p_; }
    std::vector<Clause> refute(const std::vector<char>& values) override {
        for (const Clause& c : withheld_)
            if (std::none_of(c.begin(), c.end(), [&](int l) { return holds(values, l); }))
                return {block(values, relevant_)};
        return {};
    }

private:
    Problem p_;
    std::vector<Clause> withheld_;
    std::vector<int> relevant_;
};

class Enforce final : public Application {
public:
    Enforce(unsigned seed, int n, double density, int target) : n_(n) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> coin(0, 1);
        attacked_.assign(size_t(n) * size_t(n), 0);
        for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b)
                if (a != b && coin(rng) < density) attacked_[size_t(a * n + b)] = 1;
        std::vector<int> order(static_cast<size_t>(n));
        for (int a = 0; a < n; ++a) order[size_t(a)] = a;
        std::shuffle(order.begin(), order.end(), rng);
        in_target_.assign(size_t(n), 0);
        for (int i = 0; i < target; ++i) in_target_[size_t(order[size_t(i)])] = 1;
        // Variables: r(a, b) for a != b, then the witnesses d(c, b) of the
        // completeness clauses.
        p_.num_vars = n * n;
        for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b) {
                if (a == b) continue;
                // Changing an attack costs 1 either way.
                p_.soft[attacked_[size_t(a * n + b)] ? -r(a, b) : r(a, b)] = 1;
            }
        for (int a = 0; a < n; ++a) p_.hard.push_back({-r(a, a)});
        for (int a = 0; a < n; ++a) {
            if (!in_target_[size_t(a)]) continue;
            for (int b = 0; b < n; ++b) {
                if (in_target_[size_t(b)] && a != b) p_.hard.push_back({-r(a, b)});  // conflict-free
                if (in_target_[size_t(b)]) continue;
                // The target defends a against b.
                Clause defended{-r(b, a)};
                for (int c = 0; c < n; ++c)
                    if (in_target_[size_t(c)]) defended.push_back(r(c, b));
                p_.hard.push_back(defended);
            }
        }
        // Complete: every argument outside the target has an attacker that
        // the target does not attack (d(c, b) says c is one for b).
        for (int b = 0; b < n; ++b) {
            if (in_target_[size_t(b)]) continue;
            Clause some;
            for (int c = 0; c < n; ++c) {
                if (c == b) continue;
                int d = ++p_.num_vars;
                some.push_back(d);
                p_.hard.push_back({-d, r(c, b)});
                for (int t = 0; t < n; ++t)
                    if (in_target_[size_t(t)] && t != c) p_.hard.push_back({-d, -r(t, c)});
            }
            p_.hard.push_back(some);
        }
        next_var_ = p_.num_vars + 1;
    }
    const Problem& abstraction() const override { return p_; }
    std::vector<Clause> refute(const std::vector<char>& values) override {
        // An admissible set S that strictly contains the target, over the
        // candidate's attacks: s(x) = x + 1.
        void* s = ipamir_init();
        auto add = [s](const Clause& c) {
            for (int lit : c) ipamir_add_hard(s, lit);
            ipamir_add_hard(s, 0);
        };
        auto att = [&](int a, int b) { return a != b && values[size_t(r(a, b))] != 0; };
        Clause more;
        for (int x = 0; x < n_; ++x) {
            if (in_target_[size_t(x)])
                add({x + 1});
            else
                more.push_back(x + 1);
        }
        add(more);
        for (int a = 0; a < n_; ++a)
            for (int b = 0; b < n_; ++b) {
                if (!att(b, a)) continue;
                add({-(a + 1), -(b + 1)});
                Clause defended{-(a + 1)};
                for (int c = 0; c < n_; ++c)
                    if (att(c, b)) defended.push_back(c + 1);
                add(defended);
            }
        std::vector<Clause> refutation;
        if (ipamir_solve(s) == 30) {
            // Every solution must make S fail to be admissible: a conflict
            // inside S, or an attack u(b, a) on S that S does not answer.
            std::vector<char> in(static_cast<size_t>(n_));
            for (int x = 0; x < n_; ++x) in[size_t(x)] = ipamir_val_lit(s, x + 1) > 0;
            Clause fails;
            for (int a = 0; a < n_; ++a)
                for (int b = 0; b < n_; ++b) {
                    if (!in[size_t(a)] || a == b) continue;
                    if (in[size_t(b)]) {
                        fails.push_back(r(b, a));
                        continue;
                    }
                    int u = next_var_++;
                    fails.push_back(u);
                    refutation.push_back({-u, r(b, a)});
                    for (int c = 0; c < n_; ++c)
                        if (in[size_t(c)] && c != b) refutation.push_back({-u, -r(c, b)});
                }
            refutation.push_back(fails);
        }
        ipamir_release(s);
        return refutation;
    }

private:
    int r(int a, int b) const { return a * n_ + b + 1; }
    int n_;
    int next_var_ = 0;  // the first variable no clause names yet
    std::vector<char> attacked_, in_target_;
    Problem p_;
};

struct Case {
    std::string family;
    std::string name;
    std::function<std::unique_ptr<Application>()> make;
};

}  // namespace

int main(int argc, char** argv) {
    int seeds = 3, first_seed = 1, max_rounds = 300;
    double limit = 30;
    std::string only, peer = "../shared/peers/bin/uwrmaxsat";
    bool use_peer = true;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "c error: %s needs a value\n", a.c_str());
                std::exit(1);
            }
            return argv[++i];
        };
        if (a == "--seeds")
            seeds = std::atoi(next());
        else if (a == "--seed")
            first_seed = std::atoi(next());
        else if (a == "--only")
            only = next();
        else if (a == "--rounds")
            max_rounds = std::atoi(next());
        else if (a == "--limit")
            limit = std::atof(next());
        else if (a == "--peer")
            peer = next();
        else if (a == "--no-peer")
            use_peer = false;
        else if (a == "--trace")
            refinement::trace = true;
        else {
            std::fprintf(stderr, "c error: unknown argument %s\n", a.c_str());
            return 1;
        }
    }
    if (use_peer && access(peer.c_str(), X_OK) != 0) {
        std::printf("c %s is absent: the peer's column is skipped\n", peer.c_str());
        use_peer = false;
    }
    std::vector<Case> cases;
    for (int k = 0; k < seeds; ++k) {
        unsigned seed = unsigned(first_seed + k);
        struct W {
            int n, withheld, softs;
        };
        for (W w : {W{150, 10, 60}, W{200, 12, 80}}) {
            std::string name = "withheld n" + std::to_string(w.n) + " s" + std::to_string(seed);
            cases.push_back(
                {"withheld", name, [=] { return std::make_unique<Withheld>(seed, w.n, 3.0, w.withheld, w.softs); }});
        }
        for (W w : {W{150, 3, 60}, W{200, 4, 80}}) {
            std::string name = "exclude n" + std::to_string(w.n) + " s" + std::to_string(seed);
            cases.push_back({"exclude", name,
                             [=] { return std::make_unique<Withheld>(seed, w.n, 1.5, w.withheld, w.softs, true); }});
        }
        struct E {
            int n;
            double density;
            int target;
        };
        for (E e : {E{20, 0.15, 4}, E{40, 0.1, 6}, E{60, 0.08, 8}, E{200, 0.05, 10}}) {
            std::string name = "enforce n" + std::to_string(e.n) + " s" + std::to_string(seed);
            cases.push_back(
                {"enforce", name, [=] { return std::make_unique<Enforce>(seed, e.n, e.density, e.target); }});
        }
    }
    const int kinds = refinement::Table::kinds;
    const char* const names[kinds] = {"incremental", "fresh", "uwrmaxsat"};
    const bool ran[kinds] = {true, true, use_peer};
    refinement::Table table(names, ran);
    for (const Case& c : cases) {
        if (!only.empty() && c.family != only) continue;
        LoopResult res[kinds];
        for (int k = 0; k < kinds; ++k) {
            if (!ran[k]) continue;
            std::unique_ptr<Application> app = c.make();
            const Problem& p = app->abstraction();
            std::unique_ptr<LoopSolver> solver;
            if (k == 0) solver = std::make_unique<Incremental>(p);
            if (k == 1) solver = std::make_unique<Fresh>(p);
            if (k == 2)
                solver = std::make_unique<refinement::Peer<decltype(p.soft)>>(p.num_vars, p.hard, p.soft, peer, limit);
            res[k] = refinement::run_loop(*app, *solver, max_rounds, limit);
        }
        table.row(c.name, res);
    }
    table.summary();
    return 0;
}
