#!/usr/bin/env python3
"""Writes a large weighted partial MaxSAT instance for the read benchmark.

    gen_wcnf.py [--size-mb N] [--out-dir DIR] [--seed S] [--shape uniform|local]

The file has a "p wcnf N M TOP" header, a few comment lines (some of them
between clause entries), hard clauses (weight TOP) and soft clauses whose
weights range from 1 to about a million, with 1 to 10 literals each. It is
written as DIR/quern_read_bench_<N>mb_s<S>[_local].wcnf and reused when that
file is already there; the path is printed on standard output.

Shapes: "uniform" draws every literal's variable uniformly from all
variables, the worst case for memory locality; "local" draws a clause's
variables from a window of 100 variables around a point that moves through
the variables as the file goes on, the way encodings of real problems tend to
keep related clauses and variables together.
"""
import argparse
import os
import random
import sys

TOP = 10 ** 13  # above the sum of all soft weights of any size generated here

# Clause lengths 1..10, most of them short, as in industrial instances.
LENGTHS = [1, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 5, 5, 6, 7, 8, 9, 10]


def soft_weight(rnd):
    r = rnd.random()
    if r < 0.6:
        return rnd.randint(1, 10)
    if r < 0.9:
        return rnd.randint(11, 1000)
    if r < 0.99:
        return rnd.randint(1001, 100000)
    return rnd.randint(100001, 1000000)


def generate(path, size_mb, seed, shape="uniform"):
    rnd = random.Random(seed)
    target = size_mb * 1000 * 1000
    num_vars = max(1000, size_mb * 10000)
    top_text = str(TOP)
    lit_text = [str(v) for v in range(num_vars + 1)]
    neg_text = ["-" + t for t in lit_text]
    chunks = []
    chunk = []
    body_bytes = 0
    clauses = 0
    randrange = rnd.randrange
    random_ = rnd.random
    choice = rnd.choice
    while body_bytes < target:
        for _ in range(10000):
            k = choice(LENGTHS)
            if random_() < 0.3:
                parts = [top_text]
            else:
                parts = [str(soft_weight(rnd))]
            if shape == "local":
                centre = 1 + (body_bytes * num_vars) // target
                lo = max(1, min(num_vars - 100, centre - 50))
            for _ in range(k):
                if shape == "local":
                    v = lo + randrange(0, 101) if num_vars > 100 else randrange(1, num_vars + 1)
                else:
                    v = randrange(1, num_vars + 1)
                parts.append(neg_text[v] if random_() < 0.5 else lit_text[v])
            parts.append("0\n")
            line = " ".join(parts)
            chunk.append(line)
            body_bytes += len(line)
            clauses += 1
        if len(chunks) % 50 == 0:
            line = "c block %d of generated clauses\n" % len(chunks)
            chunk.append(line)
            body_bytes += len(line)
        chunks.append("".join(chunk))
        chunk = []
    header = ("c Generated weighted partial MaxSAT instance for the QUERN read benchmark\n"
              "c seed %d, target size %d MB\n"
              "c hard clauses have weight %d\n"
              "p wcnf %d %d %d\n" % (seed, size_mb, TOP, num_vars, clauses, TOP))
    tmp = path + ".part%d" % os.getpid()
    with open(tmp, "w") as f:
        f.write(header)
        for c in chunks:
            f.write(c)
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--size-mb", type=int, default=120)
    ap.add_argument("--out-dir", default="/tmp")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--shape", choices=["uniform", "local"], default="uniform")
    args = ap.parse_args()
    if args.size_mb < 1:
        sys.exit("gen_wcnf.py: --size-mb must be at least 1")
    os.makedirs(args.out_dir, exist_ok=True)
    suffix = "_local" if args.shape == "local" else ""
    path = os.path.join(args.out_dir,
                        "quern_read_bench_%dmb_s%d%s.wcnf" % (args.size_mb, args.seed, suffix))
    if not os.path.exists(path):
        generate(path, args.size_mb, args.seed, args.shape)
    print(path)


if __name__ == "__main__":
    main()
