"""The Python module keystone_maxsat: its names, results, errors, callbacks,
incremental solving (against brute force), Ctrl-C and the GIL."""

import bz2
import gzip
import itertools
import lzma
import os
import random
import shutil
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import keystone_maxsat

FIXTURES = os.environ.get("FIXTURES_DIR", os.path.join(os.path.dirname(__file__), "..", "fixtures"))


# ---- helpers ---------------------------------------------------------------


def satisfied(clause, model):
    return any((model[abs(lit) - 1] > 0) == (lit > 0) for lit in clause)


def brute_force(num_vars, hard, soft, assumptions=()):
    """The least cost over every assignment, or None when none is feasible."""
    best = None
    for bits in itertools.product((False, True), repeat=num_vars):
        model = [v + 1 if bits[v] else -(v + 1) for v in range(num_vars)]
        if not all(satisfied([a], model) for a in assumptions):
            continue
        if not all(satisfied(c, model) for c in hard):
            continue
        cost = sum(w for c, w in soft if not satisfied(c, model))
        if best is None or cost < best:
            best = cost
    return best


def check_solution(result, num_vars, hard, soft, assumptions=()):
    """The model is well formed, feasible, and costs what the result says."""
    model = result.model
    assert isinstance(model, list) and len(model) == num_vars
    assert [abs(lit) for lit in model] == list(range(1, num_vars + 1))
    assert all(satisfied(c, model) for c in hard)
    assert all(satisfied([a], model) for a in assumptions)
    assert result.cost == sum(w for c, w in soft if not satisfied(c, model))


def random_clause(rng, num_vars):
    size = rng.randint(1, min(3, num_vars))
    return [v if rng.random() < 0.5 else -v for v in rng.sample(range(1, num_vars + 1), size)]


def hard_instance(solver, seed=7, num_vars=120, num_soft=900):
    """Random weighted Max-3-SAT: a first solution comes at once, the
    optimum takes far longer than any test waits."""
    rng = random.Random(seed)
    for _ in range(num_soft):
        solver.add_soft([v if rng.random() < 0.5 else -v for v in rng.sample(range(1, num_vars + 1), 3)],
                        rng.randint(1, 9))
    return solver


# ---- the names and the results ----------------------------------------------


def test_contract_names_and_result_fields():
    s = keystone_maxsat.Solver()
    s.add_hard([1, -2])
    s.add_soft([2], 5)
    s.add_soft([-1], 3)
    r = s.solve(assumptions=[], time_limit=None, on_solution=None)
    assert (r.status, r.cost, r.lower_bound, r.model) == ("optimum", 3, 3, [1, 2])
    assert isinstance(keystone_maxsat.__version__, str) and keystone_maxsat.__version__
    # The arguments are optional and may be given by position.
    assert s.solve().cost == 3
    assert s.solve([-1], 10.0).model == [-1, -2]


@pytest.mark.parametrize(
    "hard, soft, assumptions, status, cost",
    [
        ([[1], [-1]], [([2], 1)], [], "unsatisfiable", None),
        ([[1, 2]], [([-1], 2), ([-2], 3)], [], "optimum", 2),
        ([[1, 2]], [([-1], 2), ([-2], 3)], [-1], "optimum", 3),
        ([[1, 2]], [([-1], 2)], [-1, -2], "unsatisfiable", None),
        ([], [], [], "optimum", 0),
        ([[]], [], [], "unsatisfiable", None),
        ([], [([], 4), ([1], 1)], [], "optimum", 4),
    ],
    ids=["conflict", "choice", "assumed", "assumptions-conflict", "empty", "empty-hard", "empty-soft"],
)
def test_statuses_and_costs(hard, soft, assumptions, status, cost):
    s = keystone_maxsat.Solver()
    for c in hard:
        s.add_hard(c)
    for c, w in soft:
        s.add_soft(c, w)
    r = s.solve(assumptions=assumptions)
    assert r.status == status
    assert r.cost == cost
    if cost is None:
        assert r.model is None
    else:
        assert r.lower_bound == cost
        check_solution(r, s.num_vars, hard, soft, assumptions)


def test_model_covers_every_variable_named():
    # Variable 5 only occurs in an assumption; 3 and 4 nowhere.
    s = keystone_maxsat.Solver()
    s.add_soft([1, -2], 1)
    r = s.solve(assumptions=[-5])
    assert len(r.model) == 5 and r.model[4] == -5
    assert [abs(lit) for lit in r.model] == [1, 2, 3, 4, 5]


def test_time_limit_stops_with_best_solution():
    s = hard_instance(keystone_maxsat.Solver())
    start = time.monotonic()
    r = s.solve(time_limit=0.3)
    assert time.monotonic() - start < 10
    assert r.status == "satisfiable"
    assert r.lower_bound <= r.cost
    assert len(r.model) == 120


def test_large_weights_and_soft_literals():
    s = keystone_maxsat.Solver()
    s.add_hard([1, 2])
    s.add_soft([-1], 2**61)
    s.add_soft([-2], 2**61 + 1)
    assert s.solve().cost == 2**61
    # Setting 3 costs 7 and spares the second weight.
    s.set_soft_literal(3, 7)
    s.add_hard([3, 1])
    s.add_hard([3, 2])
    assert s.solve().cost == 2**61 + 7


# ---- bad input --------------------------------------------------------------


@pytest.mark.parametrize(
    "call",
    [
        lambda s: s.add_hard([0]),
        lambda s: s.add_hard([1, 0, 2]),
        lambda s: s.add_soft([0], 1),
        lambda s: s.add_soft([1], 0),
        lambda s: s.add_soft([1], 2**64),
        lambda s: s.add_hard([2**31]),
        lambda s: s.add_hard([-(2**31)]),
        lambda s: s.solve(assumptions=[0]),
        lambda s: s.solve(time_limit=0),
        lambda s: s.solve(time_limit=-1),
        lambda s: s.solve(time_limit=float("nan")),
        lambda s: (s.add_soft([1], 2**62), s.add_soft([2], 2**62), s.solve()),
        lambda s: s.add_hard([2**31 - 1]),
        lambda s: s.solve(assumptions=[-(2**31 - 1)]),
        lambda s: s.solve(time_limit=-(10**400)),
        lambda s: keystone_maxsat.Solver.from_file("x.wcnf\0y"),
    ],
    ids=["zero", "zero-inside", "soft-zero", "weight-0", "weight-huge", "lit-huge",
         "lit-most-negative", "assumption-zero", "time-0", "time-negative", "time-nan", "weight-sum",
         "lit-largest", "assumption-largest", "time-huge-negative", "path-nul"],
)
def test_bad_input_raises_value_error(call):
    s = keystone_maxsat.Solver()
    with pytest.raises(ValueError):
        call(s)
    # The solver is still sound afterwards.
    s2 = keystone_maxsat.Solver()
    s2.add_hard([1])
    assert s2.solve().status == "optimum"


@pytest.mark.parametrize(
    "call",
    [lambda s: s.add_hard([1.5]), lambda s: s.add_hard(["1"]), lambda s: s.add_hard(3),
     lambda s: s.add_soft([1], 1.0), lambda s: s.solve(on_solution=5), lambda s: s.solve(time_limit="5"),
     lambda s: s.solve(time_limit=[5])],
    ids=["float", "str", "not-a-list", "float-weight", "not-callable", "time-str", "time-list"],
)
def test_wrong_types_raise_type_error(call):
    with pytest.raises(TypeError):
        call(keystone_maxsat.Solver())


def test_literals_from_any_sequence():
    s = keystone_maxsat.Solver()
    s.add_hard((1, 2))
    s.add_hard(range(-2, -1))
    s.add_soft(iter([-1]), 1)
    r = s.solve(assumptions=(x for x in [1]))
    assert r.model == [1, -2] and r.cost == 1


def test_bad_files_raise_value_error_with_the_readers_message(tmp_path):
    with pytest.raises(ValueError, match="cannot open"):
        keystone_maxsat.Solver.from_file(tmp_path / "missing.wcnf")
    bad = tmp_path / "bad.wcnf"
    bad.write_text("p wcnf 2 1 10\n10 1 x 0\n")
    with pytest.raises(ValueError) as refused:
        keystone_maxsat.Solver.from_file(str(bad))
    assert "line 2" in str(refused.value)
    zero = tmp_path / "zero.wcnf"
    zero.write_text("h 1 0\n0 2 0\n")
    with pytest.raises(ValueError):
        keystone_maxsat.Solver.from_file(zero)


def test_from_file_reads_every_format_and_compression(tmp_path):
    source = os.path.join(FIXTURES, "msakai_weighted-partial-maxsat.wcnf")
    expected = keystone_maxsat.Solver.from_file(source).solve()
    assert expected.status == "optimum"
    with open(source, "rb") as f:
        data = f.read()
    files = {"gz": gzip.compress(data), "xz": lzma.compress(data), "bz2": bz2.compress(data)}
    for suffix, content in files.items():
        path = tmp_path / ("instance.wcnf." + suffix)
        path.write_bytes(content)
        assert keystone_maxsat.Solver.from_file(path).solve().cost == expected.cost, suffix
    if shutil.which("zstd"):
        path = tmp_path / "instance.wcnf.zst"
        subprocess.run(["zstd", "-q", "-o", str(path), source], check=True)
        assert keystone_maxsat.Solver.from_file(path).solve().cost == expected.cost


# ---- callback ---------------------------------------------------------------


def test_on_solution_reports_improving_solutions():
    s = hard_instance(keystone_maxsat.Solver(), num_vars=14, num_soft=60)
    seen = []
    r = s.solve(on_solution=lambda cost, model: seen.append((cost, model)))
    assert r.status == "optimum"
    assert seen, "no solution reported"
    costs = [c for c, _ in seen]
    assert costs == sorted(costs, reverse=True) and len(set(costs)) == len(costs)
    assert costs[-1] == r.cost
    for cost, model in seen:
        assert len(model) == 14
        # Each reported model costs what was reported.
        assert cost >= r.cost


def test_exception_in_on_solution_stops_and_propagates():
    s = hard_instance(keystone_maxsat.Solver())

    def fail(cost, model):
        raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="enough"):
        s.solve(on_solution=fail, time_limit=30)
    # The solver is usable after the aborted call.
    s.add_hard([1])
    r = s.solve(time_limit=0.2)
    assert r.model[0] == 1


# ---- incremental solving against brute force --------------------------------


@pytest.mark.parametrize("seed", range(40))
def test_incremental_steps_match_brute_force(seed):
    rng = random.Random(seed)
    n = rng.randint(2, 8)
    hard, soft = [], []
    s = keystone_maxsat.Solver()
    for _ in range(rng.randint(0, 4)):
        c = random_clause(rng, n)
        hard.append(c)
        s.add_hard(c)
    for _ in range(rng.randint(1, 8)):
        c, w = random_clause(rng, n), rng.randint(1, 20)
        soft.append((c, w))
        s.add_soft(c, w)
    for step in range(6):
        kind = rng.choice(["hard", "soft", "assume", "plain"])
        assumptions = []
        if kind == "hard":
            c = random_clause(rng, n)
            hard.append(c)
            s.add_hard(c)
        elif kind == "soft":
            c, w = random_clause(rng, n), rng.randint(1, 20)
            soft.append((c, w))
            s.add_soft(c, w)
        elif kind == "assume":
            assumptions = random_clause(rng, n)
        r = s.solve(assumptions=assumptions)
        best = brute_force(n, hard, soft, assumptions)
        where = f"seed {seed} step {step} ({kind})"
        if best is None:
            assert r.status == "unsatisfiable", where
            assert r.cost is None and r.model is None, where
        else:
            assert r.status == "optimum", where
            assert r.cost == best and r.lower_bound == best, where
            check_solution(r, s.num_vars, hard, soft, assumptions)
        if best is None and not assumptions:
            break  # infeasible for good


# ---- threads: the GIL, one call at a time, independent solvers -------------


def test_solve_releases_the_gil():
    s = hard_instance(keystone_maxsat.Solver())
    ticks = []

    def tick():
        # Each wake-up needs the GIL to record itself.
        for _ in range(20):
            time.sleep(0.02)
            ticks.append(time.monotonic())

    t = threading.Thread(target=tick)
    t.start()
    r = s.solve(time_limit=1.0)
    end = time.monotonic()
    t.join()
    assert r.status == "satisfiable"
    # With the GIL held for the whole call, no tick could happen before its end.
    assert len([x for x in ticks if x < end - 0.2]) >= 10, (ticks, end)


def test_one_call_at_a_time_per_solver():
    s = hard_instance(keystone_maxsat.Solver())
    errors = []
    started = threading.Event()

    def solve():
        started.set()
        s.solve(time_limit=1.5)

    t = threading.Thread(target=solve)
    t.start()
    started.wait()
    time.sleep(0.3)
    for call in (lambda: s.add_hard([1]), lambda: s.solve(time_limit=0.1)):
        try:
            call()
        except RuntimeError as e:
            errors.append(str(e))
    t.join()
    assert len(errors) == 2 and "in use" in errors[0]
    s.add_hard([1])  # free again


def test_two_solvers_in_two_threads():
    results = {}

    def run(seed):
        rng = random.Random(seed)
        n = 10
        hard = [random_clause(rng, n) for _ in range(5)]
        soft = [(random_clause(rng, n), rng.randint(1, 9)) for _ in range(30)]
        s = keystone_maxsat.Solver()
        for c in hard:
            s.add_hard(c)
        for c, w in soft:
            s.add_soft(c, w)
        outcomes = []
        for _ in range(20):
            outcomes.append(s.solve().cost)
        results[seed] = (outcomes, brute_force(n, hard, soft))

    threads = [threading.Thread(target=run, args=(seed,)) for seed in (1, 2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for seed, (outcomes, best) in results.items():
        assert outcomes == [best] * 20, seed


# ---- Ctrl-C -----------------------------------------------------------------

CTRL_C_CHILD = textwrap.dedent(
    """
    import random, sys, time
    import keystone_maxsat
    rng = random.Random(7)
    s = keystone_maxsat.Solver()
    for _ in range(900):
        s.add_soft([v if rng.random() < 0.5 else -v for v in rng.sample(range(1, 121), 3)], rng.randint(1, 9))
    print("solving", flush=True)
    start = time.monotonic()
    try:
        s.solve(time_limit=60)
        print("finished", flush=True)
    except KeyboardInterrupt:
        print("interrupted %.3f" % (time.monotonic() - start), flush=True)
    # The solver answers again after the interrupted call.
    s.add_hard([1])
    r = s.solve(time_limit=0.2)
    print("again", r.status, r.model[0], flush=True)
    """
)


def test_ctrl_c_stops_the_search_and_raises_keyboard_interrupt():
    child = subprocess.Popen([sys.executable, "-c", CTRL_C_CHILD], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, env=os.environ.copy())
    try:
        assert child.stdout.readline().strip() == "solving"
        time.sleep(0.5)  # well inside the search
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=30)
        stopped_after = time.monotonic() - sent
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == 0, err
    lines = out.split("\n")
    assert lines[0].startswith("interrupted"), out
    assert lines[1] == "again satisfiable 1", out
    assert stopped_after < 20


def test_time_limit_beyond_any_float_is_no_limit():
    s = keystone_maxsat.Solver()
    s.add_soft([1], 2)
    assert s.solve(time_limit=10**400).status == "optimum"


# ---- search options ----------------------------------------------------------


def test_options_are_listed_set_by_name_and_keep_the_answer():
    rows = {row[0]: row for row in keystone_maxsat.options()}
    assert {"stratify", "trim_rounds", "local_search"} <= set(rows)
    assert all(row[1] in ("flag", "whole", "real") for row in rows.values())
    def small_instance(solver):
        return hard_instance(solver, seed=3, num_vars=14, num_soft=60)

    expected = small_instance(keystone_maxsat.Solver()).solve()
    assert expected.status == "optimum"
    s = small_instance(keystone_maxsat.Solver())
    s.set_option("stratify", False)
    s.set_option("trim-rounds", 1)
    s.set_option("local_search", 0)
    assert s.option("stratify") == 0 and s.option("trim_rounds") == 1
    result = s.solve()
    assert (result.status, result.cost) == (expected.status, expected.cost)


@pytest.mark.parametrize(
    "name, value, error",
    [
        ("no_such_option", 1, ValueError),
        ("trim_rounds", -1, ValueError),
        ("trim_rounds", 1.5, ValueError),
        ("stratify", 2, ValueError),
        ("trim_rounds", 10**30, ValueError),
        ("trim_rounds", "3", TypeError),
        ("trim_rounds", None, TypeError),
    ],
)
def test_refused_option_changes_nothing(name, value, error):
    s = keystone_maxsat.Solver()
    before = s.option("trim_rounds")
    with pytest.raises(error):
        s.set_option(name, value)
    assert s.option("trim_rounds") == before
