// keystone as a library: an exact MaxSAT solver object that takes hard and
// weighted soft clauses, solves under assumptions and limits, and can be
// changed and solved again. Each solve keeps what the changes left valid:
// the SAT solver with its learnt clauses, and the cores found so far.
//
// Solvers are independent of one another; several may live in one process
// and be used from different threads (one thread per solver at a time).
// The library installs no signal handler, never ends the process and writes
// nothing unless a log stream is set. Errors are thrown as keystone::Error;
// running out of memory as std::bad_alloc, after which the solver may be
// destroyed or solved again (the next solve rebuilds what the exception cut
// short, down to the SAT solver when memory ran out inside it).
#ifndef KEYSTONE_KEYSTONE_H
#define KEYSTONE_KEYSTONE_H

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace keystone {

// The library's version, e.g. "1.0.0".
const char* version();

// Bad input (a literal 0, a weight below 1, an unreadable file) or a limit
// of the library (weights whose sum exceeds 2^63 - 1, a variable whose place
// in the models would not fit in memory). A call that throws changes
// nothing.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class SolveStatus {
    optimum,        // the model is optimal
    satisfiable,    // stopped early with a solution (cost is an upper bound)
    unsatisfiable,  // no assignment satisfies the hard clauses and assumptions
    unknown,        // stopped before any solution was found
};

// Human-readable name: "optimum", "satisfiable", "unsatisfiable", "unknown".
const char* to_string(SolveStatus status);

struct SolveLimits {
    // Wall-clock seconds for this call; 0 or less means no limit.
    double time_limit = 0;
    // Set (from any thread) to stop the call as soon as possible.
    const std::atomic<bool>* stop = nullptr;
    // Polled often during the search; returning true stops the call. It
    // runs on the solving thread and must be cheap.
    std::function<bool()> terminate;
};

struct SolveResult {
    SolveStatus status = SolveStatus::unknown;
    // Total weight of the soft clauses the model falsifies; set exactly
    // when there is a model.
    std::optional<std::int64_t> cost;
    // A proved lower bound on the cost of every solution.
    std::int64_t lower_bound = 0;
    // One literal per variable 1..num_vars(), its sign the variable's value
    // (variable 1 first). Empty without a solution.
    std::vector<int> model;

    bool has_solution() const { return cost.has_value(); }
    // The truth of a literal in the model; false for a variable beyond it.
    bool value(int lit) const;
};

// A search option, as `keystone --help` lists it: a switch (0 or 1), a
// whole number or any number, within [least, most].
struct OptionDescription {
    std::string name;
    enum class Kind { flag, whole, real } kind;
    double default_value;
    double least;
    double most;
    std::string use;
};

// Every search option, in the order of keystone --help.
std::vector<OptionDescription> option_descriptions();

// Called for each better solution a solve finds: its cost and its model
// (as SolveResult::model). Runs on the solving thread.
using SolutionCallback = std::function<void(std::int64_t cost, const std::vector<int>& model)>;

class Solver {
public:
    Solver();
    ~Solver();
    Solver(Solver&&) noexcept;
    Solver& operator=(Solver&&) noexcept;
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;

    // A solver holding the instance of a file in any format the command-line
    // programs read (old and 2022 WCNF, CNF; plain, gzip, xz, bzip2, zstd).
    // Throws Error with the reader's message when the file is refused.
    static Solver from_file(const std::string& path);

    // A hard clause: every solution satisfies it. The empty clause makes
    // the instance infeasible. Literals are non-zero DIMACS integers.
    void add_hard(const std::vector<int>& clause);
    // A soft clause: a solution that falsifies it pays weight (>= 1). The
    // empty soft clause is paid by every solution.
    void add_soft(const std::vector<int>& clause, std::int64_t weight);
    // The incremental interface's soft literal: a solution that sets lit
    // true pays weight. Declaring the same literal again replaces its
    // weight; 0 takes it out of the objective.
    void set_soft_literal(int lit, std::int64_t weight);

    // Solves the current instance under the assumptions (literals that hold
    // in this call only). Throws Error on a literal 0.
    SolveResult solve(const std::vector<int>& assumptions = {}, const SolveLimits& limits = {},
                      const SolutionCallback& on_solution = {});

    // The largest variable named by a clause, soft literal or assumption.
    int num_vars() const;

    // Whether a solve may use the in-process local search engine for upper
    // bounds (on by default). The engine is process-wide: while one solver's
    // call holds it, the calls of other solvers run without it.
    void set_local_search(bool on);
    // Progress comments ("c " lines) of each solve go to log; null (the
    // default) writes nothing.
    void set_log(std::FILE* log);

    // Sets a search option by name (see option_descriptions(); dashes may
    // stand for underscores) for the solves to come; a switch takes 0 or 1.
    // Throws Error for an unknown name or a value outside the option's
    // range, changing nothing.
    void set_option(std::string_view name, double value);
    // An option's value; throws Error for an unknown name.
    double option(std::string_view name) const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace keystone

#endif
