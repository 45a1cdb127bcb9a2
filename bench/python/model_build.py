#!/usr/bin/env python3
"""Building a model from Python against the same calls from C++: the time
per clause of add_hard on a model of random 3-literal clauses (against
keystone::Solver::add_hard), and per clause that add_atmost's totalizers
make (against the module's own model called from C++), best of several
interleaved rounds, in nanoseconds.

    PYTHONPATH=build/python /usr/bin/python3 bench/python/model_build.py build/bin/keystone_model_build
"""
import random
import subprocess
import sys
import time

import keystone_maxsat

CLAUSES = 100_000
CONSTRAINTS = 10_000
ROUNDS = 5
VARS = 10_000


def python_round():
    rng = random.Random(7)

    def lit():
        v = rng.randint(1, VARS)
        return v if rng.random() < 0.5 else -v

    formula = [[lit(), lit(), lit()] for _ in range(CLAUSES)]
    s = keystone_maxsat.Solver()
    start = time.perf_counter()
    for c in formula:
        s.add_hard(c)
    add_hard = (time.perf_counter() - start) / CLAUSES * 1e9

    groups = [[lit() for _ in range(8)] for _ in range(CONSTRAINTS)]
    s = keystone_maxsat.Solver()
    start = time.perf_counter()
    for g in groups:
        s.add_atmost(g, 3)
    seconds = time.perf_counter() - start
    made = len(s.to_wcnf().hard)
    return add_hard, seconds / made * 1e9, made


def cxx_round(program):
    out = subprocess.run([program, str(CLAUSES), str(CONSTRAINTS)], check=True, capture_output=True, text=True).stdout
    fields = dict((line.split()[0], line.split()[1:]) for line in out.splitlines())
    return (float(fields["add_hard"][0]), float(fields["add_atmost"][0]), int(fields["add_atmost"][1]),
            float(fields["model_add_hard"][0]))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    program = sys.argv[1]
    py, cxx = [], []
    for _ in range(ROUNDS):
        cxx.append(cxx_round(program))
        py.append(python_round())
    print(f"{CLAUSES} clauses of 3 literals; {CONSTRAINTS} add_atmost(8 literals, 3); best of {ROUNDS} rounds")
    print("| call | C++ ns/clause | Python ns/clause | Python / C++ |")
    print("|---|---|---|---|")
    hard_c, hard_p = min(r[0] for r in cxx), min(r[0] for r in py)
    card_c, card_p = min(r[1] for r in cxx), min(r[1] for r in py)
    print(f"| add_hard | {hard_c:.0f} | {hard_p:.0f} | {hard_p / hard_c:.2f} |")
    print(f"| (add_hard through the module's model, from C++) | {min(r[3] for r in cxx):.0f} | | |")
    print(f"| add_atmost (per clause made, {py[0][2]} clauses) | {card_c:.0f} | {card_p:.0f} | {card_p / card_c:.2f} |")


if __name__ == "__main__":
    main()
