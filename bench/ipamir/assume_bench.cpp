// Solves under assumptions on a warm solver against fresh solves.
//
//   assume_bench [--solves K] [--seed N] [--limit SECONDS] [--share D] [--trace] FILE.wcnf...
// (--share D: only the share 1/D, D being 2, 10 or 30)
//
// Each instance is told to one solver object through IPAMIR the way the
// track's applications do it (a soft clause C of weight w becomes the hard
// clause C | b and the soft literal b of weight w; a unit soft clause (l)
// the soft literal -l), which solves it once without assumptions. Then, for each share of the instance's variables
// (1/2, 1/10 and 1/30), K solves on that object, each under its own random
// assumptions (every variable assumed with that probability, either sign
// alike), and beside each a fresh solver told the instance with the same
// literals as unit hard clauses. Both must give the same code and
// objective; the program prints the time of each kind per share and
// instance, the ratio warm / fresh of their totals, and, over every solve,
// the geometric mean of the ratios and the largest one. A solve past the
// limit (30 s) is stopped and counted at the limit; its answer is then
// not compared.
//
// Plain instance files only (old format or 2022 format, not compressed).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "keystone/ipamir.h"

namespace {

bool trace = false;
double limit_seconds = 30;

struct Wcnf {
    int num_vars = 0;
    std::vector<std::vector<int>> hard;
    std::vector<std::pair<std::uint64_t, std::vector<int>>> soft;
};

bool read_wcnf(const char* path, Wcnf& out) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    bool old_format = false, weighted = true;
    std::uint64_t top = 0;
    bool has_top = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        if (!(words >> first) || first[0] == 'c') continue;
        if (first == "p") {
            std::string format;
            long long vars = 0, clauses = 0;
            words >> format >> vars >> clauses;
            old_format = true;
            weighted = format == "wcnf";
            has_top = static_cast<bool>(words >> top);
            continue;
        }
        std::uint64_t weight = 1;
        bool is_hard = false;
        if (first == "h") {
            is_hard = true;
        } else if (old_format && !weighted) {
            words.clear();
            words.str(line);
        } else {
            weight = std::strtoull(first.c_str(), nullptr, 10);
            is_hard = old_format && has_top && weight == top;
        }
        std::vector<int> clause;
        int lit = 0;
        while (words >> lit && lit != 0) {
            clause.push_back(lit);
            out.num_vars = std::max(out.num_vars, std::abs(lit));
        }
        if (is_hard)
            out.hard.push_back(clause);
        else
            out.soft.emplace_back(weight, clause);
    }
    return true;
}

struct Deadline {
    std::chrono::steady_clock::time_point at;
};

int past_deadline(void* state) { return std::chrono::steady_clock::now() >= static_cast<Deadline*>(state)->at ? 1 : 0; }

void* load(const Wcnf& f) {
    void* s = ipamir_init();
    for (const auto& clause : f.hard) {
        for (int lit : clause) ipamir_add_hard(s, lit);
        ipamir_add_hard(s, 0);
    }
    int next = f.num_vars;
    for (const auto& [weight, clause] : f.soft) {
        if (clause.size() == 1) {
            ipamir_add_soft_lit(s, -clause[0], weight);
            continue;
        }
        const int b = ++next;
        for (int lit : clause) ipamir_add_hard(s, lit);
        ipamir_add_hard(s, b);
        ipamir_add_hard(s, 0);
        ipamir_add_soft_lit(s, b, weight);
    }
    return s;
}

struct Answer {
    int code = 0;
    std::uint64_t objective = 0;
    double seconds = 0;
    bool stopped = false;
};

Answer timed_solve(void* s, const std::vector<int>& assumptions) {
    Deadline deadline;
    const auto start = std::chrono::steady_clock::now();
    deadline.at = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(limit_seconds));
    ipamir_set_terminate(s, &deadline, past_deadline);
    for (int lit : assumptions) ipamir_assume(s, lit);
    Answer a;
    a.code = ipamir_solve(s);
    a.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    a.stopped = a.code != 20 && a.code != 30;
    if (a.code == 10 || a.code == 30) a.objective = ipamir_val_obj(s);
    ipamir_set_terminate(s, nullptr, nullptr);
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    int solves = 5;
    unsigned seed = 1;
    int only_share = 0;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--solves") == 0 && i + 1 < argc) {
            solves = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--limit") == 0 && i + 1 < argc) {
            limit_seconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--share") == 0 && i + 1 < argc) {
            only_share = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--trace") == 0) {
            trace = true;
        } else if (argv[i][0] == '-') {
            std::fprintf(stderr,
                         "usage: %s [--solves K] [--seed N] [--limit SECONDS] [--share D] [--trace] FILE.wcnf...\n",
                         argv[0]);
            return 2;
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s [--solves K] [--seed N] [--limit SECONDS] [--share D] [--trace] FILE.wcnf...\n",
                     argv[0]);
        return 2;
    }
    std::printf("%s, %d solves per share, seed %u, limit %g s\n", ipamir_signature(), solves, seed, limit_seconds);
    std::printf("| instance | share | warm (s) | fresh (s) | warm / fresh |\n|---|---|---:|---:|---:|\n");
    const int shares[] = {2, 10, 30};
    double log_sum = 0, worst = 0;
    int counted = 0, different = 0;
    for (const char* path : files) {
        Wcnf f;
        if (!read_wcnf(path, f)) {
            std::fprintf(stderr, "cannot read %s\n", path);
            return 2;
        }
        const char* name = std::strrchr(path, '/') ? std::strrchr(path, '/') + 1 : path;
        for (int share : shares) {
            if (only_share != 0 && share != only_share) continue;
            std::mt19937 rng(seed * 7919u + static_cast<unsigned>(share));
            // Warm: the object has solved the instance once without
            // assumptions (its cores and counters in place), as an
            // application does before it asks questions under assumptions.
            void* warm = load(f);
            const Answer first = timed_solve(warm, {});
            if (trace)
                std::fprintf(stderr, "%s first solve: %d %llu %.3f s\n", name, first.code,
                             static_cast<unsigned long long>(first.objective), first.seconds);
            double t_warm = 0, t_fresh = 0;
            for (int k = 0; k < solves; ++k) {
                std::vector<int> assumed;
                for (int v = 1; v <= f.num_vars; ++v)
                    if (rng() % static_cast<unsigned>(share) == 0) assumed.push_back(rng() % 2 ? v : -v);
                const Answer w = timed_solve(warm, assumed);
                void* fresh = load(f);
                for (int lit : assumed) {
                    ipamir_add_hard(fresh, lit);
                    ipamir_add_hard(fresh, 0);
                }
                const Answer s = timed_solve(fresh, {});
                ipamir_release(fresh);
                t_warm += w.seconds;
                t_fresh += s.seconds;
                const double ratio = std::max(w.seconds, 1e-4) / std::max(s.seconds, 1e-4);
                log_sum += std::log(ratio);
                worst = std::max(worst, ratio);
                ++counted;
                const bool same = w.code == s.code && w.objective == s.objective;
                if (!same && !w.stopped && !s.stopped) ++different;
                if (trace)
                    std::fprintf(stderr, "%s 1/%d solve %d: warm %d %llu %.3f s, fresh %d %llu %.3f s%s\n", name, share,
                                 k + 1, w.code, static_cast<unsigned long long>(w.objective), w.seconds, s.code,
                                 static_cast<unsigned long long>(s.objective), s.seconds,
                                 same ? "" : (w.stopped || s.stopped ? " (stopped)" : " DIFFERENT"));
            }
            ipamir_release(warm);
            std::printf("| %s | 1/%d | %.3f | %.3f | %.2f |\n", name, share, t_warm, t_fresh,
                        t_warm / std::max(t_fresh, 1e-9));
            std::fflush(stdout);
        }
    }
    std::printf("\n%d solves: geometric mean of warm / fresh %.2f, largest %.2f%s\n", counted,
                std::exp(log_sum / std::max(counted, 1)), worst,
                different ? (", " + std::to_string(different) + " DIFFERENT ANSWERS").c_str() : "");
    return different == 0 ? 0 : 1;
}
