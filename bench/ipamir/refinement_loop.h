// What the refinement-loop benchmarks share: a solver of the loop, the
// loop itself (solve, check, add the refutation, solve again), the peer
// solving each round from a WCNF file, and the table of rounds and times
// with their geometric means.
#ifndef BENCH_REFINEMENT_LOOP_H
#define BENCH_REFINEMENT_LOOP_H

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace refinement {

using Clause = std::vector<int>;

inline bool trace = false;  // each round's cost and time on standard error

inline double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A solver of the loop: takes the clauses the loop adds and answers each
// round with an optimal model (values[v] for v = 1 up to the largest
// variable named) and its cost.
class LoopSolver {
public:
    virtual ~LoopSolver() = default;
    virtual void add_hard(const Clause& clause) = 0;
    // false when no optimum came back (infeasible, error, stopped).
    virtual bool solve(std::vector<char>& values, std::int64_t& cost) = 0;
};

struct LoopResult {
    int rounds = 0;
    double seconds = 0;  // solving only
    bool finished = false;
    std::int64_t cost = -1;
};

// App::refute(values) gives the clauses that block a failing candidate,
// none when it passes.
template <class App>
LoopResult run_loop(App& app, LoopSolver& solver, int max_rounds, double limit) {
    LoopResult res;
    std::vector<char> values;
    while (res.rounds < max_rounds && res.seconds < limit) {
        double t = now();
        std::int64_t cost = 0;
        bool ok = solver.solve(values, cost);
        res.seconds += now() - t;
        ++res.rounds;
        if (!ok) return res;
        res.cost = cost;
        if (trace) std::fprintf(stderr, "round %d: cost %lld, %.4f s\n", res.rounds, (long long)cost, now() - t);
        std::vector<Clause> refutation = app.refute(values);
        if (refutation.empty()) {
            res.finished = true;
            return res;
        }
        for (const Clause& c : refutation) solver.add_hard(c);
    }
    return res;
}

// The peer, from a file in the 2022 format per round. Soft holds pairs of
// a literal and the weight a solution pays when the literal holds.
template <class Soft>
class Peer final : public LoopSolver {
public:
    Peer(int num_vars, std::vector<Clause> hard, Soft soft, std::string binary, double limit)
        : num_vars_(num_vars),
          hard_(std::move(hard)),
          soft_(std::move(soft)),
          binary_(std::move(binary)),
          limit_(limit) {
        char name[] = "/tmp/refinement_loop_XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        file_ = name;
    }
    ~Peer() override { std::remove(file_.c_str()); }
    void add_hard(const Clause& clause) override {
        hard_.push_back(clause);
        for (int lit : clause) num_vars_ = std::max(num_vars_, std::abs(lit));
    }
    bool solve(std::vector<char>& values, std::int64_t& cost) override {
        if (!write_instance()) return false;
        std::string cmd = binary_ + " " + file_ + " -m -a -v0 -cpu-lim=" + std::to_string(int(limit_) + 1);
        std::FILE* out = popen(cmd.c_str(), "r");
        if (!out) return false;
        values.assign(size_t(num_vars_) + 1, 0);
        bool optimum = false, have_values = false;
        char* line = nullptr;
        size_t cap = 0;
        while (getline(&line, &cap, out) > 0) {
            if (std::strncmp(line, "s OPTIMUM FOUND", 15) == 0) optimum = true;
            if (line[0] != 'v') continue;
            have_values = true;
            for (char* q = line + 1;;) {
                char* end = nullptr;
                long lit = std::strtol(q, &end, 10);
                if (end == q) break;
                q = end;
                long v = std::labs(lit);
                if (v >= 1 && v <= num_vars_) values[size_t(v)] = lit > 0;
            }
        }
        std::free(line);
        pclose(out);
        if (!optimum || !have_values) return false;
        cost = 0;
        for (const auto& [lit, w] : soft_)
            if ((values[size_t(std::abs(lit))] != 0) == (lit > 0)) cost += std::int64_t(w);
        return true;
    }

private:
    bool write_instance() const {
        std::FILE* f = std::fopen(file_.c_str(), "w");
        if (!f) return false;
        for (const Clause& c : hard_) {
            std::fputs("h", f);
            for (int lit : c) std::fprintf(f, " %d", lit);
            std::fputs(" 0\n", f);
        }
        for (const auto& [lit, w] : soft_) std::fprintf(f, "%lld %d 0\n", (long long)w, -lit);
        return std::fclose(f) == 0;
    }

    int num_vars_;
    std::vector<Clause> hard_;
    Soft soft_;
    std::string binary_;
    double limit_;
    std::string file_;
};

// Rows of rounds and solving times for three solvers of each loop, and
// their geometric means; a solver that does not run shows "-".
class Table {
public:
    static constexpr int kinds = 3;
    Table(const char* const (&names)[kinds], const bool (&ran)[kinds]) {
        for (int k = 0; k < kinds; ++k) {
            names_[k] = names[k];
            ran_[k] = ran[k];
        }
        std::printf("%-22s %16s %16s %16s\n", "loop", names_[0], names_[1], names_[2]);
        std::printf("%-22s %16s %16s %16s\n", "", "rounds  s", "rounds  s", "rounds  s");
    }
    bool ran(int k) const { return ran_[k]; }

    void row(const std::string& name, const LoopResult (&res)[kinds]) {
        std::printf("%-22s", name.c_str());
        for (int k = 0; k < kinds; ++k) {
            if (!ran_[k]) {
                std::printf(" %16s", "-");
                continue;
            }
            std::printf(" %5d%s %8.3f", res[k].rounds, res[k].finished ? " " : "+", res[k].seconds);
            log_rounds_[k] += std::log(double(res[k].rounds));
            log_time_[k] += std::log(std::max(res[k].seconds, 1e-4));
            if (!res[k].finished) ++unfinished_[k];
        }
        // The loops end at optima of one cost, whatever the solver.
        for (int k = 1; k < kinds; ++k)
            if (ran_[k] && res[k].finished && res[0].finished && res[k].cost != res[0].cost)
                std::printf("  COST MISMATCH %lld vs %lld", (long long)res[0].cost, (long long)res[k].cost);
        std::printf("  cost %lld\n", (long long)res[0].cost);
        std::fflush(stdout);
        ++loops_;
    }

    void summary() const {
        if (loops_ == 0) return;
        std::printf("geometric mean over %d loops:", loops_);
        for (int k = 0; k < kinds; ++k)
            if (ran_[k])
                std::printf("  %s %.2f rounds %.4f s (%d unfinished)", names_[k], std::exp(log_rounds_[k] / loops_),
                            std::exp(log_time_[k] / loops_), unfinished_[k]);
        std::printf("\n");
    }

private:
    const char* names_[kinds];
    bool ran_[kinds];
    double log_rounds_[kinds] = {0, 0, 0}, log_time_[kinds] = {0, 0, 0};
    int loops_ = 0, unfinished_[kinds] = {0, 0, 0};
};

}  // namespace refinement

#endif
