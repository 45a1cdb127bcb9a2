// Extension enforcement as its applications solve it, a refinement loop at
// the scale they meet: given an argumentation framework (arguments, attacks)
// and a target set T, change as few attacks as possible (each attack
// variable keeps its value or pays 1) so that T is exactly a preferred
// extension (strict) or is contained in one (non-strict).
//
// The abstraction is the labelling encoding of the complete semantics: per
// argument in/out/undec, exactly one; p(b, a) = r(b, a) & in(b), q(b, a) =
// r(b, a) & !out(b); out(a) <-> some p(., a); in(a) <-> no q(., a). Strict:
// in(a) exactly for a in T; non-strict: in(a) for a in T (every complete
// extension lies in a preferred one, so the loop ends in one round). The
// checker (strict) asks a SAT solver for an admissible set S that strictly
// contains T in the candidate's framework; while there is one, it adds the
// hard clause that S is not admissible (an attack inside S, or an attack on
// S that S does not answer, with a new variable per such attack) and the
// loop solves again. Rounds are counted until the first optimum passes.
//
// Solvers of a loop: keystone warm (one solver object, variables numbered
// in the order the application first names them, as the IPAMIR layer
// does), keystone fresh (a new object per round), UWrMaxSat from a WCNF
// file per round (../shared/peers/bin/uwrmaxsat; --peer PATH, --no-peer).
//
//   enforce_bench [--seeds K] [--seed N] [--only NAME] [--rounds R]
//                 [--limit SECONDS] [--set OPTION=VALUE]... [--no-fresh]
//                 [--target-share F] [--peer PATH] [--no-peer] [--trace]
// (--set: a keystone search option by name, for both keystone solvers;
// --target-share: targets of F times the arguments instead of 3, 4, 8, 10)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

#include "keystone/keystone.h"
#include "refinement_loop.h"
#include "sat_oracle.h"

namespace {

using refinement::Clause;
using refinement::LoopResult;
using refinement::LoopSolver;
using refinement::now;

struct Problem {
    int num_vars = 0;
    std::vector<Clause> hard;
    std::vector<std::pair<int, std::int64_t>> soft;  // pays the weight when the literal holds
};

using Settings = std::vector<std::pair<std::string, double>>;

// keystone through its C++ API with the IPAMIR layer's numbering.
class Keystone final : public LoopSolver {
public:
    Keystone(const Problem& p, const Settings& settings, bool fresh, double limit)
        : p_(p), settings_(settings), fresh_(fresh), limit_(limit) {
        if (!fresh_) start();
    }
    void add_hard(const Clause& clause) override {
        if (fresh_)
            p_.hard.push_back(clause);
        else
            solver_->add_hard(renumber(clause));
    }
    bool solve(std::vector<char>& values, std::int64_t& cost) override {
        if (fresh_) start();
        keystone::SolveLimits limits;
        limits.time_limit = limit_;
        keystone::SolveResult r = solver_->solve({}, limits);
        if (r.status != keystone::SolveStatus::optimum) return false;
        cost = *r.cost;
        values.assign(outer_.size() + 1, 0);
        for (size_t i = 1; i < outer_.size(); ++i) {
            int v = outer_[i];
            if (size_t(v) >= values.size()) values.resize(size_t(v) + 1, 0);
            values[size_t(v)] = r.value(int(i));
        }
        return true;
    }

private:
    void start() {
        solver_ = std::make_unique<keystone::Solver>();
        for (const auto& [name, value] : settings_) solver_->set_option(name, value);
        numbers_.clear();
        outer_.assign(1, 0);
        for (const Clause& c : p_.hard) solver_->add_hard(renumber(c));
        for (const auto& [lit, w] : p_.soft) solver_->set_soft_literal(renumber({lit})[0], w);
    }
    Clause renumber(const Clause& c) {
        Clause out;
        for (int lit : c) {
            auto [it, added] = numbers_.emplace(std::abs(lit), int(outer_.size()));
            if (added) outer_.push_back(std::abs(lit));
            out.push_back(lit > 0 ? it->second : -it->second);
        }
        return out;
    }
    Problem p_;
    Settings settings_;
    bool fresh_;
    double limit_;  // seconds a solve may take
    std::unique_ptr<keystone::Solver> solver_;
    std::unordered_map<int, int> numbers_;
    std::vector<int> outer_;  // solver variable -> application variable
};

class Enforcement {
public:
    // n arguments, m distinct attacks (no self-attacks), target of t.
    Enforcement(unsigned seed, int n, int m, int t, bool strict) : n_(n), strict_(strict) {
        std::mt19937 rng(seed);
        attacked_.assign(size_t(n) * size_t(n), 0);
        std::uniform_int_distribution<int> arg(0, n - 1);
        for (int made = 0; made < m;) {
            int a = arg(rng), b = arg(rng);
            if (a == b || attacked_[size_t(a * n + b)]) continue;
            attacked_[size_t(a * n + b)] = 1;
            ++made;
        }
        std::vector<int> order(static_cast<size_t>(n));
        for (int a = 0; a < n; ++a) order[size_t(a)] = a;
        std::shuffle(order.begin(), order.end(), rng);
        target_.assign(size_t(n), 0);
        for (int i = 0; i < t; ++i) target_[size_t(order[size_t(i)])] = 1;
        encode();
    }
    const Problem& abstraction() const { return p_; }

    // The clauses that refute the candidate (none: it passes).
    std::vector<Clause> refute(const std::vector<char>& values) {
        if (!strict_) return {};
        auto att = [&](int a, int b) { return a != b && values[size_t(r(a, b))] != 0; };
        keystone::SatOracle sat(n_, nullptr);
        Clause more;
        for (int x = 0; x < n_; ++x) {
            if (target_[size_t(x)])
                sat.add_clause({x + 1});
            else
                more.push_back(x + 1);
        }
        sat.add_clause(more);
        for (int a = 0; a < n_; ++a)
            for (int b = 0; b < n_; ++b) {
                if (!att(b, a)) continue;
                sat.add_clause({-(a + 1), -(b + 1)});
                Clause defended{-(a + 1)};
                for (int c = 0; c < n_; ++c)
                    if (att(c, b)) defended.push_back(c + 1);
                sat.add_clause(defended);
            }
        if (sat.solve({}) != keystone::SatResult::sat) return {};
        std::vector<char> in(static_cast<size_t>(n_));
        for (int x = 0; x < n_; ++x) in[size_t(x)] = sat.model_value(x + 1);
        std::vector<Clause> refutation;
        Clause fails;
        for (int a = 0; a < n_; ++a) {
            if (!in[size_t(a)]) continue;
            for (int b = 0; b < n_; ++b) {
                if (a == b) continue;
                if (in[size_t(b)]) {
                    fails.push_back(r(b, a));
                    continue;
                }
                int u = ++next_var_;
                fails.push_back(u);
                refutation.push_back({-u, r(b, a)});
                for (int c = 0; c < n_; ++c)
                    if (in[size_t(c)] && c != b) refutation.push_back({-u, -r(c, b)});
            }
        }
        refutation.push_back(fails);
        return refutation;
    }

private:
    int r(int a, int b) const { return a * n_ + b + 1; }  // a attacks b (a != b)
    int in(int a) const { return n_ * n_ + 3 * a + 1; }
    int out(int a) const { return in(a) + 1; }
    int undec(int a) const { return in(a) + 2; }
    int p(int b, int a) const { return n_ * n_ + 3 * n_ + b * n_ + a + 1; }
    int q(int b, int a) const { return n_ * n_ + 3 * n_ + n_ * n_ + b * n_ + a + 1; }

    void encode() {
        p_.num_vars = 3 * n_ * n_ + 3 * n_;
        auto& h = p_.hard;
        for (int a = 0; a < n_; ++a) {
            h.push_back({in(a), out(a), undec(a)});
            h.push_back({-in(a), -out(a)});
            h.push_back({-in(a), -undec(a)});
            h.push_back({-out(a), -undec(a)});
            h.push_back({-r(a, a)});
            h.push_back({-p(a, a)});
            h.push_back({-q(a, a)});
        }
        for (int a = 0; a < n_; ++a) {
            Clause some_in{-out(a)}, no_open{in(a)};
            for (int b = 0; b < n_; ++b) {
                if (b == a) continue;
                h.push_back({-p(b, a), r(b, a)});
                h.push_back({-p(b, a), in(b)});
                h.push_back({p(b, a), -r(b, a), -in(b)});
                h.push_back({-q(b, a), r(b, a)});
                h.push_back({-q(b, a), -out(b)});
                h.push_back({q(b, a), -r(b, a), out(b)});
                h.push_back({out(a), -p(b, a)});
                h.push_back({-in(a), -q(b, a)});
                some_in.push_back(p(b, a));
                no_open.push_back(q(b, a));
            }
            h.push_back(some_in);
            h.push_back(no_open);
        }
        for (int a = 0; a < n_; ++a) {
            if (target_[size_t(a)])
                h.push_back({in(a)});
            else if (strict_)
                h.push_back({-in(a)});
        }
        for (int a = 0; a < n_; ++a)
            for (int b = 0; b < n_; ++b)
                if (a != b) p_.soft.push_back({attacked_[size_t(a * n_ + b)] ? -r(a, b) : r(a, b), 1});
        next_var_ = p_.num_vars;
    }

    int n_;
    bool strict_;
    int next_var_ = 0;
    std::vector<char> attacked_, target_;
    Problem p_;
};

struct Case {
    std::string name;
    int n, m, t;
    bool strict;
};

}  // namespace

int main(int argc, char** argv) {
    int seeds = 3, first_seed = 1, max_rounds = 300;
    double limit = 30;
    std::string only, peer = "../shared/peers/bin/uwrmaxsat";
    double target_share = 0;  // 0: the sizes' own targets
    bool use_peer = true, use_fresh = true;
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "c error: %s needs a value\n", a.c_str());
                std::exit(1);
            }
            return argv[++i];
        };
        if (a == "--seeds")
            seeds = std::atoi(next().c_str());
        else if (a == "--seed")
            first_seed = std::atoi(next().c_str());
        else if (a == "--only")
            only = next();
        else if (a == "--rounds")
            max_rounds = std::atoi(next().c_str());
        else if (a == "--limit")
            limit = std::atof(next().c_str());
        else if (a == "--set") {
            std::string s = next();
            size_t eq = s.find('=');
            if (eq == std::string::npos) {
                std::fprintf(stderr, "c error: --set needs OPTION=VALUE\n");
                return 1;
            }
            settings.push_back({s.substr(0, eq), std::atof(s.c_str() + eq + 1)});
        } else if (a == "--target-share")
            target_share = std::atof(next().c_str());
        else if (a == "--no-fresh")
            use_fresh = false;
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
    try {
        keystone::Solver probe;
        for (const auto& [name, value] : settings) probe.set_option(name, value);
    } catch (const keystone::Error& e) {
        std::fprintf(stderr, "c error: %s\n", e.what());
        return 1;
    }
    if (use_peer && access(peer.c_str(), X_OK) != 0) {
        std::printf("c %s is absent: the peer's column is skipped\n", peer.c_str());
        use_peer = false;
    }
    struct Size {
        int n, m, t;
    };
    std::vector<Case> cases;
    for (int k = 0; k < seeds; ++k) {
        int seed = first_seed + k;
        for (Size z : {Size{19, 40, 3}, Size{24, 60, 4}, Size{102, 500, 8}, Size{200, 2000, 10}}) {
            if (target_share > 0) z.t = std::max(1, int(target_share * z.n));
            for (bool strict : {true, false})
                cases.push_back({std::string(strict ? "strict" : "nonstrict") + " n" + std::to_string(z.n) + " s" +
                                     std::to_string(seed),
                                 z.n, z.m, z.t, strict});
        }
    }
    const int kinds = refinement::Table::kinds;
    const char* const names[kinds] = {"warm", "fresh", "uwrmaxsat"};
    const bool ran[kinds] = {true, use_fresh, use_peer};
    refinement::Table table(names, ran);
    for (const Case& c : cases) {
        if (!only.empty() && c.name.find(only) == std::string::npos) continue;
        LoopResult res[kinds];
        for (int k = 0; k < kinds; ++k) {
            if (!ran[k]) continue;
            Enforcement app(unsigned(std::atoi(c.name.c_str() + c.name.rfind('s') + 1)) * 7919u + unsigned(c.n), c.n,
                            c.m, c.t, c.strict);
            const Problem& p = app.abstraction();
            std::unique_ptr<LoopSolver> solver;
            if (k < 2)
                solver = std::make_unique<Keystone>(p, settings, k == 1, limit);
            else
                solver = std::make_unique<refinement::Peer<decltype(p.soft)>>(p.num_vars, p.hard, p.soft, peer, limit);
            res[k] = refinement::run_loop(app, *solver, max_rounds, limit);
        }
        table.row(c.name, res);
    }
    table.summary();
    return 0;
}
