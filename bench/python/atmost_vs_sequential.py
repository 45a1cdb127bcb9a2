#!/usr/bin/env python3
"""add_atmost (a totalizer) against a sequential counter written by hand
with add_hard (Sinz's encoding), on the same instances: groups of literals
each bounded from above, unit soft clauses that want every variable true,
and random 3-literal hard clauses. The encodings' clauses and variables
(from to_wcnf()), and the solve time, side by side in one run (best of 3
solves each, TIME_LIMIT seconds at most; a solve stopped there shows its
status and cost).

    PYTHONPATH=build/python /usr/bin/python3 bench/python/atmost_vs_sequential.py
"""
import random
import time

import keystone_maxsat

CASES = [  # variables, groups, group size, bound, hard clauses
    (40, 4, 12, 3, 40),
    (400, 20, 60, 15, 400),
    (60, 6, 15, 4, 60),
    (80, 4, 40, 10, 80),
    (200, 2, 150, 60, 100),
]
TIME_LIMIT = 30
WEIGHT = 2  # soft weights from 1 to WEIGHT


def sequential_counter(s, lits, k):
    """At most k of lits: reg[i][j] says at least j + 1 of lits[0..i] are true."""
    n = len(lits)
    if k >= n:
        return
    if k == 0:
        for x in lits:
            s.add_hard([-x])
        return
    reg = [s.new_vars(k) for _ in range(n - 1)]
    s.add_hard([-lits[0], reg[0][0]])
    for j in range(1, k):
        s.add_hard([-reg[0][j]])
    for i in range(1, n - 1):
        s.add_hard([-lits[i], reg[i][0]])
        s.add_hard([-reg[i - 1][0], reg[i][0]])
        for j in range(1, k):
            s.add_hard([-lits[i], -reg[i - 1][j - 1], reg[i][j]])
            s.add_hard([-reg[i - 1][j], reg[i][j]])
        s.add_hard([-lits[i], -reg[i - 1][k - 1]])
    s.add_hard([-lits[n - 1], -reg[n - 2][k - 1]])


def build(case, hand_written, seed=1):
    n, groups, size, k, hard = case
    rng = random.Random(seed)
    s = keystone_maxsat.Solver()
    x = s.new_vars(n)
    for _ in range(hard):
        s.add_hard([v if rng.random() < 0.5 else -v for v in rng.sample(x, 3)])
    for v in x:
        s.add_soft([v], rng.randint(1, WEIGHT))
    for _ in range(groups):
        lits = rng.sample(x, size)
        if hand_written:
            sequential_counter(s, lits, k)
        else:
            s.add_atmost(lits, k)
    return s


def measure(case, hand_written):
    n, _, _, _, hard = case
    w = build(case, hand_written).to_wcnf()
    times, cost = [], None
    for _ in range(3):
        s = build(case, hand_written)
        start = time.perf_counter()
        r = s.solve(time_limit=TIME_LIMIT)
        times.append(time.perf_counter() - start)
        cost = r.cost if r.status == "optimum" else f"{r.status} {r.cost}"
    return len(w.hard) - hard, w.num_vars - n, min(times), cost


def main():
    print("| instance (vars, groups x size <= k, hard) | encoding | its clauses | its variables | solve s | cost |")
    print("|---|---|---|---|---|---|")
    for case in CASES:
        n, groups, size, k, hard = case
        name = f"{n}, {groups} x {size} <= {k}, {hard}"
        for encoding, hand_written in (("add_atmost", False), ("sequential counter", True)):
            clauses, variables, seconds, cost = measure(case, hand_written)
            print(f"| {name} | {encoding} | {clauses} | {variables} | {seconds:.3f} | {cost} |", flush=True)


if __name__ == "__main__":
    main()
