#!/usr/bin/env python3
"""Writes the generated benchmark families of the exact stage into a folder.

usage: gen_families.py OUT_DIR

Families (fixed seeds, so every run compares the same files):
  rand2-*     random 2-CNF read as MaxSAT (every clause soft, weight 1),
              100 to 150 variables, 5 clauses per variable
  rand3-*     random 3-CNF read as MaxSAT: 100 variables at the
              satisfiability threshold (430 clauses) and above it (500), and
              70 variables with 10 clauses per variable
  maxcut-*    max-cut of a random graph: two soft clauses per edge
  wpms-*      weighted partial: random hard 3-clauses below the threshold,
              weighted soft unit and binary clauses
  indset-*    maximum independent set of a random graph: a hard binary
              clause per edge, a soft unit per vertex
"""
import os
import random
import sys


def write(path, comment, nvars, clauses, top=None):
    with open(path, "w") as f:
        f.write("c " + comment + "\n")
        if top is None:
            f.write("p cnf %d %d\n" % (nvars, len(clauses)))
            for c in clauses:
                f.write(" ".join(map(str, c)) + " 0\n")
        else:
            f.write("p wcnf %d %d %d\n" % (nvars, len(clauses), top))
            for w, c in clauses:
                f.write("%d %s 0\n" % (w, " ".join(map(str, c))))


def rand_clause(rng, nvars, k):
    vs = rng.sample(range(1, nvars + 1), k)
    return [v if rng.random() < 0.5 else -v for v in vs]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for k, n, m, seeds in ((2, 100, 500, (1, 2)), (2, 150, 750, (1,)), (3, 100, 430, (1, 2)),
                           (3, 100, 500, (1,)), (3, 70, 700, (1,))):
        for seed in seeds:
            rng = random.Random(100000 * k + 1000 * m + seed)
            cl = [rand_clause(rng, n, k) for _ in range(m)]
            write(os.path.join(out, "rand%d-v%dc%d-s%d.cnf" % (k, n, m, seed)),
                  "random %d-CNF, %d variables, %d clauses, seed %d" % (k, n, m, seed), n, cl)
    for n, p, seed in ((60, 0.15, 1), (80, 0.1, 2)):
        rng = random.Random(7000 + seed)
        cl = []
        for u in range(1, n + 1):
            for v in range(u + 1, n + 1):
                if rng.random() < p:
                    cl.append([u, v])
                    cl.append([-u, -v])
        write(os.path.join(out, "maxcut-n%d-s%d.cnf" % (n, seed)),
              "max-cut of a G(%d, %.2f) random graph, seed %d" % (n, p, seed), n, cl)
    for nv, seed in ((150, 1), (250, 2)):
        rng = random.Random(9000 + seed)
        soft = []
        for _ in range(nv):
            soft.append((rng.randint(1, 100), rand_clause(rng, nv, 1)))
        for _ in range(nv):
            soft.append((rng.randint(1, 100), rand_clause(rng, nv, 2)))
        top = sum(w for w, _ in soft) + 1
        hard = [(top, rand_clause(rng, nv, 3)) for _ in range(int(3.5 * nv))]
        write(os.path.join(out, "wpms-v%d-s%d.wcnf" % (nv, seed)),
              "weighted partial: %d variables, random hard 3-clauses, weighted soft units and pairs, seed %d"
              % (nv, seed), nv, hard + soft, top)
    for n, p, seed in ((120, 0.1, 1), (150, 0.2, 2)):
        rng = random.Random(5000 + seed)
        cl = []
        top = n + 1
        for u in range(1, n + 1):
            for v in range(u + 1, n + 1):
                if rng.random() < p:
                    cl.append((top, [-u, -v]))
        cl += [(1, [v]) for v in range(1, n + 1)]
        write(os.path.join(out, "indset-n%d-s%d.wcnf" % (n, seed)),
              "maximum independent set of a G(%d, %.2f) random graph, seed %d" % (n, p, seed), n, cl, top)


if __name__ == "__main__":
    main()
