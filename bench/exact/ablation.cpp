// What each part of the search buys: runs keystone's search in process on
// one instance with every part on, then with each of the newer parts off in
// turn, and with all of them off, one configuration after the other under
// the same wall-clock limit. Prints one line per configuration: status,
// cost, lower bound, seconds. Configurations name options as keystone
// --help lists them; given on the command line (NAME=VALUE, several joined
// by commas), they replace the built-in list, after the defaults.
//
// usage: keystone_ablation INSTANCE [LIMIT_SECONDS] [NAME=VALUE[,NAME=VALUE...] ...]   (default 30 s)
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "instance.h"
#include "oll.h"
#include "oll_options.h"
#include "output.h"
#include "stop.h"

namespace {

struct Configuration {
    std::string name;
    std::vector<std::pair<std::string, std::string>> settings;  // option, value
};

// "a=1,b=2" as a configuration named by its text; nothing when a part has no '='.
std::optional<Configuration> configuration_of(const std::string& text) {
    Configuration c{text, {}};
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = std::min(text.find(',', start), text.size());
        std::string part = text.substr(start, comma - start);
        size_t eq = part.find('=');
        if (eq == std::string::npos) return std::nullopt;
        c.settings.emplace_back(part.substr(0, eq), part.substr(eq + 1));
        start = comma + 1;
    }
    return c;
}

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
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s INSTANCE [LIMIT_SECONDS] [NAME=VALUE[,NAME=VALUE...] ...]\n", argv[0]);
        return 2;
    }
    double limit = argc >= 3 ? std::atof(argv[2]) : 30.0;
    std::vector<Configuration> configurations = {
        {"all parts", {}},
        {"no disjoint-core rounds", {{"disjoint_rounds", "0"}}},
        {"no at-most-one groups", {{"at_most_one", "0"}}},
        {"no local search or slices", {{"local_search", "0"}}},
        {"no core exhaustion", {{"exhaust_cores", "0"}}},
        {"none of the four",
         {{"disjoint_rounds", "0"}, {"at_most_one", "0"}, {"local_search", "0"}, {"exhaust_cores", "0"}}},
        {"no stratification", {{"stratify", "0"}}},
        {"no core minimisation", {{"minimise_cores", "0"}}},
        {"one stratum per weight", {{"exact_strata_up_to", "1073741824"}}},
        {"greedy at-most-one groups", {{"clique_rounds", "0"}}},
        {"full removal checks only", {{"quick_check_decisions", "-1"}}},
        // Again, last: the first run of a process also pays for warming up.
        {"all parts (again)", {}},
    };
    if (argc > 3) {
        configurations = {{"all parts", {}}};
        for (int i = 3; i < argc; ++i) {
            std::optional<Configuration> c = configuration_of(argv[i]);
            if (!c) {
                std::fprintf(stderr, "not NAME=VALUE[,NAME=VALUE...]: '%s'\n", argv[i]);
                return 2;
            }
            configurations.push_back(*c);
        }
    }
    // Every configuration is checked before the first runs.
    std::vector<keystone::OllOptions> options;
    for (const Configuration& c : configurations) {
        keystone::OllOptions o;
        std::string error;
        for (const auto& [name, value] : c.settings)
            if (!keystone::set_option(o, name, value, &error)) {
                std::fprintf(stderr, "c error: %s\n", error.c_str());
                return 2;
            }
        options.push_back(o);
    }
    keystone::ReadOutcome read = keystone::read_instance_file(argv[1]);
    if (!read.instance) {
        std::fprintf(stderr, "%s\n", read.error.c_str());
        return 2;
    }
    std::FILE* sink = std::fopen("/dev/null", "w");
    if (!sink) return 2;
    std::printf("%-28s %-8s %14s %14s %8s\n", "configuration", "status", "cost", "lower bound", "seconds");
    for (size_t k = 0; k < configurations.size(); ++k) {
        keystone::StopControl stop;
        stop.set_time_limit(limit);
        keystone::Output out(sink, true);
        keystone::OllSolver solver(*read.instance, stop, out, options[k]);
        keystone::SolveOutcome r = solver.run();
        std::printf("%-28s %-8s %14lld %14lld %8.2f\n", configurations[k].name.c_str(), status_word(r.status),
                    (long long)r.cost, (long long)r.lower_bound, stop.elapsed_seconds());
        std::fflush(stdout);
    }
    std::fclose(sink);
    return 0;
}
