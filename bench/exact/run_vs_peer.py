#!/usr/bin/env python3
"""keystone against a peer exact solver (UWrMaxSat), side by side.

Runs both programs, one process at a time and with the same wall-clock
limit, on every readable file (old "p cnf" / "p wcnf" and 2022 format) under the
sample instances folder (../shared/instances next to the repository, when it
is there) and on the generated families of gen_families.py. Every "v" line is
checked here against the instance (hard clauses hold, cost recomputed), and
the summary gives the proved counts, the instances only the peer proves,
wrong answers, the median time ratio keystone / peer over the instances both
prove (all of them, and those where either takes 1 s or more; in wall-clock
time and in each program's own CPU time), and, where
neither proves the optimum, both final costs (and QUERN's with -Q).

The peer is given no CPU limit and a SIGINT at the limit (it then prints its
best solution and exits 10); a SIGKILL follows 5 s later as a guard.
Instances where some soft weight reaches the top weight are skipped: the
peer reads those clauses as hard.

With -b BASELINE, an earlier keystone build runs too (same limit), and the
summary lists what it proved that this one does not, and the median time
ratio this one / baseline over the instances both prove.

usage: run_vs_peer.py [-k KEYSTONE] [-b BASELINE] [-p PEER] [-t LIMIT] [-Q]
                      [--only REGEX] [--no-shared] [--no-generated] [--rows FILE]
"""
import argparse
import os
import re
import resource
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def find_shared():
    """The shared folder beside the repository (or beside a folder above it,
    for a work tree kept inside the project's folder)."""
    d = ROOT
    while True:
        cand = os.path.join(os.path.dirname(d), "shared")
        if os.path.isdir(cand):
            return cand
        if os.path.dirname(d) == d:
            return os.path.join(os.path.dirname(ROOT), "shared")
        d = os.path.dirname(d)


SHARED = find_shared()


def read_instance(path):
    """(nvars, hard clauses, soft (weight, clause) list, comparable), or None
    for a file this script does not read as a valid instance.

    Both formats: the old one ("p cnf" / "p wcnf", hard clauses at the top
    weight) and the 2022 one (no header, "h" before a hard clause, a
    positive integer weight before a soft one; the variables are those that
    occur). A 2022 file has no top weight, so both programs read every
    clause alike."""
    nvars, top, fmt = 0, None, None
    hard, soft = [], []
    tokens = []
    new_format = False
    with open(path, "rb") as f:
        header = None
        for raw in f:
            line = raw.decode("latin-1").strip()
            if not line or line.startswith("c"):
                continue
            if header is None and not new_format:
                if line.startswith("p"):
                    header = line.split()
                    fmt = header[1]
                    nvars = int(header[2])
                    if fmt == "wcnf" and len(header) > 4:
                        top = int(header[4])
                    continue
                new_format = True
            tokens.extend(line.split())
    if new_format:
        return read_new_format(tokens)
    if header is None:
        return None
    cur = []
    weight = None
    comparable = True
    for t in tokens:
        if fmt != "cnf" and weight is None:
            weight = int(t)
            continue
        v = int(t)
        if v != 0:
            cur.append(v)
            continue
        w = 1 if fmt == "cnf" else weight
        if (top is not None and w == top) or (top is None and w == -1):
            hard.append(cur)
        else:
            if top is not None and w > top:
                comparable = False
            soft.append((w, cur))
        cur, weight = [], None
    return nvars, hard, soft, comparable


def read_new_format(tokens):
    hard, soft = [], []
    cur, weight, nvars = [], None, 0
    for t in tokens:
        if weight is None:
            weight = "h" if t == "h" else int(t)
            if weight != "h" and weight <= 0:
                return None
            continue
        v = int(t)
        if v != 0:
            cur.append(v)
            nvars = max(nvars, abs(v))
            continue
        if weight == "h":
            hard.append(cur)
        else:
            soft.append((weight, cur))
        cur, weight = [], None
    if weight is not None:
        return None
    return nvars, hard, soft, True


def check_v(inst, bits):
    """Cost of the assignment, or None when a hard clause is falsified."""
    nvars, hard, soft, _ = inst
    val = lambda l: (bits[abs(l) - 1] == "1") == (l > 0)
    for c in hard:
        if not any(val(l) for l in c):
            return None
    return sum(w for w, c in soft if not any(val(l) for l in c))


def parse_v(lines, nvars):
    vals = [l[1:].split() for l in lines if l.startswith("v")]
    if not vals:
        return None
    toks = [t for v in vals for t in v]
    if len(toks) == 1 and set(toks[0]) <= set("01"):
        return toks[0] if len(toks[0]) == nvars else None
    if not toks and nvars == 0:
        return ""
    bits = ["0"] * nvars
    for t in toks:
        x = int(t)
        if x != 0 and abs(x) <= nvars:
            bits[abs(x) - 1] = "1" if x > 0 else "0"
    return "".join(bits)


def child_cpu():
    """CPU seconds (user + system) of every child waited for so far."""
    u = resource.getrusage(resource.RUSAGE_CHILDREN)
    return u.ru_utime + u.ru_stime


def run(cmd, limit, interrupt):
    cpu_before = child_cpu()
    start = time.monotonic()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        out, _ = p.communicate(timeout=limit if interrupt else limit + 10)
    except subprocess.TimeoutExpired:
        p.send_signal(signal.SIGINT if interrupt else signal.SIGTERM)
        try:
            out, _ = p.communicate(timeout=5)
        except subprocess.TimeoutExpired:
            p.kill()
            out, _ = p.communicate()
    secs = time.monotonic() - start
    # The programs run one at a time, so the children's usage grew by this
    # one's alone: its own CPU time, without the cost of starting it from
    # here.
    cpu = child_cpu() - cpu_before
    lines = out.splitlines()
    # An answer that comes after the limit (the peer may go on proving
    # after its SIGINT) does not count as proved within it.
    late = secs > limit + 0.5
    status = next((l[2:].strip() for l in reversed(lines) if l.startswith("s ")), "NONE")
    costs = [int(l[2:]) for l in lines if re.match(r"^o -?\d+$", l)]
    status = {"OPTIMUM FOUND": "OPT", "SATISFIABLE": "SAT", "UNSATISFIABLE": "UNSAT"}.get(status, status)
    if late and status in ("OPT", "UNSAT"):
        status += "-LATE"
    return {"status": status,
            "cost": costs[-1] if costs else None, "secs": secs, "cpu": cpu, "lines": lines}


def quern_cost(quern, path):
    p = subprocess.run([quern, path, "1", "10"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    best = None
    for l in p.stdout.splitlines():
        f = l.split()
        if len(f) == 4 and f[0].isdigit():
            best = int(f[2])
    return best


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("-k", "--keystone", default=None)
    ap.add_argument("-b", "--baseline", default=None, help="an earlier keystone to compare with")
    ap.add_argument("-p", "--peer", default=os.path.join(SHARED, "peers", "bin", "uwrmaxsat"))
    ap.add_argument("-t", "--limit", type=float, default=30)
    ap.add_argument("-Q", "--quern", action="store_true", help="also run QUERN FILE 1 10 where neither proves")
    ap.add_argument("--only", default=None, help="regular expression on the instance path")
    ap.add_argument("--no-shared", action="store_true")
    ap.add_argument("--no-generated", action="store_true")
    ap.add_argument("--rows", default=None, help="also write the table as tab-separated rows here")
    a = ap.parse_args()

    bindir = None
    for cand in ("build", "build-release"):
        if os.path.isfile(os.path.join(ROOT, cand, "bin", "keystone")):
            bindir = os.path.join(ROOT, cand, "bin")
            break
    keystone = a.keystone or (bindir and os.path.join(bindir, "keystone"))
    if not keystone or not os.access(keystone, os.X_OK):
        sys.exit("keystone binary not found; build it or pass -k PATH")
    if not os.access(a.peer, os.X_OK):
        print("peer solver not found at %s: nothing to compare against" % a.peer)
        return 0
    quern = os.path.join(os.path.dirname(keystone), "QUERN")

    files = []
    shared = os.path.join(SHARED, "instances")
    if not a.no_shared:
        if os.path.isdir(shared):
            for d, _, names in sorted(os.walk(shared)):
                for n in sorted(names):
                    if n.endswith((".cnf", ".wcnf")):
                        files.append(os.path.join(d, n))
        else:
            print("no sample instances at %s: only the generated families are run" % shared)
    gen_dir = tempfile.mkdtemp(prefix="ks_families_")
    try:
        return compare(a, keystone, quern, files, gen_dir, shared)
    finally:
        shutil.rmtree(gen_dir, ignore_errors=True)


def compare(a, keystone, quern, files, gen_dir, shared):
    """Runs the programs on the files and the families made in gen_dir,
    prints the table and the summary."""
    if not a.no_generated:
        subprocess.run([sys.executable, os.path.join(HERE, "gen_families.py"), gen_dir], check=True)
        files += [os.path.join(gen_dir, n) for n in sorted(os.listdir(gen_dir))]
    if a.only:
        files = [f for f in files if re.search(a.only, f)]

    rows = []
    print("%-52s %-5s %10s %7s | %-5s %10s %7s | %s" % ("instance", "ks", "cost", "time", "peer", "cost", "time", "note"))
    for path in files:
        try:
            inst = read_instance(path)
        except (OSError, ValueError):
            inst = None
        name = os.path.relpath(path, shared) if path.startswith(shared) else "generated/" + os.path.basename(path)
        if inst is None:
            continue
        if not inst[3]:
            print("%-52s skipped: a soft weight reaches the top weight" % name)
            continue
        k = run([keystone, "-q", "-t", str(a.limit), path], a.limit, False)
        p = run([a.peer, path, "-m", "-a", "-v0"], a.limit, True)
        notes = []
        for who, r in (("keystone", k), ("peer", p)):
            bits = parse_v(r["lines"], inst[0])
            r["checked"] = None
            if bits is not None:
                r["checked"] = check_v(inst, bits)
                if r["checked"] is None:
                    notes.append(who + " v line falsifies a hard clause")
                elif r["cost"] is not None and r["checked"] != r["cost"]:
                    notes.append("%s v line costs %d, not %d" % (who, r["checked"], r["cost"]))
            elif r["status"] in ("OPT", "SAT"):
                notes.append(who + " gave no usable v line")
        if k["status"] == "OPT" and p["status"] == "OPT" and k["cost"] != p["cost"]:
            notes.append("OPTIMA DIFFER: keystone %s, peer %s" % (k["cost"], p["cost"]))
        for who, r, other in (("keystone", k, p), ("peer", p, k)):
            if r["status"] == "OPT" and other["checked"] is not None and other["checked"] < r["cost"]:
                notes.append("WRONG: %s claims %d, the other's v line costs %d" % (who, r["cost"], other["checked"]))
            if r["status"] == "UNSAT" and other["checked"] is not None:
                notes.append("WRONG: %s claims infeasible" % who)
        b = None
        if a.baseline:
            b = run([a.baseline, "-q", "-t", str(a.limit), path], a.limit, False)
            bits = parse_v(b["lines"], inst[0])
            if bits is not None and check_v(inst, bits) != b["cost"]:
                notes.append("baseline v line does not check")
            notes.append("baseline %s %s %.2f" % (b["status"], b["cost"], b["secs"]))
        qc = None
        if a.quern and k["status"] not in ("OPT", "UNSAT") and p["status"] not in ("OPT", "UNSAT"):
            qc = quern_cost(quern, path)
            notes.append("QUERN 1 10: %s" % qc)
        row = dict(name=name, k=k, p=p, b=b, notes=notes, quern=qc)
        rows.append(row)
        fmt = lambda c: "-" if c is None else str(c)
        print("%-52s %-5s %10s %7.2f | %-5s %10s %7.2f | %s" % (
            name, k["status"], fmt(k["cost"]), k["secs"], p["status"], fmt(p["cost"]), p["secs"], "; ".join(notes)))
        sys.stdout.flush()

    proved = lambda r: r["status"] in ("OPT", "UNSAT")
    kp = sum(proved(r["k"]) for r in rows)
    pp = sum(proved(r["p"]) for r in rows)
    missed = [r["name"] for r in rows if proved(r["p"]) and not proved(r["k"])]
    only_k = [r["name"] for r in rows if proved(r["k"]) and not proved(r["p"])]
    wrong = [r["name"] for r in rows if any(n.startswith(("WRONG", "OPTIMA", "keystone v")) for n in r["notes"])]
    both = [r for r in rows if proved(r["k"]) and proved(r["p"])]
    ratios = [r["k"]["secs"] / max(r["p"]["secs"], 1e-3) for r in both]
    big = [r["k"]["secs"] / max(r["p"]["secs"], 1e-3) for r in both if max(r["k"]["secs"], r["p"]["secs"]) >= 1]
    print()
    print("instances compared: %d (limit %g s each)" % (len(rows), a.limit))
    print("proved: keystone %d, peer %d" % (kp, pp))
    print("proved by the peer only: %d %s" % (len(missed), " ".join(missed)))
    print("proved by keystone only: %d %s" % (len(only_k), " ".join(only_k)))
    print("wrong or unchecked answers of keystone: %d %s" % (len(wrong), " ".join(wrong)))
    if ratios:
        print("median time ratio keystone/peer over %d proved by both: %.3f" % (len(ratios), statistics.median(ratios)))
    if big:
        print("  over the %d of them where either takes 1 s or more: %.3f" % (len(big), statistics.median(big)))
    # The same in CPU time: on the many instances solved in a few
    # milliseconds, the wall-clock time above also holds what it costs this
    # script to start a program.
    cpu_ratios = [r["k"]["cpu"] / max(r["p"]["cpu"], 1e-4) for r in both]
    cpu_big = [r["k"]["cpu"] / max(r["p"]["cpu"], 1e-4) for r in both if max(r["k"]["secs"], r["p"]["secs"]) >= 1]
    if cpu_ratios:
        print("median CPU time ratio keystone/peer over %d proved by both: %.3f" % (
            len(cpu_ratios), statistics.median(cpu_ratios)))
    if cpu_big:
        print("  over the %d of them where either takes 1 s or more: %.3f" % (len(cpu_big), statistics.median(cpu_big)))
    open_rows = [r for r in rows if not proved(r["k"]) and not proved(r["p"])]
    worse = [r["name"] for r in open_rows
             if r["p"]["checked"] is not None and (r["k"]["checked"] is None or r["k"]["checked"] > r["p"]["checked"])]
    print("neither proves: %d; keystone's final cost worse than the peer's on %d %s" % (
        len(open_rows), len(worse), " ".join(worse)))
    if a.baseline:
        lost = [r["name"] for r in rows if proved(r["b"]) and not proved(r["k"])]
        gained = [r["name"] for r in rows if proved(r["k"]) and not proved(r["b"])]
        kb = [r["k"]["secs"] / max(r["b"]["secs"], 1e-3) for r in rows if proved(r["k"]) and proved(r["b"])]
        print("baseline proved %d; proved by the baseline only: %d %s" % (
            sum(proved(r["b"]) for r in rows), len(lost), " ".join(lost)))
        print("proved now but not by the baseline: %d %s" % (len(gained), " ".join(gained)))
        if kb:
            print("median time ratio keystone/baseline over %d proved by both: %.3f" % (len(kb), statistics.median(kb)))
    if a.rows:
        with open(a.rows, "w") as f:
            for r in rows:
                f.write("\t".join(map(str, [r["name"], r["k"]["status"], r["k"]["cost"], "%.2f" % r["k"]["secs"],
                                            r["p"]["status"], r["p"]["cost"], "%.2f" % r["p"]["secs"],
                                            r["quern"], "; ".join(r["notes"]),
                                            "%.4f" % r["k"]["cpu"], "%.4f" % r["p"]["cpu"]])) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
