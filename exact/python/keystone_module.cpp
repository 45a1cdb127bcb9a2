// The Python module keystone: keystone::Solver for Python programs.
//
//   s = keystone.Solver()                 # or keystone.Solver.from_file(path)
//   s.add_hard([1, -2]); s.add_soft([3], 5)
//   r = s.solve(assumptions=[], time_limit=None, on_solution=None)
//   r.status, r.cost, r.lower_bound, r.model
//
// solve() runs without the GIL. While it runs, the search polls a stop
// check that every few milliseconds takes the GIL and, in the main thread,
// runs Python's pending signal handlers, so Ctrl-C stops the search and the
// KeyboardInterrupt is raised once the solver is back in a consistent state.
// Python runs signal handlers in the main thread only, and so the module
// leaves a solve in another thread to its limits, as Python leaves that
// thread's own code (it installs no signal handler: the process's signals
// are its host's). An exception raised by a handler or by the on_solution
// callback stops the search the same way and is raised by solve(). Bad input (a literal 0, a weight below 1, an
// unreadable file) raises ValueError with the library's message.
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
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "keystone/keystone.h"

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

// A Python int as a C++ integer in [low, high]; what names it in messages.
long long to_integer(PyObject* item, long long low, long long high, const char* what) {
    if (!PyLong_Check(item)) {
        throw py::type_error(std::string(what) + " must be an int, not " + Py_TYPE(item)->tp_name);
    }
    int overflow = 0;
    long long value = PyLong_AsLongLongAndOverflow(item, &overflow);
    if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow != 0 || value < low || value > high) {
        throw py::value_error(std::string(what) + " " + py::repr(item).cast<std::string>() + " is out of range");
    }
    return value;
}

// A clause or a list of assumptions: any sequence (or iterable) of ints.
// The range check keeps every literal's negation representable; literal 0
// is left to the library, whose message names it.
std::vector<int> to_literals(py::handle literals) {
    py::object fast =
        py::reinterpret_steal<py::object>(PySequence_Fast(literals.ptr(), "literals must be given as a list of ints"));
    if (!fast) throw py::error_already_set();
    Py_ssize_t size = PySequence_Fast_GET_SIZE(fast.ptr());
    PyObject** items = PySequence_Fast_ITEMS(fast.ptr());
    std::vector<int> out;
    out.reserve(static_cast<size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
        out.push_back(static_cast<int>(to_integer(items[i], -INT_MAX, INT_MAX, "literal")));
    }
    return out;
}

std::int64_t to_weight(py::handle weight) {
    return static_cast<std::int64_t>(to_integer(weight.ptr(), LLONG_MIN, LLONG_MAX, "weight"));
}

// A time limit: an int or a float. An int too large for a float is a time
// beyond any limit (or, negative, below any).
double to_seconds(PyObject* value) {
    if (PyFloat_Check(value)) return PyFloat_AsDouble(value);
    if (!PyLong_Check(value)) {
        throw py::type_error(std::string("time_limit must be a number of seconds or None, not ") +
                             Py_TYPE(value)->tp_name);
    }
    double seconds = PyLong_AsDouble(value);
    if (seconds == -1.0 && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
        PyErr_Clear();
        py::int_ zero(0);
        const int positive = PyObject_RichCompareBool(value, zero.ptr(), Py_GT);
        if (positive < 0) throw py::error_already_set();
        return positive ? HUGE_VAL : -HUGE_VAL;
    }
    return seconds;
}

// A model as a new list; nullptr, with the Python error set, on failure.
PyObject* new_model_list(const std::vector<int>& model) {
    PyObject* out = PyList_New(static_cast<Py_ssize_t>(model.size()));
    if (out == nullptr) return nullptr;
    for (size_t i = 0; i < model.size(); ++i) {
        PyObject* value = PyLong_FromLong(model[i]);
        if (value == nullptr) {
            Py_DECREF(out);
            return nullptr;
        }
        PyList_SET_ITEM(out, static_cast<Py_ssize_t>(i), value);
    }
    return out;
}

py::list to_list(const std::vector<int>& model) {
    PyObject* out = new_model_list(model);
    if (out == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::list>(out);
}

// What solve() returns. The attributes are plain Python objects, made once.
struct Result {
    py::str status;
    py::object cost;  // int, or None without a solution
    std::int64_t lower_bound = 0;
    py::object model;  // list of ints, or None without a solution
};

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

class PySolver {
public:
    PySolver() = default;
    explicit PySolver(keystone::Solver&& solver) : solver_(std::move(solver)) {}

    static std::unique_ptr<PySolver> from_file(const py::object& path) {
        std::string file = py::module_::import("os").attr("fsencode")(path).cast<std::string>();
        ReleasedGil gil;
        gil.release();
        std::unique_ptr<PySolver> solver;
        try {
            solver = std::make_unique<PySolver>(keystone::Solver::from_file(file));
        } catch (...) {
            gil.end();
            throw;
        }
        gil.end();
        return solver;
    }

    void add_hard(const py::handle& clause) {
        std::vector<int> literals = to_literals(clause);
        Exclusive use(*this);
        solver_.add_hard(literals);
    }

    void add_soft(const py::handle& clause, const py::handle& weight) {
        std::vector<int> literals = to_literals(clause);
        std::int64_t w = to_weight(weight);
        Exclusive use(*this);
        solver_.add_soft(literals, w);
    }

    void set_soft_literal(const py::handle& lit, const py::handle& weight) {
        int literal = static_cast<int>(to_integer(lit.ptr(), -INT_MAX, INT_MAX, "literal"));
        std::int64_t w = to_weight(weight);
        Exclusive use(*this);
        solver_.set_soft_literal(literal, w);
    }

    int num_vars() {
        Exclusive use(*this);
        return solver_.num_vars();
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
        keystone::SolutionCallback callback;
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
                    PyObject* list = new_model_list(model);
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

        keystone::SolveResult result;
        {
            Exclusive use(*this);
            gil.release();
            try {
                result = solver_.solve(assumed, limits, callback);
            } catch (...) {
                gil.end();
                throw;
            }
            gil.end();
        }
        if (error.set()) error.raise();

        Result out;
        out.status = py::str(keystone::to_string(result.status));
        out.lower_bound = result.lower_bound;
        if (result.cost) {
            out.cost = py::int_(static_cast<long long>(*result.cost));
            out.model = to_list(result.model);
        } else {
            out.cost = py::none();
            out.model = py::none();
        }
        return out;
    }

private:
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

    keystone::Solver solver_;
    std::atomic<bool> busy_{false};
};

}  // namespace

PYBIND11_MODULE(keystone, m) {
    m.doc() = "keystone: an exact MaxSAT solver (hard clauses, weighted soft clauses, incremental solving).";
    m.attr("__version__") = keystone::version();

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
        .def_readonly("cost", &Result::cost, "Total weight the model pays; None without a solution.")
        .def_readonly("lower_bound", &Result::lower_bound, "A proved lower bound on the cost of every solution.")
        .def_readonly("model", &Result::model,
                      "One int per variable, variable 1 first, its sign the value; None without a solution.")
        .def("__repr__", [](const Result& r) {
            return "Result(status=" + py::repr(r.status).cast<std::string>() +
                   ", cost=" + py::repr(r.cost).cast<std::string>() + ", lower_bound=" + std::to_string(r.lower_bound) +
                   ")";
        });

    py::class_<PySolver>(m, "Solver",
                         "An exact MaxSAT solver: add hard and soft clauses, solve, change the instance, "
                         "solve again.")
        .def(py::init<>())
        .def_static("from_file", &PySolver::from_file, py::arg("path"),
                    "A solver holding the instance of a file: WCNF (old or 2022 format) or CNF, plain or "
                    "compressed (gzip, xz, bzip2, zstd). ValueError with the reader's message when refused.")
        .def("add_hard", &PySolver::add_hard, py::arg("clause"),
             "Adds a hard clause: a list of non-zero ints (DIMACS literals).")
        .def("add_soft", &PySolver::add_soft, py::arg("clause"), py::arg("weight"),
             "Adds a soft clause, which a solution falsifying it pays weight (an int >= 1) for.")
        .def("set_soft_literal", &PySolver::set_soft_literal, py::arg("lit"), py::arg("weight"),
             "A solution that sets lit true pays weight; declaring lit again replaces its weight "
             "(0 removes it).")
        .def_property_readonly("num_vars", &PySolver::num_vars,
                               "The largest variable named by a clause, soft literal or assumption.")
        .def("solve", &PySolver::solve, py::arg("assumptions") = py::tuple(), py::arg("time_limit") = py::none(),
             py::arg("on_solution") = py::none(),
             "Solves under the assumptions (literals that hold for this call only), within time_limit "
             "seconds if given; on_solution(cost, model) is called for each better solution. Returns a "
             "Result. Ctrl-C stops the search and raises KeyboardInterrupt, in any thread.");
}
