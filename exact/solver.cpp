// The library's Solver: the caller's variable numbers mapped onto the
// engine's, checked input, and each solve's limits and listeners.
#include <climits>
#include <cstdlib>
#include <limits>
#include <string>
#include <unordered_map>

#include "engine.h"
#include "instance.h"
#include "keystone/keystone.h"
#include "keystone_version.h"

namespace keystone {

const char* version() { return KEYSTONE_VERSION; }

const char* to_string(SolveStatus status) {
    switch (status) {
    case SolveStatus::optimum: return "optimum";
    case SolveStatus::satisfiable: return "satisfiable";
    case SolveStatus::unsatisfiable: return "unsatisfiable";
    case SolveStatus::unknown: break;
    }
    return "unknown";
}

// False for 0 and for both signs of a variable beyond the model. Widening before abs keeps INT_MIN
// from overflowing. With model {-1, 2}, value(-1) and value(2) are true and value(1) is false.
bool SolveResult::value(int lit) const {
    const size_t v = size_t(std::abs((long long)lit));
    if (lit == 0 || v > model.size()) return false;
    return (model[v - 1] > 0) == (lit > 0);
}

// Owns the engine and the one-to-one map from the caller's variables to the engine's.
// max_user_var_ is never below a mapped variable, which user_model() relies on when it indexes by
// caller variable.
class Solver::Impl {
public:
    // The engine's literal for a caller's literal checked already (the
    // file reader's are checked by the reader).
    int inner(int lit) {
        const int var = std::abs(lit);
        auto it = to_inner_.find(var);
        int v;
        if (it != to_inner_.end()) {
            v = it->second;
        } else {
            // Engine variables are created on first sight, so their order is the order of first
            // appearance. If 7 is mapped to 1, then -7 gives -1: the map holds variables, and the
            // sign is put back on return.
            v = engine_.new_var();
            to_inner_.emplace(var, v);
            if (var > max_user_var_) max_user_var_ = var;
        }
        return lit > 0 ? v : -v;
    }

    Clause inner(const std::vector<int>& clause) {
        Clause c;
        c.reserve(clause.size());
        for (int lit : clause) c.push_back(inner(lit));
        return c;
    }

    // A literal the solver can take: not 0, negatable, and of a variable
    // whose place in the models fits in memory (a model holds one value for
    // each variable up to the largest).
    void check_literal(int lit) const {
        // Literals already known to be fine skip the building of a refusal text; for the others an
        // empty text means acceptance.
        if (literal_is_known(lit, max_user_var_)) return;
        std::string why = literal_refusal(lit, max_user_var_);
        if (!why.empty()) throw Error(why);
    }

    // Every literal of a call is checked before any is mapped, so that a
    // refused call leaves no variable behind.
    void check_literals(const std::vector<int>& lits) const {
        for (int lit : lits) check_literal(lit);
    }

    // The weight lit has as a soft literal, without mapping its variable.
    Weight soft_literal_weight(int lit) const {
        // An unmapped variable has never reached the engine, so its weight is 0. Looking it up
        // here instead of through inner() keeps a call that is refused afterwards from creating
        // the variable.
        auto it = to_inner_.find(std::abs(lit));
        if (it == to_inner_.end()) return 0;
        return engine_.soft_literal_weight(lit > 0 ? it->second : -it->second);
    }

    // Only checks that the total has room; the engine call that follows does the adding. Comparing
    // with the remaining room avoids the overflow that summing first could cause.
    void add_weight(Weight more) {
        if (more > std::numeric_limits<Weight>::max() - engine_.total_soft_weight())
            throw Error("the soft weights add up to more than 2^63 - 1");
    }

    std::vector<int> user_model(const Assignment& values) const {
        std::vector<int> model(static_cast<size_t>(max_user_var_));
        // Every variable starts false and only mapped ones that are true are flipped, so numbers
        // the caller skipped come out negative. With max_user_var_ = 3, only 3 mapped and true,
        // the model is {-1, -2, 3}.
        for (size_t i = 0; i < model.size(); ++i) model[i] = -int(i + 1);
        for (const auto& [u, v] : to_inner_)
            if (size_t(v) < values.size() && values[size_t(v)]) model[size_t(u - 1)] = u;
        return model;
    }

    // Lives for one solve() call and holds references to the Impl and the caller's callback, so it
    // must not outlast either. It translates solutions to the caller's numbering before passing
    // them on.
    class Listener final : public SearchListener {
    public:
        Listener(const Impl& impl, const SolutionCallback& on_solution, std::FILE* log)
            : impl_(impl), on_solution_(on_solution), log_(log) {}
        void new_solution(Weight cost, const Assignment& values) override {
            // The callback runs before the "o" line is written, so an exception from it leaves
            // that line out.
            if (on_solution_) on_solution_(cost, impl_.user_model(values));
            if (log_) std::fprintf(log_, "o %lld\n", (long long)cost);
        }
        bool wants_comments() const override { return log_ != nullptr; }
        void comment(const std::string& text) override {
            if (log_) std::fprintf(log_, "c %s\n", text.c_str());
        }
        void warning(const std::string& text) override { comment(text); }

    private:
        const Impl& impl_;
        const SolutionCallback& on_solution_;
        std::FILE* log_;
    };

    Engine engine_;
    std::unordered_map<int, int> to_inner_;  // caller's variable -> engine's
    // Sets the length of models. It can exceed the largest mapped variable, because from_file()
    // raises it to the file's num_vars.
    int max_user_var_ = 0;
    bool local_search_ = true;
    std::FILE* log_ = nullptr;
};

Solver::Solver() : impl_(std::make_unique<Impl>()) {}
// The destructor and the moves are defined here, where Impl is complete, because deleting one
// through impl_ needs the full type.
Solver::~Solver() = default;
Solver::Solver(Solver&&) noexcept = default;
Solver& Solver::operator=(Solver&&) noexcept = default;

Solver Solver::from_file(const std::string& path) {
    // The file system ends a path at its first NUL: such a path would name
    // another file.
    if (path.find('\0') != std::string::npos) throw Error("the path holds a NUL byte");
    ReadOutcome read = read_instance_file(path);
    if (!read.instance) {
        // The reader's line is meant for a "c error: " line; the exception
        // carries what follows the prefix.
        const std::string prefix = "error: ";
        const bool prefixed = read.error.compare(0, prefix.size(), prefix) == 0;
        throw Error(prefixed ? read.error.substr(prefix.size()) : read.error);
    }
    const Instance& inst = *read.instance;
    Solver s;
    Impl& impl = *s.impl_;
    // The file's variables keep their order, so that the search sees them
    // as the command-line program does.
    if (inst.used_vars <= (1 << 16) || inst.used_vars <= 4 * int(inst.hard.size() + inst.soft.size())) {
        // Up to 65536 variables are mapped in ascending order whatever the clauses; beyond that
        // only if there are at most four per clause, so 100000 variables need 25000 clauses.
        // Otherwise variables are created as clauses mention them, which spares the engine the
        // unused ones of a sparse file.
        for (int v = 1; v <= inst.used_vars; ++v) impl.inner(v);
    }
    for (const Clause& c : inst.hard) impl.engine_.add_hard(impl.inner(c));
    // An empty hard clause is recorded as a flag; an empty clause, which nothing satisfies,
    // carries it over to the engine.
    if (inst.has_empty_hard) impl.engine_.add_hard({});
    for (const SoftClause& c : inst.soft) impl.engine_.add_soft(impl.inner(c.lits), c.weight);
    // An empty soft clause is falsified by every assignment, so its weight is paid in every
    // solution, just as a fixed cost is.
    if (inst.fixed_cost > 0) impl.engine_.add_soft({}, inst.fixed_cost);
    // Variables the file declares but never uses still get a place in the models.
    impl.max_user_var_ = std::max(impl.max_user_var_, inst.num_vars);
    return s;
}

void Solver::add_hard(const std::vector<int>& clause) {
    impl_->check_literals(clause);
    impl_->engine_.add_hard(impl_->inner(clause));
}

void Solver::add_soft(const std::vector<int>& clause, std::int64_t weight) {
    if (weight < 1) throw Error("a soft clause's weight must be at least 1, not " + std::to_string(weight));
    impl_->check_literals(clause);
    // Comes before inner(), so that a weight refused for its total leaves no new variable behind.
    impl_->add_weight(weight);
    impl_->engine_.add_soft(impl_->inner(clause), weight);
}

void Solver::set_soft_literal(int lit, std::int64_t weight) {
    if (weight < 0) throw Error("a soft literal's weight must be at least 0, not " + std::to_string(weight));
    impl_->check_literal(lit);
    const Weight old = impl_->soft_literal_weight(lit);
    // The new weight replaces the old, so only the increase needs room: going from 5 to 8 checks
    // for 3, and lowering a weight checks nothing.
    if (weight > old) impl_->add_weight(weight - old);
    impl_->engine_.set_soft_literal(impl_->inner(lit), weight);
}

SolveResult Solver::solve(const std::vector<int>& assumptions, const SolveLimits& limits,
                          const SolutionCallback& on_solution) {
    impl_->check_literals(assumptions);
    // An assumption on a new variable creates it here, before the search, so the models of this
    // solve already cover it.
    std::vector<int> inner = impl_->inner(assumptions);
    StopControl stop;
    stop.set_time_limit(limits.time_limit);
    stop.set_stop_flag(limits.stop);
    if (limits.terminate) stop.set_terminate(limits.terminate);
    Impl::Listener listener(*impl_, on_solution, impl_->log_);
    SolveOutcome out = impl_->engine_.solve(inner, stop, listener, impl_->local_search_);
    if (impl_->log_) std::fflush(impl_->log_);
    SolveResult r;
    r.lower_bound = out.lower_bound;
    switch (out.status) {
    case Status::optimum: r.status = SolveStatus::optimum; break;
    case Status::satisfiable: r.status = SolveStatus::satisfiable; break;
    case Status::unsatisfiable: r.status = SolveStatus::unsatisfiable; break;
    case Status::unknown: r.status = SolveStatus::unknown; break;
    }
    // An empty best means no solution was found; cost and model then keep their defaults, while
    // the lower bound and status are set in either case.
    if (!out.best.empty()) {
        r.cost = out.cost;
        r.model = impl_->user_model(out.best);
    }
    return r;
}

// Returns the subset of the assumptions that the engine's core names, in the caller's literals, or
// nullopt when the engine gives no core.
std::optional<std::vector<int>> Solver::refute(const std::vector<int>& assumptions, const SolveLimits& limits) {
    impl_->check_literals(assumptions);
    std::vector<int> inner = impl_->inner(assumptions);
    StopControl stop;
    stop.set_time_limit(limits.time_limit);
    stop.set_stop_flag(limits.stop);
    if (limits.terminate) stop.set_terminate(limits.terminate);
    std::optional<std::vector<int>> core = impl_->engine_.refute(inner, stop);
    if (!core) return std::nullopt;
    // Back to the caller's literals (the mapping is one to one).
    std::unordered_map<int, int> outer;
    // emplace() keeps the first entry for a repeated assumption, which loses nothing, since equal
    // engine literals come from equal caller literals.
    for (size_t i = 0; i < inner.size(); ++i) outer.emplace(inner[i], assumptions[i]);
    // at() throws on a literal that was not among the assumptions, so the engine's core has to be
    // drawn from inner.
    for (int& lit : *core) lit = outer.at(lit);
    return core;
}

// The largest variable number, not a count: after a single clause {10} it is 10.
int Solver::num_vars() const { return impl_->max_user_var_; }
void Solver::set_local_search(bool on) { impl_->local_search_ = on; }
void Solver::set_log(std::FILE* log) { impl_->log_ = log; }

void Solver::set_option(std::string_view name, double value) {
    std::string error;
    // The qualification is needed: inside this member the plain name finds Solver::set_option,
    // which hides the free function.
    if (!keystone::set_option(impl_->engine_.options(), name, value, &error)) throw Error(error);
}

double Solver::option(std::string_view name) const {
    double value = 0;
    if (!get_option(impl_->engine_.options(), name, &value)) throw Error("unknown option '" + std::string(name) + "'");
    return value;
}

std::vector<OptionDescription> option_descriptions() {
    std::vector<OptionDescription> all;
    for (const OptionInfo& o : option_table()) {
        OptionDescription d;
        d.name = o.name;
        d.kind = o.kind == OptionInfo::Kind::flag    ? OptionDescription::Kind::flag
                 : o.kind == OptionInfo::Kind::whole ? OptionDescription::Kind::whole
                                                     : OptionDescription::Kind::real;
        d.default_value = o.default_value;
        d.least = o.least;
        d.most = o.most;
        d.use = o.use;
        all.push_back(std::move(d));
    }
    return all;
}

}  // namespace keystone
