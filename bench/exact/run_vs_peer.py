#!/usr/bin/env python3
"""keystone against a peer exact solver (UWrMaxSat), side by side.

Runs both programs, one process at a time and with the same wall-clock
limit, on every .cnf/.wcnf file under the sample instances folder
(../shared/instances next to the repository, when it is there) and on the
generated families of gen_families.py. The programs are run, their output
read and their answers checked with the campaign's own parts: the runner
(campaign_lib/execute.py), the output reader (campaign_lib/parse.py) and
wcnf-check, which reads the instance with the programs' common reader and
holds each program's o, s and v lines against it. The summary gives the
proved counts, the instances only the peer proves, wrong answers, the
median time ratio keystone / peer over the instances both prove (all of
them, and those where either takes 1 s or more; in wall-clock time and in
each program's own CPU time), and, where neither proves the optimum, both
final costs (and QUERN's with -Q).

The peer is given no CPU limit and a SIGINT at the limit (it then prints its
best solution and exits 10); a SIGKILL follows 5 s later as a guard. Files
wcnf-check cannot read are left out, and so are instances where some soft
weight is above the top weight: the peer reads those clauses as hard.

With -b BASELINE, an earlier keystone build runs too (same limit), and the
summary lists what it proved that this one does not, and the median time
ratio this one / baseline over the instances both prove.

usage: run_vs_peer.py [-k KEYSTONE] [-b BASELINE] [-p PEER] [-t LIMIT] [-Q]
                      [--only REGEX] [--no-shared] [--no-generated] [--rows FILE]
"""
import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
STATUS_WORDS = {"OPTIMUM FOUND": "OPT", "SATISFIABLE": "SAT", "UNSATISFIABLE": "UNSAT"}
OUTPUT_LIMIT = 64 << 20     # output kept per run, in bytes
GUARD = 5                   # seconds between the stop signal and SIGKILL

execute = parse = None      # campaign_lib's modules, from the build's bin folder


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


def load_campaign(bindir):
    """The campaign's modules as the build installed them: beside them stand
    wcnf-check and campaign-measure, which they run."""
    global execute, parse
    if not os.path.isfile(os.path.join(bindir, "campaign_lib", "execute.py")):
        sys.exit("no campaign_lib in %s; build the project first" % bindir)
    sys.path.insert(0, bindir)
    from campaign_lib import execute as e, parse as p
    execute, parse = e, p


def check(path, parser, rdir):
    """wcnf-check on the run's answer lines: (exit status, result, comments),
    or None when the output holds no answer line."""
    answer = parser.answer_text()
    if answer is None:
        return None
    apath = os.path.join(rdir, execute.ANSWER_FILE)
    with open(apath, "wb") as f:
        f.write(answer)
    return execute.check_answer(path, apath)


def run(cmd, path, limit, interrupt, kind="mse"):
    """Runs cmd under the limit (the peer gets SIGINT at the limit, keystone
    its own -t and SIGTERM as a guard 10 s later) and checks its answer."""
    parser = parse.parser_for(kind)
    with tempfile.TemporaryDirectory(prefix="vs_peer_") as rdir:
        out = execute.run_solver(cmd, {}, rdir, limit if interrupt else limit + 10, GUARD, None, OUTPUT_LIMIT,
                                 parser, term_signal=signal.SIGINT if interrupt else signal.SIGTERM)
        checked = check(path, parser, rdir)
    secs = out["wall"]
    # An answer that comes after the limit (the peer may go on proving
    # after its SIGINT) does not count as proved within it.
    late = secs > limit + 0.5
    status = STATUS_WORDS.get(parser.status, parser.status or "NONE")
    if late and status in ("OPT", "UNSAT"):
        status += "-LATE"
    r = {"status": status, "cost": parser.cost, "secs": secs, "cpu": out["cpu"], "checked": None,
         "problem": None, "comments": []}
    if checked is not None:
        code, result, comments = checked
        r["comments"] = comments
        if code in (execute.CHECK_FEASIBLE, execute.CHECK_FALSE_CLAIM) and result.lstrip("-").isdigit():
            r["checked"] = int(result)
        if code == execute.CHECK_ERROR:
            r["problem"] = "answer unusable: " + "; ".join(comments)
        elif result == "infeasible":
            r["problem"] = "v line falsifies a hard clause"
        elif code == execute.CHECK_FALSE_CLAIM:
            r["problem"] = "; ".join(c[len("wrong: "):] for c in comments if c.startswith("wrong: "))
    if r["problem"] is None and r["checked"] is None and status in ("OPT", "SAT"):
        r["problem"] = "gave no usable v line"
    return r


def probe(path):
    """wcnf-check's view of the instance alone (handed an output with no
    answer): None when it reads it and both programs read it alike, else
    why it is left out."""
    with tempfile.TemporaryDirectory(prefix="vs_peer_") as rdir:
        apath = os.path.join(rdir, "nothing.txt")
        with open(apath, "w") as f:
            f.write("s UNKNOWN\n")
        code, _, comments = execute.check_answer(path, apath)
    if code == execute.CHECK_ERROR:
        return "unreadable"
    if any(c.endswith(execute.ABOVE_TOP) for c in comments):
        return "a soft weight is above the top weight"
    return None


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
    load_campaign(bindir or os.path.dirname(os.path.abspath(keystone)))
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
        name = os.path.relpath(path, shared) if path.startswith(shared) else "generated/" + os.path.basename(path)
        why = probe(path)
        if why == "unreadable":
            continue
        if why:
            print("%-52s skipped: %s" % (name, why))
            continue
        k = run([keystone, "-q", "-t", str(a.limit), path], path, a.limit, False)
        p = run([a.peer, path, "-m", "-a", "-v0"], path, a.limit, True)
        notes = []
        for who, r in (("keystone", k), ("peer", p)):
            if r["problem"]:
                notes.append("%s: %s" % (who, r["problem"]))
        if k["status"] == "OPT" and p["status"] == "OPT" and k["cost"] != p["cost"]:
            notes.append("OPTIMA DIFFER: keystone %s, peer %s" % (k["cost"], p["cost"]))
        for who, r, other in (("keystone", k, p), ("peer", p, k)):
            if r["status"] == "OPT" and other["checked"] is not None and r["cost"] is not None \
                    and other["checked"] < r["cost"]:
                notes.append("WRONG: %s claims %d, the other's v line costs %d" % (who, r["cost"], other["checked"]))
            if r["status"] == "UNSAT" and other["checked"] is not None:
                notes.append("WRONG: %s claims infeasible" % who)
        b = None
        if a.baseline:
            b = run([a.baseline, "-q", "-t", str(a.limit), path], path, a.limit, False)
            if b["problem"]:
                notes.append("baseline: " + b["problem"])
            notes.append("baseline %s %s %.2f" % (b["status"], b["cost"], b["secs"]))
        qc = None
        if a.quern and k["status"] not in ("OPT", "UNSAT") and p["status"] not in ("OPT", "UNSAT"):
            q = run([quern, path, "1", "10"], path, a.limit, False, kind="quern")
            qc = q["checked"]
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
    wrong = [r["name"] for r in rows if any(n.startswith(("WRONG", "OPTIMA", "keystone:")) for n in r["notes"])]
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
