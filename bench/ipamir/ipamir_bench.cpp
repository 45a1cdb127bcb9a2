// Incremental workloads through the IPAMIR interface, each run twice: on
// one solver object for the whole sequence of calls (incremental), and on
// a fresh solver for every solve, told the whole instance again (from
// scratch). Both runs must give the same return codes and objectives; the
// program prints the time of each and the ratio.
//
//   ipamir_bench [--scale S] [--seed N] [--seeds K] [--only NAME] [--trace]
// (--seeds: K instances of each workload, from seed N on, with their
// total times and the geometric mean of their ratios; --trace: the time
// of each solve on standard error)
//
// The workloads, on generated instances (a planted assignment satisfies
// every hard clause, so the instances stay feasible):
//   enumerate  the next-best solution, many times: solve, then block the
//              solution with a hard clause (as the track's applications do)
//   harden     for each of many soft literals, the optimum when it is
//              hardened by an assumption (its negation assumed)
//   biobjective  the weighted sums of two objectives for a sweep of
//              weights: every weight declared again before each solve
//   grow       a thousand solves on one object while hard clauses are added
//   activate   removable groups of hard clauses behind activation literals
//              (the interface's way to take clauses out): each solve
//              assumes a different choice of groups switched on
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "keystone/ipamir.h"

namespace {

bool trace = false;

// What the application has told the solver: replayed into a fresh solver
// for every solve of the from-scratch run.
struct Told {
    std::vector<std::vector<int>> hard;
    std::map<int, std::uint64_t> weights;
};

// One run of a workload, through either kind of solver. The workload calls
// add_hard, set_weight and solve; solve returns the code and records it.
class Run {
public:
    explicit Run(bool incremental) : incremental_(incremental) {
        if (incremental_) solver_ = ipamir_init();
    }
    ~Run() {
        if (solver_ != nullptr) ipamir_release(solver_);
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    void add_hard(const std::vector<int>& clause) {
        told_.hard.push_back(clause);
        if (!incremental_) return;
        for (int lit : clause) ipamir_add_hard(solver_, lit);
        ipamir_add_hard(solver_, 0);
    }
    void set_weight(int lit, std::uint64_t weight) {
        told_.weights[lit] = weight;
        if (incremental_) ipamir_add_soft_lit(solver_, lit, weight);
    }
    // Solves under the assumptions; returns the code, and the solution's
    // values for variables 1..n in values (when there is one).
    int solve(const std::vector<int>& assumptions, int n, std::vector<int>* values = nullptr) {
        void* s = solver_;
        if (!incremental_) {
            s = ipamir_init();
            for (const auto& clause : told_.hard) {
                for (int lit : clause) ipamir_add_hard(s, lit);
                ipamir_add_hard(s, 0);
            }
            for (const auto& [lit, weight] : told_.weights) ipamir_add_soft_lit(s, lit, weight);
        }
        for (int lit : assumptions) ipamir_assume(s, lit);
        const auto start = std::chrono::steady_clock::now();
        const int code = ipamir_solve(s);
        if (trace) {
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            std::fprintf(stderr, "%s solve %zu: code %d, %.2f ms\n", incremental_ ? "incremental" : "scratch",
                         answers_.size() + 1, code, ms);
        }
        std::uint64_t objective = 0;
        if (code == 10 || code == 30) {
            objective = ipamir_val_obj(s);
            if (values != nullptr) {
                values->assign(n + 1, 0);
                for (int v = 1; v <= n; ++v) (*values)[v] = ipamir_val_lit(s, v);
            }
        }
        answers_.push_back({code, objective});
        if (!incremental_) ipamir_release(s);
        return code;
    }
    const std::vector<std::pair<int, std::uint64_t>>& answers() const { return answers_; }

private:
    bool incremental_;
    void* solver_ = nullptr;
    Told told_;
    std::vector<std::pair<int, std::uint64_t>> answers_;
};

// A random instance with a planted solution: n variables, m hard clauses of
// three literals each satisfied by the planted assignment, and every
// variable costing a weight when true.
struct Planted {
    int n;
    std::vector<bool> value;  // value[v], v = 1..n
    std::mt19937 rng;

    Planted(int n_vars, unsigned seed) : n(n_vars), value(n_vars + 1), rng(seed) {
        for (int v = 1; v <= n; ++v) value[v] = rng() % 2 == 0;
    }
    int literal() {
        const int v = 1 + static_cast<int>(rng() % static_cast<unsigned>(n));
        return rng() % 2 ? v : -v;
    }
    std::vector<int> clause(int size) {
        for (;;) {
            std::vector<int> c;
            bool satisfied = false;
            for (int k = 0; k < size; ++k) {
                const int lit = literal();
                c.push_back(lit);
                satisfied = satisfied || (lit > 0) == value[lit > 0 ? lit : -lit];
            }
            if (satisfied) return c;
        }
    }
    void fill(Run& run, int m) {
        for (int i = 0; i < m; ++i) run.add_hard(clause(3));
    }
};

// A variable count scaled, at least 10.
int scaled(int base, double scale) { return std::max(10, static_cast<int>(base * scale + 0.5)); }

void enumerate(Run& run, double scale, unsigned seed) {
    Planted inst(scaled(60, scale), seed);
    inst.fill(run, 4 * inst.n);
    for (int v = 1; v <= inst.n; ++v) run.set_weight(v, 1 + inst.rng() % 9);
    std::vector<int> values;
    for (int k = 0; k < 100; ++k) {
        const int code = run.solve({}, inst.n, &values);
        if (code != 30 && code != 10) break;
        std::vector<int> block;
        for (int v = 1; v <= inst.n; ++v) block.push_back(-values[v]);
        run.add_hard(block);
    }
}

void harden(Run& run, double scale, unsigned seed) {
    Planted inst(scaled(80, scale), seed);
    inst.fill(run, 4 * inst.n);
    for (int v = 1; v <= inst.n; ++v) run.set_weight(v, 1 + inst.rng() % 9);
    run.solve({}, inst.n);
    for (int v = 1; v <= inst.n; ++v) {
        run.solve({-v}, inst.n);  // variable v may not pay
        run.solve({v}, inst.n);   // variable v must pay
    }
}

void biobjective(Run& run, double scale, unsigned seed) {
    Planted inst(scaled(80, scale), seed);
    inst.fill(run, 4 * inst.n);
    std::vector<std::uint64_t> a(inst.n + 1), b(inst.n + 1);
    for (int v = 1; v <= inst.n; ++v) {
        a[v] = 1 + inst.rng() % 9;
        b[v] = 1 + inst.rng() % 9;
    }
    // Objective A is paid by true variables, B by false ones.
    for (int step = 0; step <= 40; ++step) {
        const std::uint64_t wa = static_cast<std::uint64_t>(step), wb = static_cast<std::uint64_t>(40 - step);
        for (int v = 1; v <= inst.n; ++v) {
            run.set_weight(v, wa * a[v]);
            run.set_weight(-v, wb * b[v]);
        }
        run.solve({}, inst.n);
    }
}

void activate(Run& run, double scale, unsigned seed) {
    Planted inst(scaled(80, scale), seed);
    inst.fill(run, 4 * inst.n);
    for (int v = 1; v <= inst.n; ++v) run.set_weight(v, 1 + inst.rng() % 9);
    // Eight groups of removable hard clauses, each behind an activation
    // literal, which each solve assumes true or false.
    const int groups = 8;
    std::vector<int> act(groups);
    for (int g = 0; g < groups; ++g) {
        act[g] = inst.n + 1 + g;
        for (int i = 0; i < inst.n / 2; ++i) {
            std::vector<int> c = inst.clause(3);
            c.push_back(-act[g]);
            run.add_hard(c);
        }
    }
    for (int k = 0; k < 100; ++k) {
        std::vector<int> assumptions;
        for (int g = 0; g < groups; ++g) assumptions.push_back(inst.rng() % 4 != 0 ? act[g] : -act[g]);
        run.solve(assumptions, inst.n);
    }
}

void grow(Run& run, double scale, unsigned seed) {
    Planted inst(scaled(50, scale), seed);
    inst.fill(run, 2 * inst.n);
    for (int v = 1; v <= inst.n; ++v) run.set_weight(v, 1 + inst.rng() % 9);
    for (int k = 0; k < 1000; ++k) {
        run.add_hard(inst.clause(3));
        run.solve({}, inst.n);
    }
}

struct Workload {
    const char* name;
    void (*run)(Run&, double, unsigned);
};

const Workload workloads[] = {
    {"enumerate", enumerate}, {"harden", harden}, {"biobjective", biobjective}, {"grow", grow}, {"activate", activate},
};

double seconds_of(const Workload& w, Run& run, double scale, unsigned seed) {
    const auto start = std::chrono::steady_clock::now();
    w.run(run, scale, seed);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    double scale = 1;
    unsigned seed = 1, seeds = 1;
    const char* only = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc) {
            scale = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--seeds") == 0 && i + 1 < argc) {
            seeds = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else if (std::strcmp(argv[i], "--trace") == 0) {
            trace = true;
        } else {
            std::fprintf(stderr, "usage: %s [--scale S] [--seed N] [--seeds K] [--only NAME] [--trace]\n", argv[0]);
            return 2;
        }
    }
    if (!(scale > 0)) scale = 1;
    if (seeds < 1 || seeds > 1000) seeds = 1;
    if (seeds == 1)
        std::printf("%s, scale %g, seed %u\n", ipamir_signature(), scale, seed);
    else
        std::printf("%s, scale %g, seeds %u to %u\n", ipamir_signature(), scale, seed, seed + seeds - 1);
    std::printf("| workload | solves | incremental (s) | from scratch (s) | ratio |%s\n|---|---:|---:|---:|---:|%s\n",
                seeds > 1 ? " geometric mean of the seeds' ratios (range) |" : "", seeds > 1 ? "---:|" : "");
    int wrong = 0;
    for (const Workload& w : workloads) {
        if (only != nullptr && std::strcmp(only, w.name) != 0) continue;
        // Each seed is another instance of the workload; the ratio of the
        // totals weighs the slow ones, the geometric mean each alike.
        double t_inc = 0, t_scratch = 0, log_sum = 0, least = 0, most = 0;
        size_t solves = 0;
        std::vector<unsigned> different;
        for (unsigned k = 0; k < seeds; ++k) {
            Run incremental(true), scratch(false);
            const double inc = seconds_of(w, incremental, scale, seed + k);
            const double scr = seconds_of(w, scratch, scale, seed + k);
            if (incremental.answers() != scratch.answers()) different.push_back(seed + k);
            t_inc += inc;
            t_scratch += scr;
            solves += incremental.answers().size();
            const double ratio = scr / std::max(inc, 1e-9);
            log_sum += std::log(ratio);
            least = k == 0 ? ratio : std::min(least, ratio);
            most = k == 0 ? ratio : std::max(most, ratio);
        }
        std::printf("| %s | %zu | %.3f | %.3f | %.1fx |", w.name, solves, t_inc, t_scratch, t_scratch / t_inc);
        if (seeds > 1) std::printf(" %.1fx (%.1f-%.1fx) |", std::exp(log_sum / seeds), least, most);
        for (unsigned s : different) std::printf(" DIFFERENT ANSWERS (seed %u)", s);
        std::printf("\n");
        std::fflush(stdout);
        if (!different.empty()) ++wrong;
    }
    return wrong == 0 ? 0 : 1;
}
