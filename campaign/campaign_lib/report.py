"""campaign report: what a campaign folder's results say, per solver and per
instance, with wrong answers set apart and never counted."""

import csv
import io
import os
import sys

from . import store
from .plan import PlanError, load_plan, runs_of

INFEASIBLE = "infeasible"
PLOT_SIZE = (11.0, 4.5)     # inches at 100 dpi: 1100 x 450 pixels
PLOT_DPI = 100


def error(message):
    print(f"c campaign: {message}", file=sys.stderr)


def parse_cost(text):
    """A best-known cost: a number, 'infeasible', or empty/'-'/'unknown' for
    none. Raises ValueError for anything else."""
    t = text.strip()
    if t.lower() in ("", "-", "unknown", "none", "na", "n/a"):
        return None
    if t.lower() in ("infeasible", "unsat", "unsatisfiable"):
        return INFEASIBLE
    try:
        return int(t)
    except ValueError:
        value = float(t)    # raises ValueError
        if value != value or value in (float("inf"), float("-inf")):
            raise ValueError(t)
        return value


def load_best_known(path, problems):
    """{absolute path: cost} from a TSV, either with a header naming 'file'
    and 'best_known_cost' (paths relative to the TSV's folder) or two
    columns INSTANCE COST. Unusable lines go to problems, the rest is used."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
    except OSError as e:
        problems.append(f"cannot read the best-known file {path}: {e.strerror}")
        return {}
    base = os.path.dirname(os.path.abspath(path))
    table = {}
    file_col, cost_col, first = 0, 1, 0
    if lines:
        head = lines[0].split("\t")
        if "file" in head and "best_known_cost" in head:
            file_col, cost_col, first = head.index("file"), head.index("best_known_cost"), 1
    bad = 0
    for number, line in enumerate(lines[first:], start=first + 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        fields = line.split("\t") if "\t" in line else line.split()
        if first == 0 and len(fields) < 2:
            bad += 1
            if bad <= 5:
                problems.append(f"{path} line {number}: expected an instance and a cost separated by a tab")
            continue
        name = fields[file_col].strip() if file_col < len(fields) else ""
        cost_text = fields[cost_col] if cost_col < len(fields) else ""
        try:
            cost = parse_cost(cost_text)
        except ValueError:
            bad += 1
            if bad <= 5:
                problems.append(f"{path} line {number}: '{cost_text.strip()[:40]}' is not a cost "
                                "(a number, 'infeasible' or empty); line ignored")
            continue
        if not name:
            bad += 1
            if bad <= 5:
                problems.append(f"{path} line {number}: no instance named; line ignored")
            continue
        table[os.path.normpath(name if os.path.isabs(name) else os.path.join(base, name))] = cost
    if bad > 5:
        problems.append(f"{path}: {bad - 5} more unusable lines")
    return table


def match_best_known(instances, table):
    """Best-known cost of each instance: by path, else by the longest path
    ending that names exactly one entry (so a copy of the instance folder
    elsewhere still matches)."""
    by_real = {}
    for p, cost in table.items():
        by_real[os.path.realpath(p)] = cost
    result = {}
    for inst in instances:
        real = os.path.realpath(inst)
        if real in by_real:
            result[inst] = by_real[real]
            continue
        parts = real.split(os.sep)
        for k in range(min(len(parts), 4), 0, -1):
            tail = os.sep + os.sep.join(parts[-k:])
            hits = [c for p, c in table.items() if (os.sep + p.lstrip(os.sep)).endswith(tail)]
            if len(hits) == 1:
                result[inst] = hits[0]
                break
    return result


def is_number(x):
    return isinstance(x, (int, float)) and not isinstance(x, bool)


class Analysis:
    """Every figure of the report, computed once from the records."""

    def __init__(self, plan, records, best_known):
        self.plan = plan
        self.timeout = float(plan["settings"]["timeout"])
        self.records = records
        self.solvers = list(plan["solvers"])
        self.instances = list(plan["instances"])
        self.best_known = best_known
        self.wrong = {}                 # run id -> reason
        self.notes = []
        by_instance = {}
        for r in records:
            by_instance.setdefault(r["instance"], []).append(r)
            if r["status"] == "wrong":
                self.wrong[r["run"]] = r.get("note") or "wrong answer"
        self.best_found = {}
        for inst, rs in by_instance.items():
            costs = [r["verified_cost"] for r in rs if r["run"] not in self.wrong and is_number(r.get("verified_cost"))]
            if costs:
                self.best_found[inst] = min(costs)
        # Answers that other runs refute.
        for inst, rs in by_instance.items():
            best = self.best_found.get(inst)
            for r in rs:
                if r["run"] in self.wrong:
                    continue
                if r["status"] == "unsatisfiable" and best is not None:
                    self.wrong[r["run"]] = f"says UNSATISFIABLE, but another run found cost {best}"
                elif r["status"] == "optimum" and best is not None and r["verified_cost"] > best:
                    self.wrong[r["run"]] = f"claims optimum {r['verified_cost']}, but another run found {best}"
        self.reference = {}
        for inst in self.instances:
            bk = best_known.get(inst)
            found = self.best_found.get(inst)
            proved_unsat = any(r["status"] == "unsatisfiable" and r["run"] not in self.wrong
                               for r in by_instance.get(inst, []))
            if found is not None:
                if bk == INFEASIBLE:
                    self.notes.append(f"{inst}: listed as infeasible, but cost {found} was found and verified")
                    self.reference[inst] = found
                elif is_number(bk):
                    if found < bk:
                        self.notes.append(f"{inst}: verified cost {found} beats the best known {bk}")
                    self.reference[inst] = min(found, bk)
                else:
                    self.reference[inst] = found
            elif bk == INFEASIBLE or proved_unsat:
                self.reference[inst] = INFEASIBLE
            elif is_number(bk):
                self.reference[inst] = bk
        self.by_instance = by_instance

    def proved_time(self, r):
        """Seconds to the end of a run that proved its answer (an optimum
        whose assignment verified, or infeasibility) within the time limit
        and that no other run refutes, or None. The complete track's
        figure."""
        if r["run"] in self.wrong or r["status"] not in ("optimum", "unsatisfiable"):
            return None
        if r.get("end") in ("timeout", "memout") or r["wall_s"] > self.timeout:
            return None
        return r["wall_s"]

    def reached_time(self, r):
        """Seconds until the run reached the reference cost (or proved
        infeasibility), or None. The anytime figure."""
        if r["run"] in self.wrong:
            return None
        ref = self.reference.get(r["instance"])
        if ref == INFEASIBLE:
            return min(r["wall_s"], self.timeout) if r["status"] == "unsatisfiable" else None
        cost = r.get("verified_cost")
        if ref is None or not is_number(cost) or cost > ref:
            return None
        for t, c in r.get("trace") or []:
            if c <= ref:
                return min(t, self.timeout)
        return min(r["wall_s"], self.timeout)

    def scored(self, inst):
        ref = self.reference.get(inst)
        return is_number(ref) and ref >= 0

    def score_of_cost(self, inst, cost):
        ref = self.reference[inst]
        if cost is None or cost < ref:
            return 0.0 if cost is None else 1.0
        return (1.0 + ref) / (1.0 + cost)

    def solver_rows(self):
        rows = []
        for s in self.solvers:
            rs = [r for r in self.records if r["solver"] == s]
            counts = {}
            for r in rs:
                status = "wrong" if r["run"] in self.wrong else r["status"]
                counts[status] = counts.get(status, 0) + 1
            times = [self.proved_time(r) for r in rs]
            proved = sum(1 for t in times if t is not None)
            reached = sum(1 for r in rs if self.reached_time(r) is not None)
            par2 = (sum(t if t is not None else 2 * self.timeout for t in times) / len(rs)) if rs else None
            per_instance = {}
            for r in rs:
                if self.scored(r["instance"]):
                    cost = None if r["run"] in self.wrong else r.get("verified_cost")
                    per_instance.setdefault(r["instance"], []).append(
                        self.score_of_cost(r["instance"], cost if is_number(cost) else None))
            score = (sum(sum(v) / len(v) for v in per_instance.values()) / len(per_instance)
                     if per_instance else None)
            with_assignment = sum(1 for r in rs if r.get("verified_cost") is not None
                                  or (r["status"] == "wrong" and ("assignment" in (r.get("note") or "")
                                                                  or "answer" in (r.get("note") or ""))))
            # Every run stopped at a limit, whatever it printed before.
            ends = {}
            for r in rs:
                ends[r.get("end")] = ends.get(r.get("end"), 0) + 1
            rows.append({"solver": s, "runs": len(rs), "proved": proved, "reached": reached,
                         "wrong": counts.get("wrong", 0),
                         "optimum": counts.get("optimum", 0), "satisfiable": counts.get("satisfiable", 0),
                         "unsatisfiable": counts.get("unsatisfiable", 0), "timeout": ends.get("timeout", 0),
                         "memout": ends.get("memout", 0), "crash": counts.get("crash", 0),
                         "unknown": counts.get("unknown", 0), "error": counts.get("error", 0),
                         "verified": sum(1 for r in rs if r["run"] not in self.wrong
                                         and is_number(r.get("verified_cost"))),
                         "assignments": with_assignment,
                         "par2": par2, "score": score, "scored_instances": len(per_instance)})
        return rows

    def cactus(self, solver):
        """Sorted times of the proved runs and the number of seeds they are
        spread over."""
        rs = [r for r in self.records if r["solver"] == solver]
        seeds = len({r["seed"] for r in rs}) or 1
        times = sorted(t for t in (self.proved_time(r) for r in rs) if t is not None)
        return times, seeds

    def score_at(self, solver, t):
        per_instance = {}
        for r in self.records:
            if r["solver"] != solver or not self.scored(r["instance"]):
                continue
            cost = None
            if r["run"] not in self.wrong and is_number(r.get("verified_cost")):
                trace = r.get("trace") or []
                reached = [c for tt, c in trace if tt <= t]
                if reached:
                    cost = max(min(reached), r["verified_cost"])
                elif not trace and r["wall_s"] <= t:
                    cost = r["verified_cost"]
            per_instance.setdefault(r["instance"], []).append(self.score_of_cost(r["instance"], cost))
        if not per_instance:
            return None
        return sum(sum(v) / len(v) for v in per_instance.values()) / len(per_instance)


def short_names(paths):
    if not paths:
        return {}
    common = os.path.commonpath(paths) if len(paths) > 1 else os.path.dirname(paths[0])
    return {p: os.path.relpath(p, common) if common and common != os.sep else p for p in paths}


def fmt(x, digits=2):
    if x is None:
        return "-"
    if isinstance(x, float):
        return f"{x:.{digits}f}"
    return str(x)


def table(rows, align_left=1):
    widths = [max(len(str(row[i])) for row in rows) for i in range(len(rows[0]))]
    out = []
    for row in rows:
        cells = [str(c).ljust(w) if i < align_left else str(c).rjust(w) for i, (c, w) in enumerate(zip(row, widths))]
        out.append("  ".join(cells).rstrip())
    return "\n".join(out)


def text_report(a, out_dir, recorded, planned):
    lines = [f"campaign {out_dir}: {recorded} of {planned} runs recorded; {len(a.solvers)} solvers, "
             f"{len(a.instances)} instances, seeds {','.join(map(str, a.plan['seeds']))}, "
             f"timeout {a.timeout:g} s", ""]
    rows = a.solver_rows()
    head = ["solver", "runs", "proved", "PAR-2", "reached", "score", "wrong", "optimum", "sat", "unsat", "timeout",
            "memout", "crash", "unknown", "error", "verified"]
    body = [[r["solver"], r["runs"], r["proved"], fmt(r["par2"]), r["reached"], fmt(r["score"], 4), r["wrong"],
             r["optimum"], r["satisfiable"], r["unsatisfiable"], r["timeout"], r["memout"], r["crash"], r["unknown"],
             r["error"], f"{r['verified']}/{r['assignments']}"] for r in rows]
    lines.append(table([head] + body))
    lines.append("")
    lines.append("proved: runs that proved an optimum (assignment verified) or infeasibility within the time limit, "
                 f"not refuted by another run; PAR-2: mean seconds to the end of a proved run, {2 * a.timeout:g} "
                 "for any other; reached: runs whose verified cost reached the best known (or proved "
                 "infeasibility); score: MaxSAT Evaluation incomplete track, mean over instances of "
                 "(1 + best known) / (1 + verified cost), 0 without one; timeout, memout: runs stopped at the "
                 "limit, whatever they printed; verified: answers whose cost wcnf-check confirmed, of those that "
                 "gave an assignment.")
    if a.wrong:
        lines += ["", f"WRONG ANSWERS ({len(a.wrong)}, not counted):"]
        for r in a.records:
            if r["run"] in a.wrong:
                lines.append(f"  {r['run']}: {a.wrong[r['run']]}")
    for note in a.notes:
        lines.append(f"note: {note}")
    names = short_names(a.instances)
    head = ["instance", "best known", "best found"] + a.solvers
    body = []
    for inst in a.instances:
        bk = a.best_known.get(inst)
        row = [names[inst], fmt(bk), fmt(a.best_found.get(inst))]
        for s in a.solvers:
            rs = [r for r in a.by_instance.get(inst, []) if r["solver"] == s]
            costs = [r["verified_cost"] for r in rs if r["run"] not in a.wrong and is_number(r.get("verified_cost"))]
            if costs:
                cell = str(min(costs))
            elif any(r["run"] not in a.wrong and r["status"] == "unsatisfiable" for r in rs):
                cell = "UNSAT"
            elif any(r["run"] in a.wrong for r in rs):
                cell = "wrong"
            elif rs:
                cell = "-"
            else:
                cell = "?"
            solved = sum(1 for r in rs if a.reached_time(r) is not None)
            if rs and len(rs) > 1:
                cell += f" ({solved}/{len(rs)})"
            elif solved:
                cell += " *"
            row.append(cell)
        body.append(row)
    lines += ["", "Best verified cost per instance (* or (k/n): runs that reached the best known; "
              "?: not run yet):", table([head] + body)]
    return "\n".join(lines) + "\n"


def summary_csv(a):
    buf = io.StringIO()
    w = csv.writer(buf, lineterminator="\n")
    cols = ["solver", "runs", "proved", "par2", "reached", "score", "wrong", "optimum", "satisfiable", "unsatisfiable",
            "timeout", "memout", "crash", "unknown", "error", "verified"]
    w.writerow(cols)
    for r in a.solver_rows():
        w.writerow([("" if r[c] is None else (f"{r[c]:.4f}" if isinstance(r[c], float) else r[c])) for c in cols])
    return buf.getvalue()


def legend_below(axes, solvers):
    """The legend under the panel, where it hides no line; the same place in
    both panels."""
    axes.legend(loc="upper center", bbox_to_anchor=(0.5, -0.13), ncol=2 if solvers > 1 else 1, fontsize="small",
                frameon=False)


def plot(a, path):
    """Two panels side by side: the cactus plot of the proved runs (the k-th
    shortest time against k, per solver; mean over seeds for seeded ones)
    with the time limit drawn, and the incomplete-track score over time.
    The legends stand under both panels alike."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, (left, right) = plt.subplots(1, 2, figsize=PLOT_SIZE, dpi=PLOT_DPI)
    count = len(a.instances)
    colours = {s: f"C{k % 10}" for k, s in enumerate(a.solvers)}
    for s in a.solvers:
        times, seeds = a.cactus(s)
        label = f"{s} ({len(times) / seeds:g} proved)" if seeds == 1 else \
            f"{s} ({len(times) / seeds:g} proved, mean of {seeds} seeds)"
        xs = [(k + 1) / seeds for k in range(len(times))]
        left.plot(xs, times, marker="o", markersize=3, color=colours[s], label=label)
    left.axhline(a.timeout, color="grey", linestyle="--", linewidth=1)
    left.text(0, a.timeout, f" time limit {a.timeout:g} s", va="bottom", ha="left", fontsize="small", color="grey")
    left.set_xlim(0, max(count, 1))
    left.set_ylim(0, a.timeout * 1.1)
    left.set_xlabel(f"instances proved (of {count})")
    left.set_ylabel("time to the end of the run (s)")
    left.set_title(f"Cactus plot: {count} instances, time limit {a.timeout:g} s")
    left.grid(True, alpha=0.3)
    legend_below(left, len(a.solvers))

    low = min(0.01, a.timeout / 10)
    steps = 120
    grid = [low * (a.timeout / low) ** (k / (steps - 1)) for k in range(steps)]
    for s in a.solvers:
        values = [a.score_at(s, t) for t in grid]
        if all(v is None for v in values):
            right.plot([], [], color=colours[s], label=f"{s} (no scored instance)")
            continue
        right.plot(grid, [v or 0.0 for v in values], color=colours[s], label=s)
    right.set_xscale("log")
    right.set_xlim(low, a.timeout)
    right.set_ylim(0, 1.1)
    right.set_xlabel("time (s)")
    right.set_ylabel("incomplete-track score")
    right.set_title(f"Score over time: {count} instances, time limit {a.timeout:g} s")
    right.grid(True, alpha=0.3)
    legend_below(right, len(a.solvers))
    rows = (len(a.solvers) + 1) // 2
    fig.subplots_adjust(left=0.07, right=0.98, top=0.92, bottom=min(0.6, 0.2 + 0.05 * rows), wspace=0.22)
    fig.savefig(path, dpi=PLOT_DPI)
    plt.close(fig)


def command_report(args):
    out_dir = os.path.abspath(args.dir)
    try:
        plan = load_plan(out_dir)
    except PlanError as e:
        error(str(e))
        return 2
    if plan is None:
        error(f"{out_dir} is not a campaign folder (no campaign.json)")
        return 2
    runs = runs_of(plan)
    records = [r for r in (store.load_result(out_dir, run["id"]) for run in runs) if r is not None]
    problems = []
    best_known = {}
    if args.best_known:
        table_ = load_best_known(args.best_known, problems)
        best_known = match_best_known(plan["instances"], table_)
        if table_ and not best_known:
            problems.append(f"{args.best_known}: none of its instances is in this campaign")
    for p in problems:
        error(p)
    a = Analysis(plan, records, best_known)
    if args.csv:
        sys.stdout.write(summary_csv(a))
    else:
        sys.stdout.write(text_report(a, out_dir, len(records), len(runs)))
    if args.plot:
        try:
            plot(a, args.plot)
        except ImportError:
            error("plots need matplotlib (Debian: python3-matplotlib)")
            return 2
        except (OSError, ValueError) as e:
            error(f"cannot write the plot {args.plot}: {e}")
            return 2
        if not args.csv:
            print(f"plot: {args.plot}")
    if a.wrong:
        return 3
    return 1 if problems else 0
