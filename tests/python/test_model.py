"""The modelling names of keystone_maxsat against brute force on small
random instances (seeded): cardinality and linear constraints (also with
their bounds tightened between solves), negative weights, enumeration,
cores, WCNF files, the variable pool, numpy integers, interrupt()."""

import itertools
import os
import random
import threading
import time

import pytest

import keystone_maxsat
from keystone_maxsat import VarPool, WCNF, Solver

OPS = {"<=": lambda s, b: s <= b, ">=": lambda s, b: s >= b, "==": lambda s, b: s == b}


# ---- a model of the instance, solved by enumerating every assignment ----------


class Brute:
    """What the solver was given, in plain Python."""

    def __init__(self, n):
        self.n = n
        self.hard, self.soft, self.linear = [], [], []

    def true(self, lit, bits):
        return bits[abs(lit) - 1] == (lit > 0)

    def feasible(self, bits, assumptions=()):
        if not all(self.true(a, bits) for a in assumptions):
            return False
        if not all(any(self.true(l, bits) for l in c) for c in self.hard):
            return False
        return all(OPS[op](sum(w for l, w in zip(lits, ws) if self.true(l, bits)), b)
                   for lits, ws, op, b in self.linear)

    def cost(self, bits):
        return sum(w for c, w in self.soft if not any(self.true(l, bits) for l in c))

    def assignments(self):
        return itertools.product((False, True), repeat=self.n)

    def optimum(self, assumptions=()):
        costs = [self.cost(b) for b in self.assignments() if self.feasible(b, assumptions)]
        return min(costs) if costs else None

    def optimal_models(self):
        best = self.optimum()
        return {tuple(v + 1 if b[v] else -(v + 1) for v in range(self.n))
                for b in self.assignments() if self.feasible(b) and self.cost(b) == best}


def bits_of(model):
    return tuple(lit > 0 for lit in model)


def check(result, brute, assumptions=(), where=""):
    best = brute.optimum(assumptions)
    if best is None:
        assert result.status == "unsatisfiable", where
        assert result.model is None and result.falsified is None and result.core is not None, where
        return
    assert result.status == "optimum", where
    assert result.core is None, where
    assert result.cost == best and result.lower_bound == best, where
    bits = bits_of(result.model[:brute.n])
    assert brute.feasible(bits, assumptions), where
    assert brute.cost(bits) == result.cost, where
    falsified = [i for i, (c, w) in enumerate(brute.soft) if not any(brute.true(l, bits) for l in c)]
    assert result.falsified == falsified, where
    for v in range(1, brute.n + 1):
        assert result.value(v) == bits[v - 1] and result.value(-v) != bits[v - 1], where


def random_lits(rng, n, size):
    # Repeats and complementary pairs on purpose.
    return [rng.choice((1, -1)) * rng.randint(1, n) for _ in range(size)]


def random_constraint(rng, s, brute):
    n = brute.n
    kind = rng.choice(["atmost", "atleast", "exactly", "linear"])
    lits = random_lits(rng, n, rng.randint(0, n + 2))
    k = rng.randint(-1, len(lits) + 1)
    if kind == "linear":
        weights = [rng.choice((1, 2, 3, 5, 8, -2)) for _ in lits]
        op = rng.choice(list(OPS))
        bound = rng.randint(-3, sum(abs(w) for w in weights) + 2)
        s.add_linear(lits, weights, op, bound)
        brute.linear.append((lits, weights, op, bound))
    else:
        getattr(s, "add_" + kind)(lits, k)
        op = {"atmost": "<=", "atleast": ">=", "exactly": "=="}[kind]
        brute.linear.append((lits, [1] * len(lits), op, k))
    return kind


def random_soft(rng, s, brute):
    c = random_lits(rng, brute.n, rng.randint(0, 3))
    w = rng.choice((-7, -3, -1, 1, 2, 5, 9))
    s.add_soft(c, w)
    brute.soft.append((c, w))


def random_hard(rng, s, brute):
    c = random_lits(rng, brute.n, rng.randint(1, 3))
    s.add_hard(c)
    brute.hard.append(c)


def random_instance(rng, n, constraints=None, hards=None, softs=None):
    """A solver and its brute force on n variables with random constraints,
    hard clauses and soft clauses, as many of each as rng picks within
    the given (least, most); None: none of them."""
    s = Solver()
    assert s.new_vars(n) == list(range(1, n + 1))
    brute = Brute(n)
    for count, add in ((constraints, random_constraint), (hards, random_hard), (softs, random_soft)):
        if count is not None:
            for _ in range(rng.randint(*count)):
                add(rng, s, brute)
    return s, brute


# ---- constraints, negative weights ----------------------------------------------


@pytest.mark.parametrize("seed", range(60))
def test_constraints_and_negative_weights_match_brute_force(seed):
    rng = random.Random(seed)
    n = rng.randint(1, 7)
    s, brute = random_instance(rng, n, constraints=(0, 3), hards=(0, 3), softs=(1, 6))
    check(s.solve(), brute, where=f"seed {seed}")
    # The encodings' variables are no user's: numbers above n are free.
    assert s.num_vars == n
    assumptions = random_lits(rng, n, rng.randint(1, 3))
    check(s.solve(assumptions=assumptions), brute, assumptions, where=f"seed {seed} assumed")


@pytest.mark.parametrize(
    "call, lits, k, feasible_counts",
    [
        ("add_atmost", [1, 2, 3], -1, []),
        ("add_atmost", [1, 2, 3], 0, [0]),
        ("add_atmost", [1, 2, 3], 3, [0, 1, 2, 3]),
        ("add_atmost", [1, 2, 3], 10**30, [0, 1, 2, 3]),
        ("add_atleast", [1, 2, 3], 0, [0, 1, 2, 3]),
        ("add_atleast", [1, 2, 3], 3, [3]),
        ("add_atleast", [1, 2, 3], 4, []),
        ("add_atleast", [], 1, []),
        ("add_atmost", [], 0, [0]),
        ("add_exactly", [], 0, [0]),
        ("add_exactly", [1, 2, 3], 2, [2]),
        ("add_exactly", [1, 1, 2], 2, [2]),  # x1 alone counts twice
        ("add_exactly", [1, -1, 2], 1, [1]),  # 1 or -1 is always one
        ("add_atmost", [1, -1], 0, []),
    ],
)
def test_cardinality_edge_cases(call, lits, k, feasible_counts):
    s = Solver()
    s.new_vars(3)
    getattr(s, call)(lits, k)
    # Which numbers of true literals (counted with repeats) stay feasible.
    found = set()
    for bits in itertools.product((False, True), repeat=3):
        assumptions = [v + 1 if bits[v] else -(v + 1) for v in range(3)]
        if s.solve(assumptions=assumptions).status == "optimum":
            found.add(sum(1 for lit in lits if bits[abs(lit) - 1] == (lit > 0)))
    assert sorted(found) == feasible_counts


@pytest.mark.parametrize("seed", range(20))
def test_bounds_tightened_between_solves(seed):
    rng = random.Random(1000 + seed)
    n = rng.randint(3, 8)
    s = Solver()
    brute = Brute(n)
    lits = random_lits(rng, n, n)
    weights = [rng.randint(1, 6) for _ in lits]
    for v in range(1, n + 1):
        w = rng.randint(1, 5)
        s.add_soft([v], w)
        brute.soft.append(([v], w))
    # A count bounded from above, then below, each bound tighter than the
    # last; a weighted sum likewise.
    for k in range(n, -1, -1):
        s.add_atmost(lits, k)
        brute.linear.append((lits, [1] * n, "<=", k))
        check(s.solve(), brute, where=f"seed {seed} atmost {k}")
        if brute.optimum() is None:
            return
    total = sum(weights)
    s2, brute2 = Solver(), Brute(n)
    for v in range(1, n + 1):
        s2.add_soft([-v], 1)
        brute2.soft.append(([-v], 1))
    for b in range(0, total + 1, max(1, total // 5)):
        s2.add_linear(lits, weights, ">=", b)
        brute2.linear.append((lits, weights, ">=", b))
        check(s2.solve(), brute2, where=f"seed {seed} linear >= {b}")


def test_negative_weights_cost_and_bound_in_the_callers_terms():
    s = Solver()
    x, y = s.new_vars(2)
    s.add_soft([x, y], -5)  # a reward of 5 for falsifying x or y
    s.add_soft([-x], 3)  # x true costs 3
    s.add_soft([], -2)  # a constant -2
    r = s.solve()
    # x and y both false: -5 - 2 = -7.
    assert (r.status, r.cost, r.lower_bound, r.falsified) == ("optimum", -7, -7, [0, 2])
    assert r.model == [-1, -2]
    seen = []
    r = s.solve(assumptions=[x], on_solution=lambda cost, model: seen.append(cost))
    assert r.cost == 1 and seen[-1] == 1  # 3 for x, -2 always


# ---- enumeration ------------------------------------------------------------------


@pytest.mark.parametrize("seed", range(25))
def test_enumeration_gives_every_optimum_once_and_forgets_its_blocking(seed):
    rng = random.Random(2000 + seed)
    n = rng.randint(1, 6)
    s, brute = random_instance(rng, n, constraints=(0, 2), softs=(0, 4))
    expected = brute.optimal_models()
    results = list(s.enumerate())
    models = [tuple(r.model) for r in results]
    assert len(models) == len(set(models)), seed
    assert set(models) == expected, seed
    assert all(r.status == "optimum" and r.cost == brute.optimum() for r in results)
    # Afterwards the solver answers as before, and takes new clauses.
    check(s.solve(), brute, where=f"seed {seed} after")
    if results:
        limited = list(s.enumerate(limit=1))
        assert len(limited) == 1 and tuple(limited[0].model) in expected
        c = [-lit for lit in results[0].model]
        s.add_hard(c)
        brute.hard.append(c)
        check(s.solve(), brute, where=f"seed {seed} added")


def test_enumeration_closed_early_leaves_no_blocking():
    s = Solver()
    x = s.new_vars(3)
    s.add_exactly(x, 1)
    it = s.enumerate()
    first = next(it)
    it.close()
    assert list(it) == []
    assert sorted(tuple(r.model) for r in s.enumerate()) == sorted(
        tuple(v if v == i else -v for v in x) for i in x)
    del it
    # An iterator dropped half way: the solver still has every model.
    it = s.enumerate()
    next(it)
    del it
    assert len(list(s.enumerate())) == 3
    assert first.status == "optimum"


# ---- cores --------------------------------------------------------------------------


@pytest.mark.parametrize("seed", range(40))
def test_cores_are_refuted_subsets_of_the_assumptions(seed):
    rng = random.Random(3000 + seed)
    n = rng.randint(2, 7)
    s, brute = random_instance(rng, n, constraints=(1, 3), hards=(1, 5))
    for _ in range(4):
        assumptions = random_lits(rng, n, rng.randint(0, n))
        r = s.solve(assumptions=assumptions)
        if brute.optimum(assumptions) is None:
            assert r.status == "unsatisfiable"
            assert set(r.core) <= set(assumptions) and len(r.core) == len(set(r.core))
            assert brute.optimum(r.core) is None, (seed, assumptions, r.core)
            if brute.optimum() is None:
                assert r.core == []
        else:
            assert r.core is None


def test_core_is_small_where_cheap():
    s = Solver()
    x = s.new_vars(30)
    s.add_atmost(x[:5], 2)
    r = s.solve(assumptions=x[5:] + x[:5])
    assert r.status == "unsatisfiable"
    assert len(r.core) == 3 and set(r.core) <= set(x[:5])


# ---- files and the instance a solver holds ------------------------------------------


@pytest.mark.parametrize("seed", range(15))
def test_wcnf_files_and_to_wcnf_against_brute_force(seed, tmp_path):
    rng = random.Random(4000 + seed)
    n = rng.randint(1, 6)
    s, brute = random_instance(rng, n, constraints=(0, 2), hards=(0, 2), softs=(1, 4))
    w = s.to_wcnf()
    assert w.soft[:len(brute.soft)] == [(c, wt) for c, wt in brute.soft]
    check(Solver(w).solve(), brute, where=f"seed {seed} to_wcnf")
    path = tmp_path / "instance.wcnf"
    w.to_file(path)
    back = WCNF.from_file(path)
    negative = sum(-wt for _, wt in w.soft if wt < 0)
    r = Solver(back).solve()
    best = brute.optimum()
    if best is None:
        assert r.status == "unsatisfiable"
    else:
        # The file's weights are positive: its costs are the model's plus the constant.
        assert r.cost == best + negative
        assert (f"c negative weights: a solution costs {negative} less" in path.read_text()) == (negative > 0)
    if negative == 0:
        assert back.hard == w.hard and back.soft == w.soft


def test_wcnf_reads_what_the_reader_reads(tmp_path):
    import gzip
    old = tmp_path / "old.wcnf.gz"
    old.write_bytes(gzip.compress(b"c comment\np wcnf 4 4 100\n100 1 2 0\n3 -1 0\n5 -2 -2 0\n100 3 -3 0\n"))
    w = WCNF.from_file(old)
    assert w.hard == [[1, 2], [3, -3]]  # as written, tautology included
    assert w.soft == [([-1], 3), ([-2, -2], 5)]
    assert w.num_vars == 4
    assert Solver(w).solve().cost == 3
    r = Solver.from_file(old).solve()
    assert r.cost == 3 and len(r.model) == 4 and r.model[:2] == [1, -2]
    with pytest.raises(ValueError, match="line"):
        bad = tmp_path / "bad.wcnf"
        bad.write_text("h 1 x 0\n")
        WCNF.from_file(bad)
    with pytest.raises(ValueError, match="cannot open"):
        WCNF.from_file(tmp_path / "missing.wcnf")


def test_wcnf_append_and_errors():
    w = WCNF()
    w.append([1, -2])
    w.append([2], weight=3)
    w.append((x for x in [-1]), -4)
    assert w.hard == [[1, -2]] and w.soft == [([2], 3), ([-1], -4)]
    for bad in (lambda: w.append([0]), lambda: w.append([1], 0), lambda: w.append([1], 2**63)):
        with pytest.raises(ValueError):
            bad()
    with pytest.raises(TypeError):
        w.append([1.0])
    with pytest.raises(TypeError):
        Solver(formula=[[1]])
    assert len(w.hard) == 1 and len(w.soft) == 2
    w.hard.append([0])  # changed by hand: refused when used
    with pytest.raises(ValueError):
        Solver(w)


# ---- variables ----------------------------------------------------------------------


def test_user_variables_never_meet_the_encodings_whichever_order():
    s = Solver()
    s.add_atmost([1, 2, 3, 4], 2)  # its counter takes variables of its own
    s.add_linear([1, 2, 3], [2, 3, 4], "<=", 5)
    s.add_soft([5, 1], -3)
    assert s.num_vars == 5
    s.add_hard([6])
    s.add_hard([-5])
    assert s.new_var() == 7 and s.new_vars(2) == [8, 9]
    r = s.solve()
    assert len(r.model) == 9 and r.value(6) and not r.value(5)
    assert r.cost == -3 and r.value(1) is False


def test_var_pool():
    pool = VarPool()
    assert pool.top == 0
    a, b = pool.id(("x", 1)), pool.id("y")
    assert (a, b, pool.id(("x", 1)), pool.top) == (1, 2, 1, 2)
    assert pool.obj(1) == ("x", 1) and pool.obj(2) == "y" and pool.obj(3) is None and pool.obj(0) is None
    assert "y" in pool and "z" not in pool and len(pool) == 2
    shifted = VarPool(start=100)
    assert shifted.id(None) == 100 and shifted.obj(100) is None and shifted.top == 100
    with pytest.raises(TypeError):
        pool.id([1])
    with pytest.raises(ValueError):
        VarPool(start=0)


# ---- numbers that stand for ints, errors, interrupt, context manager ------------------


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


def test_objects_with_index_and_numpy_integers():
    s = Solver()
    s.add_hard([Index(1), Index(2)])
    s.add_soft([Index(-1)], Index(2))
    s.add_atmost([Index(1), Index(2)], Index(1))
    s.add_linear([Index(1), 2], [Index(3), 1], "<=", Index(3))
    r = s.solve(assumptions=[Index(-2)], time_limit=Index(5))
    assert r.model == [1, -2] and r.cost == 2 and r.value(Index(1))
    np = pytest.importorskip("numpy")
    s = Solver()
    x = np.array([1, 2, 3], dtype=np.int64)
    s.add_exactly(x, np.int32(2))
    s.add_soft(np.array([-1]), np.int64(4))
    s.add_linear(x, np.array([1, 2, 3]), "<=", np.int16(4))
    r = s.solve(time_limit=np.float64(5))
    # Two literals of three, within weight 4: {1, 2} or {1, 3}, each paying 4 for x1.
    assert r.cost == 4 and r.model in ([1, 2, -3], [1, -2, 3])


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda s: s.add_atmost([1, 0], 1), ValueError),
        (lambda s: s.add_atmost([1, 2], 1.5), TypeError),
        (lambda s: s.add_linear([1, 2], [1], "<=", 1), ValueError),
        (lambda s: s.add_linear([1, 2], [1, 2], "<", 1), ValueError),
        (lambda s: s.add_linear([1, 2], [1, 2], 3, 1), TypeError),
        (lambda s: s.add_linear([1, 2], [1, 2**62], "<=", 1), ValueError),
        (lambda s: s.add_linear([1, 9], [1, "2"], "<=", 1), TypeError),
        (lambda s: s.add_soft([9], 0), ValueError),
        (lambda s: s.add_soft([9], -(2**63)), ValueError),
        (lambda s: s.new_vars(-1), ValueError),
        (lambda s: s.enumerate(limit=-1), ValueError),
        (lambda s: s.add_hard([9, 1.0]), TypeError),
    ],
)
def test_refused_calls_change_nothing(call, error):
    s = Solver()
    s.add_hard([1, 2])
    s.add_soft([-1], 2)
    with pytest.raises(error):
        call(s)
    assert s.num_vars == 2
    r = s.solve()
    assert (r.cost, r.model) == (0, [-1, 2])
    assert s.to_wcnf().hard == [[1, 2]]


def test_interrupt_from_another_thread_stops_the_solve():
    rng = random.Random(7)
    s = Solver()
    for _ in range(900):
        s.add_soft([v if rng.random() < 0.5 else -v for v in rng.sample(range(1, 121), 3)], rng.randint(1, 9))
    threading.Timer(0.3, s.interrupt).start()
    start = time.monotonic()
    r = s.solve(time_limit=60)
    assert time.monotonic() - start < 30
    assert r.status == "satisfiable" and r.lower_bound <= r.cost
    # The next solve is not stopped by the old interrupt.
    s2 = Solver()
    s2.add_soft([1], 1)
    s.interrupt()
    assert s2.solve().status == "optimum"


def test_context_manager_closes():
    with Solver() as s:
        s.add_soft([1], 3)
        assert s.solve().cost == 0
    with pytest.raises(ValueError, match="closed"):
        s.solve()


def test_tightened_bounds_reuse_the_encoding():
    s = Solver()
    x = s.new_vars(12)
    s.add_atmost(x, 6)
    first = len(s.to_wcnf().hard)
    s.add_atmost(list(reversed(x)), 4)  # the same literals: the same totalizer, one unit more
    assert len(s.to_wcnf().hard) == first + 1
    s.add_atleast(x, 3)  # the other direction of the same outputs, and a unit
    grown = len(s.to_wcnf().hard)
    assert grown > first + 1
    s.add_atleast(x, 2)  # its outputs' definitions are in: a unit
    assert len(s.to_wcnf().hard) == grown + 1
    weights = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]
    s.add_linear(x, weights, "<=", 30)
    diagram = len(s.to_wcnf().hard)
    s.add_linear(x, weights, "<=", 20)  # shares the nodes it can
    s.add_linear(x, weights, "<=", 30)  # a root made already: one unit
    assert len(s.to_wcnf().hard) - diagram < diagram - grown
    r = s.solve()
    assert r.status == "optimum"
    true = [v for v in x if r.value(v)]
    assert 3 <= len(true) <= 4 and sum(weights[v - 1] for v in true) <= 20
