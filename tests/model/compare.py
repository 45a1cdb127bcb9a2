#!/usr/bin/env python3
"""Differential test: QUERN against the Python reference model quern_model.py.

Generates small random instances (plain, weighted and partial, with unit
clauses, repeated literals, tautologies, empty clauses, unused variables and
weights beyond 32 bits), runs both programs with the same seed and number of
tries and compares their standard output byte for byte.

Exits 0 when every run agrees, 1 on the first mismatch (after printing the
instance, the arguments and both outputs).
"""

import argparse
import os
import random
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MODEL = os.path.join(HERE, 'quern_model.py')
BIG = 1 << 32


def weight(rng, large_rate):
    r = rng.random()
    if r < large_rate:
        return BIG + rng.randint(1, 1 << 20)
    if r < large_rate + 0.03:
        return 0
    return rng.randint(1, 10)


def make_planted(rng):
    """Many hard clauses that a hidden assignment satisfies, plus soft clauses:
    feasible but tight, so the search gets stuck often (weight increases and
    smoothing) and the recorded assignment depends on the exact path taken."""
    nv = rng.randint(4, 10)
    planted = [None] + [rng.randint(0, 1) for _ in range(nv)]
    n_hard = rng.randint(10, 20)
    n_soft = rng.randint(3, 8)
    uniform = rng.random() < 0.6
    soft_w = rng.randint(1, 5)
    entries = []
    for _ in range(n_hard):
        vs = rng.sample(range(1, nv + 1), rng.randint(1, 3))
        lits = [v if rng.random() < 0.5 else -v for v in vs]
        if not any((l > 0) == (planted[abs(l)] == 1) for l in lits):
            j = rng.randrange(len(lits))
            lits[j] = -lits[j]
        entries.append(('TOP', lits))
    for _ in range(n_soft):
        vs = rng.sample(range(1, nv + 1), rng.randint(1, 3))
        lits = [v if rng.random() < 0.5 else -v for v in vs]
        entries.append((soft_w if uniform else rng.randint(1, 9), lits))
    rng.shuffle(entries)
    top = sum(w for w, _ in entries if w != 'TOP') + 1
    lines = ['c planted instance', 'p wcnf %d %d %d' % (nv, len(entries), top)]
    for w, lits in entries:
        lines.append(' '.join([str(top if w == 'TOP' else w)] + [str(l) for l in lits] + ['0']))
    return '\n'.join(lines) + '\n'


def make_instance(rng):
    if rng.random() < 0.3:
        return make_planted(rng)
    kind = rng.choice(['cnf', 'wcnf', 'top', 'top', 'top_uniform', 'hard_heavy', 'cnf_top'])
    if kind == 'hard_heavy':
        nv = rng.randint(2, 5)
        nc = rng.randint(12, 25)
    else:
        nv = rng.randint(2, 12)
        nc = rng.randint(1, 25)
    # Leave the highest variables unused now and then.
    used = nv if rng.random() < 0.8 else max(1, nv - rng.randint(1, 2))
    large_rate = 0.15 if rng.random() < 0.2 else 0.0
    with_empty = rng.random() < 0.06
    max_len = rng.choice([2, 3, 3, 4, 5])

    weighted = kind != 'cnf'
    has_top = kind in ('top', 'top_uniform', 'hard_heavy', 'cnf_top')
    hard_rate = {'top': rng.choice([0.0, 0.3, 0.5, 0.8]), 'top_uniform': 0.5,
                 'hard_heavy': 0.85, 'cnf_top': 0.4}.get(kind, 0.0)
    uniform = rng.randint(1, 6) if kind in ('top_uniform', 'hard_heavy') and rng.random() < 0.8 else None
    if kind == 'top_uniform' and rng.random() < 0.3:
        uniform = BIG + 7

    entries = []
    for _ in range(nc):
        if with_empty and rng.random() < 0.08:
            lits = []
        else:
            k = rng.randint(1, max_len)
            lits = [rng.choice([-1, 1]) * rng.randint(1, used) for _ in range(k)]
            r = rng.random()
            if r < 0.08:
                lits.insert(rng.randint(0, len(lits)), rng.choice(lits))      # repeated literal
            elif r < 0.13:
                lits.insert(rng.randint(0, len(lits)), -rng.choice(lits))     # tautology
        hard = has_top and rng.random() < hard_rate
        if not weighted:
            w = None
        elif hard:
            w = 'TOP'
        elif uniform is not None:
            w = uniform
        else:
            w = weight(rng, large_rate)
            if not has_top and rng.random() < 0.04:
                w = -1          # hard when the header has no top weight
        entries.append((w, lits))

    soft_sum = sum(w for w, _ in entries if isinstance(w, int) and w > 0)
    top = None
    if has_top:
        top = rng.choice([soft_sum + 1, soft_sum + 1, rng.randint(3, 12), BIG * 3 + 1])
        # A soft weight may exceed the top weight; it stays soft.
        entries = [(w if w != top else w + 1, l) for w, l in entries]

    lines = ['c random instance, kind %s' % kind]
    if rng.random() < 0.2:
        lines.append('')
        lines.append('c another comment')
    fmt = 'cnf' if kind in ('cnf', 'cnf_top') else 'wcnf'
    lines.append('p %s %d %d' % (fmt, nv, nc) + (' %d' % top if has_top else ''))
    split_lines = rng.random() < 0.15
    for w, lits in entries:
        items = []
        if w is not None:
            items.append(str(top if w == 'TOP' else w))
        items += [str(l) for l in lits] + ['0']
        if split_lines and len(items) > 2:
            cut = rng.randint(1, len(items) - 1)
            lines.append(' '.join(items[:cut]))
            lines.append(' '.join(items[cut:]))
        else:
            lines.append(' '.join(items))
    return '\n'.join(lines) + '\n'


# Hand-written cases that random generation rarely or never produces:
# (instance text, seed argument, tries argument).
FIXED_CASES = [
    ('p cnf 0 0\n', '1', '2'),
    ('p wcnf 0 2 5\n5 0\n3 0\n', '1', '2'),
    ('p wcnf 0 1\n4 0\n', '2', '1'),
    ('p cnf 1 2\n1 0\n-1 0\n', '3', '3'),
    ('c soft empty clause and a hard unit\np wcnf 3 3 9\n9 1 0\n2 0\n4 -1 2 3 0\n', '1', '3'),
    ('p wcnf 2 2 4\n4 0\n1 1 2 0\n', '4', '2'),
    ('p cnf 3 4\n1 2 0\n-1 0\n-2 0\n3 -3 0\n', '-5', '2'),
    ('p cnf 3 3\n1 2 3 0\n-1 -2 0\n-3 0\n', '7', '0'),
    ('p cnf 3 3\n1 2 3 0\n-1 -2 0\n-3 0\n', '7', '-2'),
    ('p cnf 3 3\n1 2 3 0\n-1 -2 0\n-3 0\n', '12abc', '2xyz'),
    ('p CNF 2 2\n3 1 2 0\n4 -1 0\n', '1', '2'),
    ('p wcnf 4 5\n-1 1 2 0\n-1 -1 0\n-1 -2 3 0\n2 -3 0\n3 4 -4 0\n', '2', '2'),
    ('p wcnf 3 4 100\n5000000000 1 0\n5000000000 -1 2 0\n100 -2 0\n200 2 3 0\n', '3', '2'),
]


def run(cmd, timeout):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    return p.returncode, p.stdout


def report(what, path, text, argv, q, m):
    print('MISMATCH on %s: arguments %s' % (what, ' '.join(argv[1:])))
    print('--- instance (%s) ---' % path)
    sys.stdout.write(text)
    print('--- QUERN (status %d) ---' % q[0])
    sys.stdout.write(q[1].decode(errors='replace'))
    print('--- model (status %d) ---' % m[0])
    sys.stdout.write(m[1].decode(errors='replace'))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--quern', required=True, help='path of the QUERN binary')
    ap.add_argument('--count', type=int, default=60, help='number of random instances')
    ap.add_argument('--seed', type=int, default=1, help='seed of the instance generator')
    ap.add_argument('--seeds', type=int, default=3, help='solver seeds 1..N per instance')
    ap.add_argument('--tries', type=int, default=2, help='tries per run')
    ap.add_argument('--keep', help='directory in which to keep the instances')
    args = ap.parse_args()

    rng = random.Random(args.seed)
    t0 = time.time()
    work = args.keep or tempfile.mkdtemp(prefix='quern_model_')
    os.makedirs(work, exist_ok=True)
    runs = 0
    for n, (text, seed, tries) in enumerate(FIXED_CASES):
        path = os.path.join(work, 'fixed_%02d.wcnf' % n)
        with open(path, 'w') as fh:
            fh.write(text)
        argv = [path, seed, tries]
        q = run([args.quern] + argv, 60)
        m = run([sys.executable, MODEL] + argv, 600)
        runs += 1
        if q != m:
            report('fixed case %d' % n, path, text, argv, q, m)
            return 1
        if not args.keep:
            os.remove(path)
    for n in range(args.count):
        text = make_instance(rng)
        path = os.path.join(work, 'inst_%04d.wcnf' % n)
        with open(path, 'w') as fh:
            fh.write(text)
        for seed in range(1, args.seeds + 1):
            argv = [path, str(seed), str(args.tries)]
            q = run([args.quern] + argv, 60)
            m = run([sys.executable, MODEL] + argv, 600)
            runs += 1
            if q != m:
                report('random instance %d (generator seed %d)' % (n, args.seed), path, text, argv, q, m)
                return 1
        if not args.keep:
            os.remove(path)
    if not args.keep:
        os.rmdir(work)
    print('%d fixed cases and %d random instances, %d runs, all identical (%.1f s)'
          % (len(FIXED_CASES), args.count, runs, time.time() - t0))
    return 0


if __name__ == '__main__':
    sys.exit(main())
