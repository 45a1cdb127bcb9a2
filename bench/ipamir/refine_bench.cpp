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

namespace {

bool trace = false;
double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

using Clause = std::vector<int>;

// The abstraction as the application tells it: hard clauses and soft
// literals (a solution that sets the literal true pays its weight).
struct Problem {
    int num_vars = 0;
    std::vector<Clause> hard;
    std::map<int, std::uint64_t> soft;
};

// A solver of the loop: takes the clauses the loop adds and answers each
// round with an optimal model (values[v] for v = 1..num_vars) and its cost.
class LoopSolver {
public:
    virtual ~LoopSolver() = default;
    virtual void add_hard(const Clause& clause) = 0;
    // false when no optimum came back (infeasible, error, stopped).
    virtual bool solve(std::vector<char>& values, std::uint64_t& cost) = 0;
};

void tell(void* s, const Problem& p) {
    for (const Clause& c : p.hard) {
        for (int lit : c) ipamir_add_hard(s, lit);
        ipamir_add_hard(s, 0);
    }
    for (const auto& [lit, w] : p.soft) ipamir_add_soft_lit(s, lit, w);
}

bool read_solution(void* s, int n, std::vector<char>& values, std::uint64_t& cost) {
    values.assign(size_t(n) + 1, 0);
    for (int v = 1; v <= n; ++v) values[size_t(v)] = ipamir_val_lit(s, v) > 0;
    cost = ipamir_val_obj(s);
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
    bool solve(std::vector<char>& values, std::uint64_t& cost) override {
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
    bool solve(std::vector<char>& values, std::uint64_t& cost) override {
        void* s = ipamir_init();
        tell(s, p_);
        bool ok = ipamir_solve(s) == 30 && read_solution(s, p_.num_vars, values, cost);
        ipamir_release(s);
        return ok;
    }

private:
    Problem p_;
};

// The peer, from a file in the 2022 format per round.
class Peer final : public LoopSolver {
public:
    Peer(const Problem& p, std::string binary, double limit) : p_(p), binary_(std::move(binary)), limit_(limit) {
        char name[] = "/tmp/refine_bench_XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        file_ = name;
    }
    ~Peer() override { std::remove(file_.c_str()); }
    void add_hard(const Clause& clause) override { p_.hard.push_back(clause); }
    bool solve(std::vector<char>& values, std::uint64_t& cost) override {
        {
            std::FILE* f = std::fopen(file_.c_str(), "w");
            if (!f) return false;
            std::fprintf(f, "c refine_bench\n");
            for (const Clause& c : p_.hard) {
                std::fputs("h", f);
                for (int lit : c) std::fprintf(f, " %d", lit);
                std::fputs(" 0\n", f);
            }
            for (const auto& [lit, w] : p_.soft)
                std::fprintf(f, "%llu %d 0\n", (unsigned long long)w, -lit);  // pays w when lit holds
            std::fclose(f);
        }
        std::string cmd = binary_ + " " + file_ + " -m -a -v0 -cpu-lim=" + std::to_string(int(limit_) + 1);
        std::FILE* out = popen(cmd.c_str(), "r");
        if (!out) return false;
        values.assign(size_t(p_.num_vars) + 1, 0);
        bool optimum = false, have_values = false;
        char* line = nullptr;
        size_t cap = 0;
        while (getline(&line, &cap, out) > 0) {
            if (std::strncmp(line, "s OPTIMUM FOUND", 15) == 0) optimum = true;
            if (line[0] == 'v') {
                have_values = true;
                char* p = line + 1;
                for (;;) {
                    char* end = nullptr;
                    long lit = std::strtol(p, &end, 10);
                    if (end == p) break;
                    p = end;
                    long v = std::labs(lit);
                    if (v >= 1 && v <= p_.num_vars) values[size_t(v)] = lit > 0;
                }
            }
        }
        std::free(line);
        pclose(out);
        if (!optimum || !have_values) return false;
        cost = 0;
        for (const auto& [lit, w] : p_.soft) {
            bool holds = (values[size_t(std::abs(lit))] != 0) == (lit > 0);
            if (holds) cost += w;
        }
        return true;
    }

private:
    Problem p_;
    std::string binary_;
    double limit_;
    std::string file_;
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

struct LoopResult {
    int rounds = 0;
    double seconds = 0;  // solving only
    bool finished = false;
    std::uint64_t cost = 0;
};

LoopResult run_loop(Application& app, LoopSolver& solver, int max_rounds, double limit) {
    LoopResult res;
    std::vector<char> values;
    while (res.rounds < max_rounds && res.seconds < limit) {
        double t = now();
        std::uint64_t cost = 0;
        bool ok = solver.solve(values, cost);
        res.seconds += now() - t;
        ++res.rounds;
        if (!ok) return res;
        res.cost = cost;
        if (trace)
            std::fprintf(stderr, "round %d: cost %llu, %.4f s\n", res.rounds, (unsigned long long)cost, now() - t);
        std::vector<Clause> refutation = app.refute(values);
        if (refutation.empty()) {
            res.finished = true;
            return res;
        }
        for (const Clause& c : refutation) solver.add_hard(c);
    }
    return res;
}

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
            trace = true;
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
    std::printf("%-22s %16s %16s %16s\n", "loop", "incremental", "fresh", "uwrmaxsat");
    std::printf("%-22s %16s %16s %16s\n", "", "rounds  s", "rounds  s", "rounds  s");
    const int kinds = 3;
    double log_rounds[kinds] = {0, 0, 0}, log_time[kinds] = {0, 0, 0};
    int loops = 0, unfinished[kinds] = {0, 0, 0};
    for (const Case& c : cases) {
        if (!only.empty() && c.family != only) continue;
        LoopResult res[kinds];
        bool ran[kinds] = {true, true, use_peer};
        for (int k = 0; k < kinds; ++k) {
            if (!ran[k]) continue;
            std::unique_ptr<Application> app = c.make();
            std::unique_ptr<LoopSolver> solver;
            if (k == 0) solver = std::make_unique<Incremental>(app->abstraction());
            if (k == 1) solver = std::make_unique<Fresh>(app->abstraction());
            if (k == 2) solver = std::make_unique<Peer>(app->abstraction(), peer, limit);
            res[k] = run_loop(*app, *solver, max_rounds, limit);
        }
        std::printf("%-22s", c.name.c_str());
        for (int k = 0; k < kinds; ++k) {
            if (!ran[k]) {
                std::printf(" %16s", "-");
                continue;
            }
            std::printf(" %5d%s %8.3f", res[k].rounds, res[k].finished ? " " : "+", res[k].seconds);
            log_rounds[k] += std::log(double(res[k].rounds));
            log_time[k] += std::log(std::max(res[k].seconds, 1e-4));
            if (!res[k].finished) ++unfinished[k];
        }
        // The loops end at optima of one cost, whatever the solver.
        for (int k = 1; k < kinds; ++k)
            if (ran[k] && res[k].finished && res[0].finished && res[k].cost != res[0].cost)
                std::printf("  COST MISMATCH %llu vs %llu", (unsigned long long)res[0].cost,
                            (unsigned long long)res[k].cost);
        std::printf("  cost %llu\n", (unsigned long long)res[0].cost);
        std::fflush(stdout);
        ++loops;
    }
    if (loops == 0) return 0;
    std::printf("geometric mean over %d loops:", loops);
    const char* names[kinds] = {"incremental", "fresh", "uwrmaxsat"};
    for (int k = 0; k < kinds; ++k) {
        if (k == 2 && !use_peer) continue;
        std::printf("  %s %.2f rounds %.4f s (%d unfinished)", names[k], std::exp(log_rounds[k] / loops),
                    std::exp(log_time[k] / loops), unfinished[k]);
    }
    std::printf("\n");
    return 0;
}
