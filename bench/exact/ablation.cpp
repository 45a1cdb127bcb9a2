// What each part of the search buys: runs keystone's search in process on
// one instance with every part on, then with each of the newer parts off in
// turn, and with all of them off, one configuration after the other under
// the same wall-clock limit. Prints one line per configuration: status,
// cost, lower bound, seconds.
//
// usage: keystone_ablation INSTANCE [LIMIT_SECONDS]   (default 30)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "instance.h"
#include "oll.h"
#include "output.h"
#include "stop.h"

namespace {

struct Configuration {
    const char* name;
    bool disjoint_rounds, at_most_one, local_search, exhaust_cores;
    bool stratify = true, minimise_cores = true;
    bool merged_strata = true;   // strata of close weights when there are many
    bool refined_groups = true;  // at-most-one groups of one weight refined
    bool quick_checks = true;    // removals tried with few decisions first
};

const char* status_word(keystone::Status s) {
    switch (s) {
    case keystone::Status::optimum: return "OPT";
    case keystone::Status::satisfiable: return "SAT";
    case keystone::Status::unsatisfiable: return "UNSAT";
    default: return "UNKNOWN";
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s INSTANCE [LIMIT_SECONDS]\n", argv[0]);
        return 2;
    }
    double limit = argc == 3 ? std::atof(argv[2]) : 30.0;
    keystone::ReadOutcome read = keystone::read_instance_file(argv[1]);
    if (!read.instance) {
        std::fprintf(stderr, "%s\n", read.error.c_str());
        return 2;
    }
    const std::vector<Configuration> configurations = {
        {"all parts", true, true, true, true},
        {"no disjoint-core rounds", false, true, true, true},
        {"no at-most-one groups", true, false, true, true},
        {"no local search or slices", true, true, false, true},
        {"no core exhaustion", true, true, true, false},
        {"none of the four", false, false, false, false},
        {"no stratification", true, true, true, true, false, true},
        {"no core minimisation", true, true, true, true, true, false},
        {"one stratum per weight", true, true, true, true, true, true, false},
        {"greedy at-most-one groups", true, true, true, true, true, true, true, false},
        {"full removal checks only", true, true, true, true, true, true, true, true, false},
        // Again, last: the first run of a process also pays for warming up.
        {"all parts (again)", true, true, true, true},
    };
    std::FILE* sink = std::fopen("/dev/null", "w");
    if (!sink) return 2;
    std::printf("%-28s %-8s %14s %14s %8s\n", "configuration", "status", "cost", "lower bound", "seconds");
    for (const Configuration& c : configurations) {
        keystone::OllOptions o;
        o.disjoint_rounds = c.disjoint_rounds;
        o.at_most_one = c.at_most_one;
        o.local_search = c.local_search;
        o.exhaust_cores = c.exhaust_cores;
        o.stratify = c.stratify;
        o.minimise_cores = c.minimise_cores;
        if (!c.merged_strata) o.exact_strata_up_to = 1 << 30;
        if (!c.refined_groups) o.clique_rounds = 0;
        if (!c.quick_checks) o.quick_check_decisions = -1;
        keystone::StopControl stop;
        stop.set_time_limit(limit);
        keystone::Output out(sink, true);
        keystone::OllSolver solver(*read.instance, stop, out, o);
        keystone::SolveOutcome r = solver.run();
        std::printf("%-28s %-8s %14lld %14lld %8.2f\n", c.name, status_word(r.status), (long long)r.cost,
                    (long long)r.lower_bound, stop.elapsed_seconds());
        std::fflush(stdout);
    }
    std::fclose(sink);
    return 0;
}
