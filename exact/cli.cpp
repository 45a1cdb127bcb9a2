/*
 * Parses the arguments, runs one solve and turns its outcome into an exit status. run_command_line
 * creates the stop control first, then parses, prints the help or hands over to solve_instance.
 * That function reads the instance, compacts it, may offer the solver a first solution from a
 * result file, and runs the search. Solutions pass through BestKept on their way to the shared
 * Output, so the best one outlives a failed allocation. The search uses the compacted numbering,
 * while the assignments given to finish use the instance's own.
 */
#include "cli.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>

#include <sys/stat.h>

#include "instance.h"
#include "oll.h"
#include "output.h"
#include "result_file.h"
#include "stop.h"

namespace keystone {

namespace {

const char* const usage_line = "usage: keystone [-t SECONDS] [-q] [-h] [--NAME=VALUE ...] INSTANCE [RESULT_FILE]";

const char* const help_head =
    "keystone - exact MaxSAT solver\n"
    "\n"
    "usage: keystone [options] INSTANCE [RESULT_FILE]\n"
    "\n"
    "  INSTANCE      DIMACS CNF or WCNF file (\"p cnf\", \"p wcnf N M [TOP]\", or the\n"
    "                2022 format with \"h\" lines), plain or compressed with gzip,\n"
    "                xz, bzip2 or zstd; \"-\" reads standard input\n"
    "  RESULT_FILE   optional QUERN result file; its last assignment is checked\n"
    "                and, when it holds, used as the first solution\n"
    "\n"
    "options:\n"
    "  -t SECONDS, --time-limit=SECONDS   stop after SECONDS of wall-clock time\n"
    "  -q, --quiet                        no comment lines except errors\n"
    "  -h, --help                         this text\n"
    "\n";

const char* const help_tail =
    "\n"
    "output: \"o COST\" per better solution, then \"s OPTIMUM FOUND\" (exit 30),\n"
    "\"s SATISFIABLE\" (stopped early with a solution, exit 10), \"s UNSATISFIABLE\"\n"
    "(exit 20) or \"s UNKNOWN\" (exit 0), and with a solution a \"v\" line of one\n"
    "0/1 character per variable. Errors: a \"c error:\" line and exit 255. When\n"
    "memory runs out after a solution was found, that solution is the answer\n"
    "(\"s SATISFIABLE\", exit 10).\n";

// True for whatever stat can reach, a directory or pipe included; whether it can be read shows
// only when it is opened.
bool names_an_entry(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Accepts only text that is a positive, finite number to its last character, and leaves *out alone
// otherwise: "1.5" and "1e3" pass, while "10s", "0", "-1", "inf" and the empty text fail.
bool parse_seconds(const std::string& text, double* out) {
    if (text.empty()) return false;
    // strtod reports overflow such as "1e999" through errno and never clears it, so a stale value
    // would reject a good number.
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // Zero is refused because a time_limit of 0 stands for no limit.
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v <= 0) return false;
    *out = v;
    return true;
}

}  // namespace

// One pass from left to right: a repeated option overwrites the earlier value, and the first bad
// argument ends the parse. Help is acted on only after the loop, so a bad option beside -h is
// still an error.
std::optional<CommandLine> parse_command_line(const std::vector<std::string>& args, std::string* error) {
    CommandLine cl;
    std::vector<std::string> positional;
    bool options_done = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The length test lets a lone "-" through as a positional argument (standard input) and
        // keeps a[0] from being read for an empty one.
        if (options_done || a.size() < 2 || a[0] != '-') {
            positional.push_back(a);
            continue;
        }
        if (a == "--") {
            options_done = true;
        } else if (a == "-h" || a == "--help") {
            cl.help = true;
        } else if (a == "-q" || a == "--quiet") {
            cl.quiet = true;
        } else if (a == "-t" || a == "--time-limit") {
            if (i + 1 >= args.size()) {
                *error = "option " + a + " needs a number of seconds";
                return std::nullopt;
            }
            // The next argument is consumed whatever it looks like, so "-t -q" is a bad number and
            // not two options. After the increment args[i] is that value, which the message
            // quotes.
            if (!parse_seconds(args[++i], &cl.time_limit)) {
                *error = "bad number of seconds '" + args[i] + "'";
                return std::nullopt;
            }
        } else if (a.rfind("--time-limit=", 0) == 0) {
            // 13 is the length of "--time-limit="; an empty rest is refused by parse_seconds.
            std::string value = a.substr(13);
            if (!parse_seconds(value, &cl.time_limit)) {
                *error = "bad number of seconds '" + value + "'";
                return std::nullopt;
            }
        } else if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos &&
                   find_option(std::string_view(a).substr(2, a.find('=') - 2))) {
            // The split is at the first '=', so a value may contain more of them: "--x=1=2" has eq
            // = 3, name "x" and value "1=2". A name find_option does not know never gets here and
            // is tried as a path below.
            const size_t eq = a.find('=');
            std::string why;
            if (!set_option(cl.options, std::string_view(a).substr(2, eq - 2), std::string_view(a).substr(eq + 1),
                            &why)) {
                *error = "error: " + why;
                return std::nullopt;
            }
        } else if (names_an_entry(a)) {
            // No option, but a file of that name: a path that begins with
            // '-', as Trestle passes its instance on.
            positional.push_back(a);
        } else {
            *error = "unknown option '" + a + "'";
            return std::nullopt;
        }
    }
    // Comes before the positional checks, so that -h works without an instance.
    if (cl.help) return cl;
    if (positional.empty()) {
        *error = "no instance file given";
        return std::nullopt;
    }
    if (positional.size() > 2) {
        *error = "too many arguments";
        return std::nullopt;
    }
    cl.instance = positional[0];
    if (positional.size() == 2) cl.result_file = positional[1];
    return cl;
}

namespace {

// Passes everything on to the output and keeps a copy of the best solution
// in room taken before the search: when the search runs out of memory, that
// solution is still the answer. The copy holds the variables that occur in
// clauses (of a header's many more, the rest decide nothing).
class BestKept final : public SearchListener {
public:
    // Variables count from 1, so five used variables need six slots, slot 0 staying unused.
    BestKept(Output& out, const Instance& inst) : out_(out), values_(size_t(inst.used_vars) + 1, 0) {}

    void new_solution(Weight cost, const Assignment& values) override {
        // Copying allocates nothing and comes before the output call: should that call run out of
        // memory, this solution is already kept. values must be at least as long as values_.
        std::copy(values.begin(), values.begin() + std::ptrdiff_t(values_.size()), values_.begin());
        cost_ = cost;
        out_.new_solution(cost, values);
    }
    bool wants_comments() const override { return out_.wants_comments(); }
    void comment(const std::string& text) override { out_.comment(text); }
    void warning(const std::string& text) override { out_.warning(text); }

    const std::optional<Weight>& cost() const { return cost_; }
    // The kept solution over every variable of inst (the others 0).
    Assignment values(const Instance& inst) const {
        // This allocates, so solve_instance destroys the solver before it asks for the values.
        Assignment all(size_t(inst.num_vars) + 1, 0);
        std::copy(values_.begin(), values_.end(), all.begin());
        return all;
    }

private:
    Output& out_;
    Assignment values_;
    // Empty until the first solution arrives; values_ means nothing before that.
    std::optional<Weight> cost_;
};

int solve_instance(const CommandLine& cl, StopControl& stop, Output& o) {
    ReadOutcome read = read_instance_file(cl.instance, StopControl::request_flag());
    // Tested before the missing instance, since an interrupted read ends as unknown and not as a
    // refusal.
    if (read.status == quern::wcnf_read_status::stopped) {
        o.comment("stopped while reading the instance");
        o.finish(Status::unknown, nullptr);
        return exit_code(Status::unknown);
    }
    if (!read.instance) {
        o.message(read.error);
        return exit_refused;
    }
    const Instance& inst = *read.instance;
    o.comment("instance: " + std::to_string(inst.num_vars) + " variables, " + std::to_string(inst.hard.size()) +
              " hard clauses, " + std::to_string(inst.soft.size()) + " soft clauses");

    // Two numberings are in use from here: inst for the result file and the final answer,
    // search.get() for the solver and kept. Values must go through to_compact or to_original when
    // they cross over.
    const CompactedInstance search(inst);
    BestKept kept(o, search.get());
    auto solver = std::make_unique<OllSolver>(search.get(), stop, kept, cl.options);
    StartingSolution start;
    // A result file that is not accepted is no error: its note becomes a comment and the search
    // starts without it.
    if (!cl.result_file.empty()) {
        start = read_result_file(cl.result_file, inst, StopControl::request_flag());
        if (start.accepted) {
            o.comment("result file: starting from its assignment of cost " + std::to_string(start.cost));
            solver->offer_solution(search.to_compact(start.values), start.cost);
        } else {
            o.comment(start.note);
        }
    }
    if (stop.should_stop()) {
        // Stopped while reading: no search; a result file that held is the answer.
        Status status = start.accepted ? Status::satisfiable : Status::unknown;
        o.comment("stopped before the search began");
        // start.values is still in the instance's own numbering, so it needs no conversion here.
        o.finish(status, start.accepted ? &start.values : nullptr);
        return exit_code(status);
    }
    SolveOutcome result;
    bool out_of_memory = false;
    try {
        result = solver->run();
    } catch (const std::bad_alloc&) {
        // With no solution kept there is nothing to answer; run_command_line catches this and
        // returns exit_refused.
        if (!kept.cost()) throw;
        out_of_memory = true;
    }
    solver.reset();  // its memory serves the answer
    if (out_of_memory) {
        // The best solution so far, checked again, is the answer.
        result.best = kept.values(search.get());
        // cost_of gives no value when a hard clause is broken, and that differs from the kept cost
        // too. Either mismatch ends the run as out of memory instead of printing the assignment.
        if (search.get().cost_of(result.best) != kept.cost()) throw std::bad_alloc();
        result.status = Status::satisfiable;
        result.cost = *kept.cost();
        o.message("not enough memory to go on: the answer is the best solution found");
    }
    if (!result.best.empty()) result.best = search.to_original(result.best);
    // After a failed allocation run() returned nothing, so result.lower_bound was never filled in
    // and is not reported.
    if (!out_of_memory && (result.status == Status::satisfiable || result.status == Status::unknown))
        o.comment("stopped before the optimum was proved; lower bound " + std::to_string(result.lower_bound));
    o.finish(result.status, result.best.empty() ? nullptr : &result.best);
    return exit_code(result.status);
}

}  // namespace

int run_command_line(int argc, char** argv, std::FILE* out) {
    StopControl stop;  // the time limit counts from here
    StopControl::install_signal_handlers();
    stop.watch_stop_signals();

    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    std::optional<CommandLine> cl = parse_command_line(args, &error);
    if (!cl) {
        // Without a parsed command line there is no quiet setting to follow, so the output is made
        // with false.
        Output o(out, false);
        o.message(error);
        o.message(usage_line);
        return exit_refused;
    }
    if (cl->help) {
        StopSignalsHeld held;
        std::fputs(help_head, out);
        std::fputs("search options, --NAME=VALUE (dashes may stand for underscores):\n", out);
        std::fputs(option_help().c_str(), out);
        std::fputs(help_tail, out);
        std::fflush(out);
        return 0;
    }
    // The limit has to be set before the alarm is armed; it stays 0 when no time option was given.
    stop.set_time_limit(cl->time_limit);
    stop.arm_deadline_alarm();  // reading, too, ends at the time limit
    Output o(out, cl->quiet);
    try {
        return solve_instance(*cl, stop, o);
    } catch (const std::bad_alloc&) {
        // Unwinding has already destroyed the instance and the solver, which frees memory for this
        // message.
        o.message("error: not enough memory to solve the instance");
        return exit_refused;
    }
}

}  // namespace keystone
