// The Python module keystone_maxsat: keystone's exact MaxSAT solver with a
// modelling layer (exact/python/model.h) for Python programs.
//
//   s = keystone_maxsat.Solver()          # or Solver(wcnf), Solver.from_file(path)
//   x = s.new_vars(3)
//   s.add_hard([x[0], -x[1]]); s.add_soft([x[2]], 5); s.add_atmost(x, 2)
//   r = s.solve(assumptions=(), time_limit=None, on_solution=None)
//   r.status, r.cost, r.lower_bound, r.model, r.falsified, r.core, r.value(lit)
//
// solve() runs without the GIL. While it runs, the search polls a stop
// check that every few milliseconds takes the GIL and, in the main thread,
// runs Python's pending signal handlers, so Ctrl-C stops the search and the
// KeyboardInterrupt is raised once the solver is back in a consistent state.
// Python runs signal handlers in the main thread only, and so the module
// leaves a solve in another thread to its limits (or to interrupt()), as
// Python leaves that thread's own code (it installs no signal handler: the
// process's signals are its host's). An exception raised by a handler or by
// the on_solution callback stops the search the same way and is raised by
// solve(). Bad input raises ValueError with the library's message, a value
// of the wrong type TypeError.
//
// A thread that takes the GIL while the interpreter finalizes is ended by
// Python with pthread_exit, whose unwinding aborts the process (std::
// terminate) where it meets a noexcept frame, such as the destructor of
// pybind11's gil_scoped_release. So a solving thread takes the GIL back
// only through ReleasedGil, never in a destructor, and not at all once the
// interpreter is exiting: an atexit hook stops every running solve first,
// and their threads (daemon threads by then) park for good without
// touching Python, much as Python stops its own daemon threads.
#include <pybind11/pybind11.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "keystone/keystone.h"
#include "model.h"
#include "wcnf_file.h"

namespace py = pybind11;

namespace {

// How often a running solve looks for pending signals (Ctrl-C).
constexpr std::chrono::milliseconds signal_check_interval{5};

// How long the atexit hook waits for the running solves to stop.
constexpr std::chrono::seconds exit_wait{1};

bool interpreter_finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}

// Ends a solving thread for good once the interpreter is exiting: it can
// neither take the GIL nor return to Python without it. The thread sleeps
// with every signal blocked (so that they go to threads that handle them)
// until the process exits.
[[noreturn]] void park_thread() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) pause();
}

// The solves running without the GIL, and whether the interpreter is
// exiting. The atexit hook (stop_for_exit) raises `exiting` and waits until
// every running solve has parked or gone back to Python, so that no thread
// of the module waits for the GIL when finalization begins. Never
// destroyed: parked threads outlive every destructor.
class Solves {
public:
    static Solves& get() {
        static Solves* solves = new Solves;
        return *solves;
    }
    bool exiting() const { return exiting_.load(std::memory_order_acquire) || interpreter_finalizing(); }
    // A solve releases the GIL / has it back or parks.
    void enter() {
        std::lock_guard<std::mutex> hold(mutex_);
        ++running_;
    }
    void leave() {
        std::lock_guard<std::mutex> hold(mutex_);
        if (--running_ == 0) all_left_.notify_all();
    }
    // The atexit hook; the GIL is held.
    void stop_for_exit() {
        exiting_.store(true, std::memory_order_release);
        PyThreadState* state = PyEval_SaveThread();
        {
            std::unique_lock<std::mutex> hold(mutex_);
            all_left_.wait_for(hold, exit_wait, [this] { return running_ == 0; });
        }
        PyEval_RestoreThread(state);
    }

private:
    std::atomic<bool> exiting_{false};
    std::mutex mutex_;
    std::condition_variable all_left_;
    int running_ = 0;
};

// Where Python's unwinding of a thread is caught, the handler is catch
// (...): the unwinding has no exception object to bind a reference to, and
// the handler parks the thread, so it never ends and owes no rethrow.
//
// The GIL released by a solving thread (release()), taken back only
// through take() and end(). A thread that finds the interpreter exiting
// does not take it; one that Python ends while it waits for the GIL
// (pthread_exit, if finalization began meanwhile) parks where the unwinding
// reaches this frame, before it could cross a noexcept one. The main
// thread, which finalizes the interpreter, is never ended so: its solves
// (from an atexit handler, say) run as always.
class ReleasedGil {
public:
    ReleasedGil() = default;
    ReleasedGil(const ReleasedGil&) = delete;
    ReleasedGil& operator=(const ReleasedGil&) = delete;
    void release() {
        main_thread_ = _PyOS_IsMainThread() != 0;
        Solves::get().enter();
        state_ = PyEval_SaveThread();
    }
    // Takes the GIL for a moment (give() releases it again); false, without
    // the GIL, once the interpreter is exiting.
    bool take() {
        if (exiting()) return false;
        restore();
        return true;
    }
    void give() { state_ = PyEval_SaveThread(); }
    // Takes the GIL back for good, to return to Python; parks instead once
    // the interpreter is exiting.
    void end() {
        if (exiting()) park();
        restore();
        Solves::get().leave();
    }
    // Called where Python's unwinding of this thread was caught.
    [[noreturn]] static void park() {
        Solves::get().leave();
        park_thread();
    }

private:
    bool exiting() const { return !main_thread_ && Solves::get().exiting(); }
    void restore() {
        try {
            PyEval_RestoreThread(state_);
        } catch (...) {
            park();
        }
    }
    PyThreadState* state_ = nullptr;
    bool main_thread_ = false;
};

using keystone::modeling::Formula;
using keystone::modeling::Model;
using keystone::modeling::Outcome;
using keystone::modeling::Relation;

// An int, or an object that stands for one (__index__: numpy's integer
// types, among others); what names it in messages. A float is refused
// even when whole, as Python's own indexing refuses it.
py::object as_int(PyObject* item, const char* what) {
    if (PyLong_Check(item)) return py::reinterpret_borrow<py::object>(item);
    if (!PyFloat_Check(item) && PyIndex_Check(item)) {
        PyObject* value = PyNumber_Index(item);
        if (value == nullptr) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(value);
    }
    throw py::type_error(std::string(what) + " must be an int, not " + Py_TYPE(item)->tp_name);
}

// An int as a C++ integer in [low, high]; ValueError beyond.
long long to_integer(PyObject* item, long long low, long long high, const char* what) {
    int overflow = 0;
    long long value;
    if (PyLong_Check(item)) {
        value = PyLong_AsLongLongAndOverflow(item, &overflow);
    } else {
        py::object number = as_int(item, what);
        value = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    }
    if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow != 0 || value < low || value > high) {
        throw py::value_error(std::string(what) + " " + py::repr(item).cast<std::string>() + " is out of range");
    }
    return value;
}

// An int clamped to [low, high] (a bound beyond them means the same as the
// end it is clamped to).
long long to_clamped(PyObject* item, long long low, long long high, const char* what) {
    py::object number = as_int(item, what);
    int overflow = 0;
    long long value = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow > 0 || value > high) return high;
    if (overflow < 0 || value < low) return low;
    return value;
}

// A clause, a list of literals or of weights: any sequence (or iterable)
// of ints.
template <class Out, class Convert>
std::vector<Out> to_vector(py::handle items, const char* message, Convert convert) {
    py::object fast = py::reinterpret_steal<py::object>(PySequence_Fast(items.ptr(), message));
    if (!fast) throw py::error_already_set();
    Py_ssize_t size = PySequence_Fast_GET_SIZE(fast.ptr());
    PyObject** elements = PySequence_Fast_ITEMS(fast.ptr());
    std::vector<Out> out;
    out.reserve(static_cast<size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) out.push_back(convert(elements[i]));
    return out;
}

// The range check keeps every literal's negation representable; literal 0
// is left to the model, whose message names it.
int to_literal(PyObject* item) { return static_cast<int>(to_integer(item, -INT_MAX, INT_MAX, "literal")); }

std::vector<int> to_literals(py::handle literals) {
    return to_vector<int>(literals, "literals must be given as a list of ints", to_literal);
}

// The same into a buffer kept from call to call (the clause calls, which
// come by the hundred thousand).
void to_literals(py::handle literals, std::vector<int>& out) {
    out.clear();
    if (PyList_CheckExact(literals.ptr()) || PyTuple_CheckExact(literals.ptr())) {
        PyObject** items = PySequence_Fast_ITEMS(literals.ptr());
        const Py_ssize_t size = PySequence_Fast_GET_SIZE(literals.ptr());
        for (Py_ssize_t i = 0; i < size; ++i) out.push_back(to_literal(items[i]));
        return;
    }
    out = to_literals(literals);
}

std::int64_t to_weight(py::handle weight) {
    return static_cast<std::int64_t>(to_integer(weight.ptr(), LLONG_MIN, LLONG_MAX, "weight"));
}

// A time limit: a number of seconds. An int too large for a float is a
// time beyond any limit (or, negative, below any).
double to_seconds(PyObject* value) {
    if (PyFloat_Check(value)) return PyFloat_AsDouble(value);
    py::object number;
    if (PyLong_Check(value) || (PyIndex_Check(value) && !PyFloat_Check(value))) {
        number = as_int(value, "time_limit");
    } else if (Py_TYPE(value)->tp_as_number != nullptr && Py_TYPE(value)->tp_as_number->nb_float != nullptr &&
               !PyUnicode_Check(value)) {
        double seconds = PyFloat_AsDouble(value);  // numpy's floats, among others
        if (seconds == -1.0 && PyErr_Occurred()) throw py::error_already_set();
        return seconds;
    } else {
        throw py::type_error(std::string("time_limit must be a number of seconds or None, not ") +
                             Py_TYPE(value)->tp_name);
    }
    double seconds = PyLong_AsDouble(number.ptr());
    if (seconds == -1.0 && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
        PyErr_Clear();
        py::int_ zero(0);
        const int positive = PyObject_RichCompareBool(number.ptr(), zero.ptr(), Py_GT);
        if (positive < 0) throw py::error_already_set();
        return positive ? HUGE_VAL : -HUGE_VAL;
    }
    return seconds;
}

// A list of ints as a new list; nullptr, with the Python error set, on failure.
PyObject* new_int_list(const std::vector<int>& values) {
    PyObject* out = PyList_New(static_cast<Py_ssize_t>(values.size()));
    if (out == nullptr) return nullptr;
    for (size_t i = 0; i < values.size(); ++i) {
        PyObject* value = PyLong_FromLong(values[i]);
        if (value == nullptr) {
            Py_DECREF(out);
            return nullptr;
        }
        PyList_SET_ITEM(out, static_cast<Py_ssize_t>(i), value);
    }
    return out;
}

py::list to_list(const std::vector<int>& values) {
    PyObject* out = new_int_list(values);
    if (out == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::list>(out);
}

Relation to_relation(const py::handle& op) {
    if (!PyUnicode_Check(op.ptr())) {
        throw py::type_error(std::string("op must be '<=', '>=' or '==', not ") + Py_TYPE(op.ptr())->tp_name);
    }
    const std::string text = op.cast<std::string>();
    if (text == "<=") return Relation::at_most;
    if (text == ">=") return Relation::at_least;
    if (text == "==") return Relation::equal;
    throw py::value_error("op must be '<=', '>=' or '==', not " + py::repr(op).cast<std::string>());
}

// What solve() returns. The attributes are plain Python objects, made once.
struct Result {
    py::str status;
    py::object cost;  // int, or None without a solution
    std::int64_t lower_bound = 0;
    py::object model;      // list of ints, or None without a solution
    py::object falsified;  // list of ints, or None without a solution
    py::object core;       // list of ints after 'unsatisfiable', else None

    bool value(const py::handle& lit) const {
        const int literal = to_literal(lit.ptr());
        if (literal == 0) throw py::value_error("a literal is 0");
        if (model.is_none())
            throw py::value_error("this result has no model (status " + status.cast<std::string>() + ")");
        const size_t var = static_cast<size_t>(literal < 0 ? -literal : literal);
        PyObject* list = model.ptr();
        if (var > static_cast<size_t>(PyList_GET_SIZE(list))) return false;  // named nowhere: false
        const long v = PyLong_AsLong(PyList_GET_ITEM(list, static_cast<Py_ssize_t>(var - 1)));
        return (v > 0) == (literal > 0);
    }
};

Result to_result(Outcome&& outcome) {
    Result out;
    out.status = py::str(keystone::to_string(outcome.status));
    out.lower_bound = outcome.lower_bound;
    if (outcome.cost) {
        out.cost = py::int_(static_cast<long long>(*outcome.cost));
        out.model = to_list(outcome.model);
        out.falsified = to_list(outcome.falsified);
    } else {
        out.cost = py::none();
        out.model = py::none();
        out.falsified = py::none();
    }
    out.core = outcome.core ? py::object(to_list(*outcome.core)) : py::object(py::none());
    return out;
}

// The exception a Python callback or signal handler raised while the GIL
// was released; kept (with the GIL held) until solve() can raise it.
class PendingError {
public:
    PendingError() = default;
    PendingError(const PendingError&) = delete;
    PendingError& operator=(const PendingError&) = delete;
    ~PendingError() {
        Py_XDECREF(type_);
        Py_XDECREF(value_);
        Py_XDECREF(traceback_);
    }
    // Takes the current Python error; the GIL is held.
    void fetch() {
        if (set_) {
            PyErr_Clear();  // the first error wins
            return;
        }
        PyErr_Fetch(&type_, &value_, &traceback_);
        set_ = true;
    }
    bool set() const { return set_; }
    // Raises the kept error; the GIL is held.
    [[noreturn]] void raise() {
        PyErr_Restore(type_, value_, traceback_);
        type_ = value_ = traceback_ = nullptr;
        set_ = false;
        throw py::error_already_set();
    }

private:
    PyObject* type_ = nullptr;
    PyObject* value_ = nullptr;
    PyObject* traceback_ = nullptr;
    bool set_ = false;
};

// Runs a C++ call without the GIL (one that calls no Python).
template <class Call>
auto without_gil(Call call) -> decltype(call()) {
    ReleasedGil gil;
    gil.release();
    try {
        auto out = call();
        gil.end();
        return out;
    } catch (...) {
        gil.end();
        throw;
    }
}

// The module's WCNF: hard clauses and (clause, weight) pairs in plain
// Python lists, which the caller may also change directly.
struct Wcnf {
    py::list hard;
    py::list soft;
    int declared_vars = 0;  // from a file's header

    void append(const py::handle& clause, const py::handle& weight) {
        py::list lits = to_list(to_literals(clause));
        for (auto item : lits)
            if (item.cast<int>() == 0) throw py::value_error("a literal is 0 (0 only ends a clause in files)");
        if (weight.is_none()) {
            hard.append(lits);
            return;
        }
        const std::int64_t w = to_weight(weight);
        if (w == 0) throw py::value_error("a soft clause's weight must not be 0");
        soft.append(py::make_tuple(lits, py::int_(static_cast<long long>(w))));
    }

    // The clauses as a Formula, each entry checked.
    Formula formula() const {
        Formula f;
        f.num_vars = declared_vars;
        for (auto clause : hard) f.hard.push_back(to_literals(clause));
        for (auto entry : soft) {
            py::object pair = py::reinterpret_borrow<py::object>(entry);
            if (!PyTuple_Check(pair.ptr()) && !PyList_Check(pair.ptr()))
                throw py::type_error("a soft entry must be a pair (clause, weight)");
            py::sequence seq = pair.cast<py::sequence>();
            if (py::len(seq) != 2) throw py::value_error("a soft entry must be a pair (clause, weight)");
            f.soft.emplace_back(to_literals(seq[0]), to_weight(seq[1]));
        }
        auto widen = [&f](const std::vector<int>& c) {
            for (int lit : c) {
                if (lit == 0) throw py::value_error("a literal is 0 (0 only ends a clause in files)");
                f.num_vars = std::max(f.num_vars, lit < 0 ? -lit : lit);
            }
        };
        for (const auto& c : f.hard) widen(c);
        for (const auto& [c, w] : f.soft) {
            widen(c);
            if (w == 0) throw py::value_error("a soft clause's weight must not be 0");
        }
        return f;
    }

    static Wcnf from_formula(const Formula& f) {
        Wcnf out;
        out.declared_vars = f.num_vars;
        for (const auto& c : f.hard) out.hard.append(to_list(c));
        for (const auto& [c, w] : f.soft)
            out.soft.append(py::make_tuple(to_list(c), py::int_(static_cast<long long>(w))));
        return out;
    }

    static Wcnf from_file(const py::object& path) {
        std::string file = py::module_::import("os").attr("fsencode")(path).cast<std::string>();
        Formula f = without_gil([&] { return keystone::modeling::read_formula(file); });
        return from_formula(f);
    }

    void to_file(const py::object& path) const {
        const std::string text = keystone::modeling::formula_text(formula());
        py::object file = py::module_::import("builtins").attr("open")(path, "w", py::arg("encoding") = "ascii");
        try {
            file.attr("write")(text);
        } catch (...) {
            file.attr("close")();
            throw;
        }
        file.attr("close")();
    }

    int num_vars() const { return formula().num_vars; }
};

// Numbers for the objects of a model: id(obj) is the same int for equal
// objects, counting from start; obj(id) gives the object back.
class VarPool {
public:
    explicit VarPool(const py::handle& start) {
        start_ = static_cast<int>(to_integer(start.ptr(), 1, INT_MAX, "start"));
    }
    int id(const py::handle& obj) {
        PyObject* found = PyDict_GetItemWithError(ids_.ptr(), obj.ptr());  // TypeError when unhashable
        if (found != nullptr) return static_cast<int>(PyLong_AsLong(found));
        if (PyErr_Occurred()) throw py::error_already_set();
        const long long next = static_cast<long long>(start_) + static_cast<long long>(py::len(objects_));
        if (next > INT_MAX) throw py::value_error("the pool's numbers go up to 2147483647");
        ids_[obj] = py::int_(next);
        objects_.append(obj);
        return static_cast<int>(next);
    }
    py::object obj(const py::handle& id) const {
        const long long i = to_integer(id.ptr(), LLONG_MIN, LLONG_MAX, "id") - start_;
        if (i < 0 || i >= static_cast<long long>(py::len(objects_))) return py::none();
        return objects_[static_cast<size_t>(i)];
    }
    // The largest number handed out (start - 1 before the first).
    int top() const { return start_ - 1 + static_cast<int>(py::len(objects_)); }
    bool contains(const py::handle& obj) const {
        const int found = PyDict_Contains(ids_.ptr(), obj.ptr());
        if (found < 0) throw py::error_already_set();
        return found != 0;
    }
    size_t size() const { return py::len(objects_); }
    int start() const { return start_; }

private:
    int start_ = 1;
    py::dict ids_;
    py::list objects_;
};

class PySolver {
public:
    explicit PySolver(const py::object& formula) {
        if (formula.is_none()) {
            model_ = std::make_unique<Model>();
            return;
        }
        if (!py::isinstance<Wcnf>(formula))
            throw py::type_error(std::string("formula must be a WCNF or None, not ") + Py_TYPE(formula.ptr())->tp_name);
        Formula f = formula.cast<const Wcnf&>().formula();
        model_ = without_gil([&] { return std::make_unique<Model>(f); });
    }

    static std::unique_ptr<PySolver> from_file(const py::object& path) {
        std::string file = py::module_::import("os").attr("fsencode")(path).cast<std::string>();
        auto solver = std::make_unique<PySolver>(py::none());
        solver->model_ = without_gil([&] { return std::make_unique<Model>(keystone::modeling::read_formula(file)); });
        return solver;
    }

    py::list new_vars(const py::handle& count) {
        const int n = static_cast<int>(to_integer(count.ptr(), 0, INT_MAX, "n"));
        Exclusive use(*this);
        const int first = model().new_vars(n);
        std::vector<int> vars(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) vars[static_cast<size_t>(i)] = first + i;
        return to_list(vars);
    }

    int new_var() {
        Exclusive use(*this);
        return model().new_var();
    }

    // The buffer is the solver's: the literals are read once the call has
    // the solver to itself.
    void add_hard(const py::handle& clause) {
        Exclusive use(*this);
        to_literals(clause, buffer_);
        model().add_hard(buffer_);
    }

    void add_soft(const py::handle& clause, const py::handle& weight) {
        Exclusive use(*this);
        to_literals(clause, buffer_);
        std::int64_t w = to_weight(weight);
        model().add_soft(buffer_, w);
    }

    void set_soft_literal(const py::handle& lit, const py::handle& weight) {
        int literal = to_literal(lit.ptr());
        std::int64_t w = to_weight(weight);
        Exclusive use(*this);
        model().set_soft_literal(literal, w);
    }

    void add_cardinality(const py::handle& lits, const py::handle& k, Relation relation) {
        std::vector<int> literals = to_literals(lits);
        // Beyond the number of literals every bound means the same.
        const std::int64_t bound = to_clamped(k.ptr(), -(1LL << 62), 1LL << 62, "k");
        Exclusive use(*this);
        model().add_cardinality(literals, relation, bound);
    }

    void add_linear(const py::handle& lits, const py::handle& weights, const py::handle& op, const py::handle& bound) {
        std::vector<int> literals = to_literals(lits);
        std::vector<std::int64_t> w = to_vector<std::int64_t>(
            weights, "weights must be given as a list of ints",
            [](PyObject* item) { return static_cast<std::int64_t>(to_integer(item, LLONG_MIN, LLONG_MAX, "weight")); });
        const Relation relation = to_relation(op);
        // Beyond the weights' limit (2^62 in all) every bound means the same.
        const std::int64_t b = to_clamped(bound.ptr(), -(1LL << 62) - 1, (1LL << 62) + 1, "bound");
        Exclusive use(*this);
        model().add_linear(literals, w, relation, b);
    }

    int num_vars() {
        Exclusive use(*this);
        return model().num_vars();
    }

    Wcnf to_wcnf() {
        Formula f;
        {
            Exclusive use(*this);
            f = model().formula();
        }
        return Wcnf::from_formula(f);
    }

    void interrupt() { interrupted_.store(true); }

    // Search options by name (keystone --help lists them); a switch takes
    // True/False or 0/1. A refused value changes nothing.
    void set_option(const std::string& name, const py::handle& value) {
        if (PyBool_Check(value.ptr())) {
            Exclusive use(*this);
            model().set_option(name, value.ptr() == Py_True ? 1.0 : 0.0);
            return;
        }
        if (!PyNumber_Check(value.ptr()) || PyComplex_Check(value.ptr())) {
            throw py::type_error("an option's value must be a number or a bool");
        }
        double number;
        if (PyIndex_Check(value.ptr())) {
            // Whole numbers beyond a double's exact range are still refused
            // by the option's range check below.
            number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr())).cast<double>();
        } else {
            number = PyFloat_AsDouble(value.ptr());
            if (number == -1.0 && PyErr_Occurred()) throw py::error_already_set();
        }
        Exclusive use(*this);
        model().set_option(name, number);
    }

    double option(const std::string& name) {
        Exclusive use(*this);
        return model().option(name);
    }

    void close() {
        Exclusive use(*this);
        model_.reset();
    }

    Result solve(const py::handle& assumptions, const py::handle& time_limit, const py::handle& on_solution) {
        std::vector<int> assumed;
        if (!assumptions.is_none()) assumed = to_literals(assumptions);
        keystone::SolveLimits limits;
        if (!time_limit.is_none()) {
            double seconds = to_seconds(time_limit.ptr());
            if (!(seconds > 0)) throw py::value_error("time_limit must be a positive number of seconds");
            if (std::isfinite(seconds)) limits.time_limit = seconds;
        }
        if (!on_solution.is_none() && !PyCallable_Check(on_solution.ptr())) {
            throw py::type_error("on_solution must be callable");
        }
        return to_result(run(assumed, {}, limits, on_solution));
    }

    // One solve: without the GIL, stopped by Ctrl-C (in the main thread),
    // interrupt(), an exception of on_solution, or the limits.
    Outcome run(const std::vector<int>& assumed, const std::vector<int>& extra, keystone::SolveLimits limits,
                const py::handle& on_solution) {
        // Python runs signal handlers in the main thread only.
        const bool main_thread = _PyOS_IsMainThread() != 0;

        PendingError error;
        bool stopping = false;
        ReleasedGil gil;
        // With the GIL: an exception a signal handler raised stops the search.
        auto check_signals = [&]() {
            if (main_thread && PyErr_CheckSignals() != 0) {
                error.fetch();
                stopping = true;
            }
        };
        auto next_check = std::chrono::steady_clock::now() + signal_check_interval;
        limits.stop = &interrupted_;
        limits.terminate = [&]() {
            if (stopping) return true;
            auto now = std::chrono::steady_clock::now();
            if (now < next_check) return false;
            next_check = now + signal_check_interval;
            if (!gil.take()) return stopping = true;  // the interpreter is exiting
            try {
                check_signals();
            } catch (...) {
                ReleasedGil::park();
            }
            gil.give();
            return stopping;
        };
        keystone::modeling::ModelCallback callback;
        if (!on_solution.is_none()) {
            // Plain C calls, without C++ objects that an unwinding would
            // destroy without the GIL.
            callback = [&](std::int64_t cost, const std::vector<int>& model) {
                if (stopping) return;
                if (!gil.take()) {
                    stopping = true;
                    return;
                }
                try {
                    PyObject* list = new_int_list(model);
                    PyObject* answer = list == nullptr ? nullptr
                                                       : PyObject_CallFunction(on_solution.ptr(), "LN",
                                                                               static_cast<long long>(cost), list);
                    if (answer == nullptr) {
                        error.fetch();
                        stopping = true;
                    } else {
                        Py_DECREF(answer);
                    }
                } catch (...) {
                    ReleasedGil::park();
                }
                gil.give();
            };
        }

        Outcome outcome;
        {
            Exclusive use(*this);
            Model& m = model();
            interrupted_.store(false);
            gil.release();
            try {
                outcome = m.solve(assumed, limits, callback, extra);
            } catch (...) {
                gil.end();
                throw;
            }
            gil.end();
        }
        if (error.set()) error.raise();
        return outcome;
    }

    // For an enumeration: calls on the model, one at a time with the others.
    template <class Call>
    auto with_model(Call call) -> decltype(call(std::declval<Model&>())) {
        Exclusive use(*this);
        return call(model());
    }

private:
    Model& model() {
        if (!model_) throw py::value_error("this solver is closed");
        return *model_;
    }

    // One call at a time per solver: solve() releases the GIL, so another
    // Python thread could otherwise change the solver while it searches.
    class Exclusive {
    public:
        explicit Exclusive(PySolver& owner) : owner_(owner) {
            if (owner_.busy_.exchange(true)) {
                throw std::runtime_error(
                    "this solver is in use: one call at a time per solver (from another thread, or from a "
                    "callback of its own solve)");
            }
        }
        ~Exclusive() { owner_.busy_.store(false); }
        Exclusive(const Exclusive&) = delete;
        Exclusive& operator=(const Exclusive&) = delete;

    private:
        PySolver& owner_;
    };

    std::unique_ptr<Model> model_;
    std::vector<int> buffer_;
    std::atomic<bool> busy_{false};
    std::atomic<bool> interrupted_{false};
};

// Solver.enumerate(): the optimal models one after another, each checked
// against the clauses and kept from coming again by a blocking clause that
// holds only while the enumeration's activation literal is assumed; the
// end of the enumeration (or of this object) retires them all.
class Enumeration {
public:
    Enumeration(py::object owner, std::vector<int> assumptions, std::optional<long long> limit)
        : owner_(std::move(owner)), assumptions_(std::move(assumptions)), limit_(limit) {}
    Enumeration(const Enumeration&) = delete;
    Enumeration& operator=(const Enumeration&) = delete;
    ~Enumeration() {
        try {
            finish();
        } catch (...) {
            // The solver is busy or gone: its blocking clauses stay inactive.
        }
    }

    Result next() {
        if (done_ || (limit_ && count_ >= *limit_)) {
            finish();
            throw py::stop_iteration();
        }
        PySolver& solver = owner_.cast<PySolver&>();
        if (activation_ == 0) activation_ = solver.with_model([](Model& m) { return m.begin_enumeration(); });
        Outcome outcome = solver.run(assumptions_, {activation_}, {}, py::none());
        const bool same =
            outcome.status == keystone::SolveStatus::optimum && (!first_cost_ || outcome.cost == first_cost_);
        if (!same) {
            finish();
            throw py::stop_iteration();
        }
        if (!solver.with_model([&](Model& m) { return m.verify(outcome); }))
            throw std::runtime_error("an enumerated model failed its check against the clauses (a solver fault)");
        solver.with_model([&](Model& m) {
            m.block(activation_, outcome);
            return 0;
        });
        first_cost_ = outcome.cost;
        ++count_;
        return to_result(std::move(outcome));
    }

    void finish() {
        if (done_) return;
        done_ = true;
        if (activation_ != 0) {
            const int a = activation_;
            owner_.cast<PySolver&>().with_model([a](Model& m) {
                m.end_enumeration(a);
                return 0;
            });
        }
    }

private:
    py::object owner_;
    std::vector<int> assumptions_;
    std::optional<long long> limit_;
    int activation_ = 0;
    std::optional<std::int64_t> first_cost_;
    long long count_ = 0;
    bool done_ = false;
};

// add_hard and add_soft as plain CPython methods (vectorcall, without
// pybind11's dispatcher, which costs about as much as the call itself): the
// arguments by position or by name, the C++ exceptions as pybind11 would
// translate them.
PyTypeObject* solver_type = nullptr;

bool set_python_error() {
    try {
        throw;
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (const py::builtin_exception& e) {
        e.set_error();
    } catch (const keystone::Error& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    }
    return false;
}

// The arguments named in `names`, by position or keyword, all required.
bool parse_arguments(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, const char* const* names,
                     Py_ssize_t count, PyObject** out, const char* function) {
    if (nargs > count) {
        PyErr_Format(PyExc_TypeError, "%s() takes %zd arguments (%zd given)", function, count, nargs);
        return false;
    }
    for (Py_ssize_t i = 0; i < count; ++i) out[i] = i < nargs ? args[i] : nullptr;
    const Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < keywords; ++k) {
        PyObject* name = PyTuple_GET_ITEM(kwnames, k);
        Py_ssize_t i = 0;
        while (i < count && PyUnicode_CompareWithASCIIString(name, names[i]) != 0) ++i;
        if (i == count || out[i] != nullptr) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected or repeated argument %R", function, name);
            return false;
        }
        out[i] = args[nargs + k];
    }
    for (Py_ssize_t i = 0; i < count; ++i) {
        if (out[i] == nullptr) {
            PyErr_Format(PyExc_TypeError, "%s() missing argument '%s'", function, names[i]);
            return false;
        }
    }
    return true;
}

PySolver* solver_of(PyObject* self) {
    if (solver_type == nullptr || !PyObject_TypeCheck(self, solver_type)) {
        PyErr_SetString(PyExc_TypeError, "not a keystone_maxsat.Solver");
        return nullptr;
    }
    auto* inst = reinterpret_cast<py::detail::instance*>(self);
    PySolver* solver = inst->get_value_and_holder().holder<std::unique_ptr<PySolver>>().get();
    if (solver == nullptr) PyErr_SetString(PyExc_TypeError, "the Solver is not initialized");
    return solver;
}

PyObject* fast_add_hard(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const char* const names[] = {"clause"};
    PyObject* a[1];
    if (!parse_arguments(args, nargs, kwnames, names, 1, a, "add_hard")) return nullptr;
    PySolver* solver = solver_of(self);
    if (solver == nullptr) return nullptr;
    try {
        solver->add_hard(a[0]);
    } catch (...) {
        set_python_error();
        return nullptr;
    }
    Py_RETURN_NONE;
}

PyObject* fast_add_soft(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const char* const names[] = {"clause", "weight"};
    PyObject* a[2];
    if (!parse_arguments(args, nargs, kwnames, names, 2, a, "add_soft")) return nullptr;
    PySolver* solver = solver_of(self);
    if (solver == nullptr) return nullptr;
    try {
        solver->add_soft(a[0], a[1]);
    } catch (...) {
        set_python_error();
        return nullptr;
    }
    Py_RETURN_NONE;
}

PyMethodDef fast_methods[] = {
    {"add_hard", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(fast_add_hard)),
     METH_FASTCALL | METH_KEYWORDS,
     "add_hard($self, /, clause)\n--\n\nAdds a hard clause: a list of non-zero ints (DIMACS literals)."},
    {"add_soft", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(fast_add_soft)),
     METH_FASTCALL | METH_KEYWORDS,
     "add_soft($self, /, clause, weight)\n--\n\nAdds a soft clause: a solution falsifying it pays weight (any "
     "non-zero int; a negative one is a reward)."},
};

}  // namespace

PYBIND11_MODULE(keystone_maxsat, m) {
    m.doc() =
        "keystone_maxsat: keystone's exact MaxSAT solver (hard and weighted soft clauses, cardinality and "
        "pseudo-Boolean constraints, incremental solving, enumeration of optima, cores).";
    m.attr("__version__") = keystone::version();
    m.def(
        "options",
        [] {
            py::list rows;
            for (const auto& o : keystone::option_descriptions()) {
                const char* kind = o.kind == keystone::OptionDescription::Kind::flag    ? "flag"
                                   : o.kind == keystone::OptionDescription::Kind::whole ? "whole"
                                                                                        : "real";
                rows.append(py::make_tuple(o.name, kind, o.default_value, o.least, o.most, o.use));
            }
            return rows;
        },
        "The search options Solver.set_option takes: (name, kind, default, least, most, use) for each, kind one "
        "of 'flag', 'whole', 'real'.");

    // Stops the running solves before the interpreter finalizes (atexit
    // runs once threading has joined the non-daemon threads).
    py::module_::import("atexit").attr("register")(
        py::cpp_function([]() { Solves::get().stop_for_exit(); }, py::name("_stop_solves_for_exit")));

    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) std::rethrow_exception(thrown);
        } catch (const keystone::Error& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        }
    });

    py::class_<Result>(m, "Result", "What Solver.solve returns.")
        .def_readonly("status", &Result::status,
                      "'optimum', 'satisfiable' (stopped with a solution), 'unsatisfiable' or 'unknown'.")
        .def_readonly("cost", &Result::cost,
                      "Sum of the weights of the soft clauses the model falsifies (and of the soft literals it "
                      "sets); None without a solution.")
        .def_readonly("lower_bound", &Result::lower_bound, "A proved lower bound on the cost of every solution.")
        .def_readonly("model", &Result::model,
                      "One int per variable, variable 1 first, its sign the value; None without a solution.")
        .def_readonly("falsified", &Result::falsified,
                      "Indices (in the order added, from 0) of the soft clauses the model falsifies; None "
                      "without a solution.")
        .def_readonly("core", &Result::core,
                      "After 'unsatisfiable': a subset of the assumptions that the hard clauses refute (empty "
                      "when the hard clauses alone are infeasible); None otherwise.")
        .def("value", &Result::value, py::arg("lit"),
             "Whether the model sets lit true (False for a variable beyond the model).")
        .def("__repr__", [](const Result& r) {
            return "Result(status=" + py::repr(r.status).cast<std::string>() +
                   ", cost=" + py::repr(r.cost).cast<std::string>() + ", lower_bound=" + std::to_string(r.lower_bound) +
                   ")";
        });

    py::class_<Wcnf>(m, "WCNF", "A weighted instance as plain lists: hard clauses and (clause, weight) pairs.")
        .def(py::init<>())
        .def_readonly("hard", &Wcnf::hard, "The hard clauses: a list of lists of ints.")
        .def_readonly("soft", &Wcnf::soft, "The soft clauses: a list of (clause, weight) pairs, weights non-zero.")
        .def("append", &Wcnf::append, py::arg("clause"), py::arg("weight") = py::none(),
             "Adds a hard clause (weight None) or a soft clause of that non-zero weight.")
        .def_property_readonly("num_vars", &Wcnf::num_vars,
                               "The largest variable of the clauses (or of the file's header, if larger).")
        .def_static("from_file", &Wcnf::from_file, py::arg("path"),
                    "The instance of a file: WCNF (old or 2022 format) or CNF, plain or compressed (gzip, xz, "
                    "bzip2, zstd), clauses exactly as written.")
        .def("to_file", &Wcnf::to_file, py::arg("path"),
             "Writes the instance in the 2022 WCNF format (a negative weight -w as weight w on the clause's "
             "negation; the constant noted in a comment).")
        .def("__repr__", [](const Wcnf& w) {
            return "WCNF(" + std::to_string(py::len(w.hard)) + " hard, " + std::to_string(py::len(w.soft)) + " soft)";
        });

    py::class_<VarPool>(m, "VarPool", "Stable variable numbers for hashable objects.")
        .def(py::init<const py::handle&>(), py::arg("start") = 1)
        .def("id", &VarPool::id, py::arg("obj"), "The number of obj, new ones counting up from start.")
        .def("obj", &VarPool::obj, py::arg("id"), "The object of a number; None for a number not handed out.")
        .def_property_readonly("top", &VarPool::top, "The largest number handed out (start - 1 before any).")
        .def_property_readonly("start", &VarPool::start, "The first number.")
        .def("__contains__", &VarPool::contains, py::arg("obj"))
        .def("__len__", &VarPool::size);

    py::class_<Enumeration>(m, "Enumeration", "The iterator Solver.enumerate returns.")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &Enumeration::next)
        .def("close", &Enumeration::finish, "Ends the enumeration; the solver forgets what it blocked.");

    py::class_<PySolver> solver(m, "Solver",
                                "An exact MaxSAT solver: add clauses and constraints, solve, change the instance, "
                                "solve again.");
    solver.def(py::init<const py::object&>(), py::arg("formula") = py::none())
        .def_static("from_file", &PySolver::from_file, py::arg("path"),
                    "A solver holding the instance of a file (any format WCNF.from_file reads). ValueError with "
                    "the reader's message when refused.")
        .def("new_var", &PySolver::new_var, "A variable above every one named so far.")
        .def("new_vars", &PySolver::new_vars, py::arg("n"), "n new variables in a row, as a list.")
        .def("set_soft_literal", &PySolver::set_soft_literal, py::arg("lit"), py::arg("weight"),
             "A solution that sets lit true pays weight (>= 0); declaring lit again replaces its weight "
             "(0 removes it).")
        .def(
            "add_atmost",
            [](PySolver& s, const py::handle& lits, const py::handle& k) {
                s.add_cardinality(lits, k, Relation::at_most);
            },
            py::arg("lits"), py::arg("k"), "At most k of lits true (a repeated literal counts each time).")
        .def(
            "add_atleast",
            [](PySolver& s, const py::handle& lits, const py::handle& k) {
                s.add_cardinality(lits, k, Relation::at_least);
            },
            py::arg("lits"), py::arg("k"), "At least k of lits true.")
        .def(
            "add_exactly",
            [](PySolver& s, const py::handle& lits, const py::handle& k) {
                s.add_cardinality(lits, k, Relation::equal);
            },
            py::arg("lits"), py::arg("k"), "Exactly k of lits true.")
        .def("add_linear", &PySolver::add_linear, py::arg("lits"), py::arg("weights"), py::arg("op"), py::arg("bound"),
             "sum(w * lit) op bound, op one of '<=', '>=', '=='; a true literal counts 1.")
        .def_property_readonly("num_vars", &PySolver::num_vars,
                               "The largest variable named by a clause, constraint, soft literal, assumption "
                               "or new_var.")
        .def("solve", &PySolver::solve, py::arg("assumptions") = py::tuple(), py::arg("time_limit") = py::none(),
             py::arg("on_solution") = py::none(),
             "Solves under the assumptions (literals that hold for this call only), within time_limit "
             "seconds if given; on_solution(cost, model) is called for each better solution. Returns a "
             "Result. Ctrl-C stops the search and raises KeyboardInterrupt in the main thread; "
             "interrupt() stops it from any thread.")
        .def(
            "enumerate",
            [](py::object self, const py::handle& limit, const py::handle& assumptions) {
                std::optional<long long> n;
                if (!limit.is_none()) n = to_integer(limit.ptr(), 0, LLONG_MAX, "limit");
                std::vector<int> assumed;
                if (!assumptions.is_none()) assumed = to_literals(assumptions);
                self.cast<PySolver&>().num_vars();  // a closed or busy solver refuses here
                return std::make_unique<Enumeration>(self, std::move(assumed), n);
            },
            py::arg("limit") = py::none(), py::arg("assumptions") = py::tuple(),
            "An iterator over the optimal results (at most limit), each model different on the instance's "
            "variables; the solver forgets the blocking afterwards.")
        .def("interrupt", &PySolver::interrupt, "Stops the running solve (from any thread) as its time limit would.")
        .def("set_option", &PySolver::set_option, py::arg("name"), py::arg("value"),
             "Sets a search option by name for the solves to come (options() lists them); ValueError for an "
             "unknown name or a value out of range, and nothing changes.")
        .def("option", &PySolver::option, py::arg("name"), "The value of a search option.")
        .def("to_wcnf", &PySolver::to_wcnf,
             "The instance the solver holds as a WCNF, the encodings' variables numbered after num_vars.")
        .def("close", &PySolver::close, "Frees the solver; later calls raise ValueError.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](PySolver& s, const py::args&) { s.close(); });
    solver_type = reinterpret_cast<PyTypeObject*>(solver.ptr());
    for (PyMethodDef& def : fast_methods) {
        PyObject* method = PyDescr_NewMethod(solver_type, &def);
        if (method == nullptr) throw py::error_already_set();
        solver.attr(def.ml_name) = py::reinterpret_steal<py::object>(method);
    }
}
