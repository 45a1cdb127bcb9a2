"""Solves in threads while the program is interrupted or ends: each case
runs as a real interpreter in a subprocess, several times, and must end as
Python would (KeyboardInterrupt, the exit status), never with an abort
(std::terminate from a thread Python ends during finalization) or a hang."""

import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

import keystone_maxsat

RUNS = 5
# Every solve in the children has a time limit (a backstop: a child that
# waited for it would fail the timeout below, never hang the suite).
CHILD_TIMEOUT = 40

PRELUDE = textwrap.dedent(
    """
    import random, sys, threading, time

    def hard_instance(seed=7, num_vars=120, num_soft=900):
        # Random weighted Max-3-SAT: a first solution at once, the optimum
        # far beyond the time limit.
        import keystone_maxsat
        rng = random.Random(seed)
        s = keystone_maxsat.Solver()
        for _ in range(num_soft):
            s.add_soft([v if rng.random() < 0.5 else -v for v in rng.sample(range(1, num_vars + 1), 3)],
                       rng.randint(1, 9))
        return s

    def wait_until_solving(*solvers):
        # A solver refuses other calls while its solve runs (RuntimeError).
        for s in solvers:
            while True:
                try:
                    s.num_vars
                except RuntimeError:
                    break
                time.sleep(0.005)
    """
)

# What each child does; "solving" is printed once a thread is inside its
# search, and the parent sends SIGINT then when the case says so.
CHILDREN = {
    # Ctrl-C while the main thread joins a solving thread: KeyboardInterrupt
    # in the main thread, uncaught, and the interpreter's exit by SIGINT.
    "join_interrupted": """
        s = hard_instance()
        t = threading.Thread(target=lambda: s.solve(time_limit=60))
        t.start()
        wait_until_solving(s)
        print("solving", flush=True)
        t.join()
        print("joined", flush=True)
    """,
    # Ctrl-C reaches the main thread only, as Python delivers it: the
    # solves of other threads run on to their limits (two solvers, one with
    # a callback), and the module installs no handler of its own.
    "interrupt_reaches_the_main_thread_only": """
        import signal
        handler = signal.getsignal(signal.SIGINT)
        finished = []
        def run(name, s, callback):
            try:
                s.solve(time_limit=3, on_solution=callback)
                finished.append(name + " finished")
            except KeyboardInterrupt:
                finished.append(name + " interrupted")
            # The solver answers again after the interrupted call.
            finished.append(name + " again " + s.solve(time_limit=1).status)
        solvers = [hard_instance(seed=1), hard_instance(seed=2)]
        threads = [threading.Thread(target=run, args=("plain", solvers[0], None)),
                   threading.Thread(target=run, args=("callback", solvers[1], lambda cost, model: None))]
        for t in threads:
            t.start()
        wait_until_solving(*solvers)
        try:
            print("solving", flush=True)
            time.sleep(60)
        except KeyboardInterrupt:
            finished.append("main interrupted")
        for t in threads:
            t.join()
        assert signal.getsignal(signal.SIGINT) is handler
        print(" / ".join(sorted(finished)), flush=True)
    """,
    # The program ends while daemon threads solve, with and without a
    # callback; the exit status is the program's.
    "daemon_at_exit": """
        solvers = [hard_instance(seed=1), hard_instance(seed=2)]
        threading.Thread(target=lambda: solvers[0].solve(time_limit=60), daemon=True).start()
        threading.Thread(target=lambda: solvers[1].solve(time_limit=60, on_solution=lambda cost, model: None),
                         daemon=True).start()
        wait_until_solving(*solvers)
        print("bye", flush=True)
    """,
    "daemon_at_sys_exit": """
        s = hard_instance()
        threading.Thread(target=lambda: s.solve(time_limit=60, on_solution=lambda cost, model: None),
                         daemon=True).start()
        wait_until_solving(s)
        sys.exit(3)
    """,
    # A callback that is still running Python code (giving up and taking
    # back the GIL) once the interpreter finalizes.
    "daemon_callback_busy_at_exit": """
        busy = threading.Event()
        def on_solution(cost, model):
            busy.set()
            while True:
                time.sleep(0.001)
        s = hard_instance()
        threading.Thread(target=lambda: s.solve(time_limit=60, on_solution=on_solution), daemon=True).start()
        busy.wait(30)
        print("bye", flush=True)
    """,
    # sys.exit() in the main thread waits for a non-daemon thread, as for
    # any Python thread, and the status is sys.exit's.
    "sys_exit_waits_for_thread": """
        s = hard_instance()
        def run():
            r = s.solve(time_limit=1)
            print("thread", r.status, flush=True)
        threading.Thread(target=run).start()
        wait_until_solving(s)
        sys.exit(3)
    """,
    # An atexit handler that runs after the module's own (registered
    # before the import) still solves in the main thread as always.
    "solve_in_atexit_handler": """
        import atexit
        atexit.register(lambda: print("at exit", solvers[0].solve(time_limit=30).status, flush=True))
        import keystone_maxsat
        solvers = [keystone_maxsat.Solver()]
        solvers[0].add_soft([1], 2)
    """,
}

# name: (send SIGINT after "solving", expected return code, expected output lines)
CASES = {
    "join_interrupted": (True, -signal.SIGINT, []),
    "interrupt_reaches_the_main_thread_only": (
        True,
        0,
        ["callback again satisfiable / callback finished / main interrupted / plain again satisfiable / plain finished"],
    ),
    "daemon_at_exit": (False, 0, ["bye"]),
    "daemon_at_sys_exit": (False, 3, []),
    "daemon_callback_busy_at_exit": (False, 0, ["bye"]),
    "sys_exit_waits_for_thread": (False, 3, ["thread satisfiable"]),
    "solve_in_atexit_handler": (False, 0, ["at exit optimum"]),
}


def child_environment():
    env = os.environ.copy()
    here = os.path.dirname(os.path.abspath(keystone_maxsat.__file__))
    env["PYTHONPATH"] = here + os.pathsep + env["PYTHONPATH"] if env.get("PYTHONPATH") else here
    return env


def run_child(name, interrupt):
    code = PRELUDE + textwrap.dedent(CHILDREN[name])
    child = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             env=child_environment())
    try:
        lines = []
        if interrupt:
            lines.append(child.stdout.readline().rstrip("\n"))
            assert lines[0] == "solving", (lines, child.stderr.read() if child.poll() is not None else "")
            time.sleep(0.2)  # well inside the search
            child.send_signal(signal.SIGINT)
        try:
            out, err = child.communicate(timeout=CHILD_TIMEOUT)
        except subprocess.TimeoutExpired:
            pytest.fail("%s: still running after %d s" % (name, CHILD_TIMEOUT))
    finally:
        if child.poll() is None:
            child.kill()
            child.communicate()
    if interrupt:
        lines = lines[1:]
    return child.returncode, lines + out.splitlines(), err


@pytest.mark.parametrize("name", sorted(CASES))
def test_threads_end_as_python_would(name):
    interrupt, status, expected = CASES[name]
    for run in range(RUNS):
        code, lines, err = run_child(name, interrupt)
        where = "%s, run %d: status %s\nstdout %r\nstderr:\n%s" % (name, run, code, lines, err)
        assert code != -signal.SIGABRT and "terminate called" not in err, where
        assert "Sanitizer" not in err and "runtime error:" not in err, where
        assert code == status, where
        assert lines == expected, where
        if interrupt and status != 0:
            assert "KeyboardInterrupt" in err, where
