#!/usr/bin/env python3
"""What the Python module adds to a solve call: the time of one
Solver.solve() on a 2-variable instance from Python against the same call
from C++ (keystone_solve_call, linked against the same libkeystone.a),
best of several interleaved rounds, in microseconds per call.

    PYTHONPATH=build/python /usr/bin/python3 bench/python/solve_overhead.py build/bin/keystone_solve_call
"""
import subprocess
import sys
import time

import keystone_maxsat

CALLS = 20000
ROUNDS = 5


def python_call_us(assume):
    s = keystone_maxsat.Solver()
    s.add_hard([1, 2])
    s.add_soft([-1], 1)
    s.add_soft([-2], 2)
    assumptions = [1] if assume else []
    total = 0
    start = time.perf_counter()
    for _ in range(CALLS):
        total += s.solve(assumptions).cost
    seconds = time.perf_counter() - start
    assert total == CALLS
    return seconds / CALLS * 1e6


def cxx_call_us(program, assume):
    args = [program, str(CALLS)] + (["assume"] if assume else [])
    return float(subprocess.run(args, check=True, capture_output=True, text=True).stdout)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    program = sys.argv[1]
    print(f"{CALLS} solve calls per round, best of {ROUNDS} rounds, microseconds per call")
    print("| call | C++ | Python | Python overhead |")
    print("|---|---|---|---|")
    for assume, name in ((False, "solve()"), (True, "solve(assumptions=[1])")):
        cxx, py = [], []
        for _ in range(ROUNDS):
            cxx.append(cxx_call_us(program, assume))
            py.append(python_call_us(assume))
        print(f"| {name} | {min(cxx):.2f} | {min(py):.2f} | {min(py) - min(cxx):.2f} |")


if __name__ == "__main__":
    main()
