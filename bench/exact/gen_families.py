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
  sumcol-*    minimum sum colouring of a random graph G(n, p) with k colours
              (k one more than a greedy colouring needs): x(v, c) says vertex
              v takes colour c; hard: every vertex takes exactly one colour,
              adjacent vertices never share one; soft: the unit -x(v, c)
              with weight c, so the cost is the sum of the colours taken
  ufl-*       uncapacitated facility location: f facilities and c customers
              at random points of a 100 x 100 square; o(i) opens facility i,
              a(j, i) serves customer j from it; hard: each customer is
              served, only from an open facility; soft: -o(i) with the
              opening cost (50 to 150), -a(j, i) with the rounded distance
  ufl-dear-*  the same with opening costs of 200 to 600, several times a
              distance
  wmaxcut-*   weighted max-cut of a random graph with n vertices and m
              edges of weights 1 to 10: the soft clauses (u v) and (-u -v)
              with the edge's weight; the cost is the weight left uncut

Sizes: a new user's (sumcol on G(40..70, 0.1..0.2), ufl with 10
facilities and 30 customers, wmaxcut with 200 vertices and 1500 edges) and
a ladder of smaller and larger ones around them.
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

    sum_colouring(out)
    facility_location(out)
    weighted_max_cut(out)


def random_graph(rng, n, p):
    return [(u, v) for u in range(n) for v in range(u + 1, n) if rng.random() < p]


def greedy_colours(n, edges):
    """Colours a greedy colouring in vertex order needs."""
    adj = [set() for _ in range(n)]
    for u, v in edges:
        adj[u].add(v)
        adj[v].add(u)
    colour = [0] * n
    for v in range(n):
        taken = {colour[u] for u in adj[v] if u < v}
        c = 1
        while c in taken:
            c += 1
        colour[v] = c
    return max(colour) if n else 0


def sum_colouring_instance(n, p, seed):
    """(comment, nvars, weighted clauses, top) of a minimum sum colouring."""
    rng = random.Random(11000 + 100 * n + int(100 * p) + seed)
    edges = random_graph(rng, n, p)
    k = greedy_colours(n, edges) + 1
    x = lambda v, c: v * k + c  # c in 1..k
    soft = [(c, [-x(v, c)]) for v in range(n) for c in range(1, k + 1)]
    top = sum(w for w, _ in soft) + 1
    hard = []
    for v in range(n):
        hard.append([x(v, c) for c in range(1, k + 1)])
        for c in range(1, k + 1):
            for d in range(c + 1, k + 1):
                hard.append([-x(v, c), -x(v, d)])
    for u, v in edges:
        for c in range(1, k + 1):
            hard.append([-x(u, c), -x(v, c)])
    comment = "minimum sum colouring of a G(%d, %.2f) random graph (%d edges), %d colours, seed %d" % (
        n, p, len(edges), k, seed)
    return comment, n * k, [(top, c) for c in hard] + soft, top


def sum_colouring(out):
    for n, p, seed in ((20, 0.2, 1), (30, 0.2, 1), (40, 0.1, 1), (40, 0.2, 1), (50, 0.1, 1), (50, 0.15, 1),
                       (60, 0.1, 1), (70, 0.1, 1)):
        comment, nv, cl, top = sum_colouring_instance(n, p, seed)
        write(os.path.join(out, "sumcol-n%d-p%02d-s%d.wcnf" % (n, int(100 * p), seed)), comment, nv, cl, top)


def facility_location_clauses(rng, f, c, opening):
    """(nvars, weighted clauses, top) of facility location on random points,
    opening costs drawn from the range opening."""
    fac = [(rng.uniform(0, 100), rng.uniform(0, 100)) for _ in range(f)]
    cus = [(rng.uniform(0, 100), rng.uniform(0, 100)) for _ in range(c)]
    costs = [rng.randint(opening[0], opening[1]) for _ in range(f)]
    o = lambda i: i + 1
    a = lambda j, i: f + j * f + i + 1
    hard, soft = [], []
    for i in range(f):
        soft.append((costs[i], [-o(i)]))
    for j in range(c):
        hard.append([a(j, i) for i in range(f)])
        for i in range(f):
            hard.append([-a(j, i), o(i)])
            d = max(1, int(round(((fac[i][0] - cus[j][0]) ** 2 + (fac[i][1] - cus[j][1]) ** 2) ** 0.5)))
            soft.append((d, [-a(j, i)]))
    top = sum(w for w, _ in soft) + 1
    return f + f * c, [(top, h) for h in hard] + soft, top


def facility_location_instance(f, c, seed):
    nv, cl, top = facility_location_clauses(random.Random(12000 + 100 * f + c + seed), f, c, (50, 150))
    comment = "uncapacitated facility location: %d facilities, %d customers, distance weights, seed %d" % (f, c, seed)
    return comment, nv, cl, top


def dear_facility_location_instance(f, c, seed, opening=(200, 600)):
    """Facility location where opening a facility costs several times a
    customer's distance: the weight strata then ask which facilities can stay
    closed, a covering question, before any customer's distance counts."""
    nv, cl, top = facility_location_clauses(random.Random(777 + 31 * seed + 7 * f + c), f, c, opening)
    comment = ("uncapacitated facility location: %d facilities, %d customers, opening costs %d-%d, "
               "distance weights, seed %d" % (f, c, opening[0], opening[1], seed))
    return comment, nv, cl, top


def facility_location(out):
    for f, c, seed in ((5, 15, 1), (8, 20, 1), (10, 30, 1), (10, 30, 2), (12, 40, 1), (15, 50, 1)):
        comment, nv, cl, top = facility_location_instance(f, c, seed)
        write(os.path.join(out, "ufl-f%d-c%d-s%d.wcnf" % (f, c, seed)), comment, nv, cl, top)
    for f, c, seed in ((10, 30, 2), (12, 40, 3), (15, 50, 1), (20, 60, 1)):
        comment, nv, cl, top = dear_facility_location_instance(f, c, seed)
        write(os.path.join(out, "ufl-dear-f%d-c%d-s%d.wcnf" % (f, c, seed)), comment, nv, cl, top)


def weighted_max_cut_instance(n, m, seed):
    rng = random.Random(13000 + n + m + seed)
    edges = set()
    while len(edges) < m:
        u, v = sorted(rng.sample(range(1, n + 1), 2))
        edges.add((u, v))
    cl = []
    for u, v in sorted(edges):
        w = rng.randint(1, 10)
        cl.append((w, [u, v]))
        cl.append((w, [-u, -v]))
    top = sum(w for w, _ in cl) + 1
    comment = "weighted max-cut of a random graph, %d vertices, %d edges, weights 1..10, seed %d" % (n, m, seed)
    return comment, n, cl, top


def weighted_max_cut(out):
    for n, m, seed in ((40, 200, 1), (60, 400, 1), (100, 700, 1), (150, 1100, 1), (200, 1500, 1)):
        comment, nv, cl, top = weighted_max_cut_instance(n, m, seed)
        write(os.path.join(out, "wmaxcut-n%d-m%d-s%d.wcnf" % (n, m, seed)), comment, nv, cl, top)


if __name__ == "__main__":
    main()
