"""Command line of campaign: run, report, and the internal _exec."""

import os
import shlex
import signal
import sys

from . import store
from .plan import (PlanError, collect_instances, load_plan, merge_plan, parse_seeds, parse_solver, runs_of,
                   save_plan)

RUN_HELP = """\
Runs every (instance, solver, seed) of the campaign once, skipping runs the
folder already holds, so the same command resumes an interrupted campaign
(with no instance or solver given, it resumes the saved campaign as it was).

Solvers: quern (QUERN INSTANCE SEED TRIES), trestle, keystone (these two take
no seed), or any command with {file} where the instance goes, optionally
named NAME=COMMAND; {seed}, {timeout}, {mem} and {dir} (the run's folder)
are filled in too. A command's output is read as MaxSAT Evaluation output.

Instances: files, folders (searched for .cnf/.wcnf files, also compressed),
and lists (@FILE, or a .txt/.list/.lst file, one path a line).

Results: DIR/results.csv, DIR/runs/ID/ (command, stdout.txt, stderr.txt,
answer.txt, result.json). Exit status: 0 when every run is recorded,
1 when some input was refused or some run could not be recorded, 2 for a
command line that cannot run at all, 130/143 when interrupted."""

REPORT_HELP = """\
Summarises a campaign folder: per solver the runs, proved runs (an optimum
with a verified assignment, or infeasibility, within the time limit and not
contradicted) with PAR-2 on them, runs that reached the best known cost
with the MaxSAT Evaluation incomplete-track score, wrong answers, and the
runs stopped at a limit; then the best verified cost per instance. The best
known costs come from --best-known (a TSV: either with a header naming the
columns 'file' and 'best_known_cost', as ../shared/instances/INDEX.tsv, or
two columns INSTANCE COST without a header; COST is a number, 'infeasible'
or empty) together with the best verified cost of the campaign. Exit
status: 0; 1 with unusable best-known lines; 2 when the folder cannot be
reported on; 3 when wrong answers are listed."""


def error(message):
    print(f"c campaign: {message}", file=sys.stderr)


def positive_number(text):
    import argparse
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"'{text}' is not a number")
    if not value > 0 or value != value or value == float("inf"):
        raise argparse.ArgumentTypeError(f"'{text}' is not a positive number")
    return value


def positive_int(text):
    import argparse
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"'{text}' is not a whole number")
    if value < 1:
        raise argparse.ArgumentTypeError(f"'{text}' is not a positive whole number")
    return value


def build_parser():
    import argparse
    parser = argparse.ArgumentParser(prog="campaign", description="Many solver runs over many instances, "
                                     "every cost verified, with a report a person can read.")
    sub = parser.add_subparsers(dest="command", metavar="{run,report}")

    run = sub.add_parser("run", help="run (or resume) a campaign", description=RUN_HELP,
                         formatter_class=argparse.RawDescriptionHelpFormatter)
    run.add_argument("--out", required=True, metavar="DIR", help="result folder (created, or resumed)")
    run.add_argument("--solver", action="append", default=[], metavar="SOLVER",
                     help="quern, trestle, keystone or 'NAME=COMMAND {file}'; repeat for several "
                     "(default quern for a new campaign)")
    run.add_argument("--seeds", metavar="LIST", help="seeds like 1-5 or 1,4,9 (default 1)")
    run.add_argument("--timeout", type=positive_number, metavar="SECONDS",
                     help="wall-clock limit of each run (default 300)")
    run.add_argument("--grace", type=positive_number, metavar="SECONDS",
                     help="time between SIGTERM and SIGKILL at the limit (default 5)")
    run.add_argument("--mem-limit", type=positive_int, metavar="MB",
                     help="memory limit of each run (its processes together); none by default")
    run.add_argument("--quern-tries", type=positive_int, metavar="N", help="QUERN's tries per run (default 1000)")
    run.add_argument("--output-limit", type=positive_number, metavar="MB",
                     help="output kept per run and stream (default 32)")
    run.add_argument("--runs-per-job", type=positive_int, default=1, metavar="N",
                     help="local runs handed to each parallel job (default 1; more cuts the start-up "
                     "cost of very short runs)")
    run.add_argument("--jobs", type=positive_int, metavar="N",
                     help="runs at once (default: one per core; with --hosts, on each host)")
    run.add_argument("--hosts", metavar="FILE",
                     help="GNU parallel --sshloginfile: run on these machines (same paths on all)")
    run.add_argument("--slurm", action="store_true", help="submit one Slurm array job and wait for it")
    run.add_argument("--partition", metavar="P", help="Slurm partition")
    run.add_argument("--sbatch-args", default="", metavar="ARGS", help="more sbatch options, as one string")
    run.add_argument("--runs-per-task", type=positive_int, metavar="N",
                     help="runs in each Slurm array task (default: enough for at most 1000 tasks)")
    run.add_argument("--poll", type=positive_number, default=5.0, metavar="SECONDS",
                     help="how often to look at the Slurm job (default 5)")
    run.add_argument("--quiet", action="store_true", help="no progress lines")
    run.add_argument("instances", nargs="*", metavar="INSTANCE_OR_DIR_OR_LIST")

    report = sub.add_parser("report", help="summarise a campaign folder", description=REPORT_HELP,
                            formatter_class=argparse.RawDescriptionHelpFormatter)
    report.add_argument("dir", metavar="DIR")
    report.add_argument("--plot", metavar="FILE.png", help="cactus and score-over-time plots as one PNG")
    report.add_argument("--best-known", metavar="FILE.tsv", help="best known costs")
    report.add_argument("--csv", action="store_true", help="the per-solver summary as CSV on standard output")

    return parser


def command_run(args):
    problems = []
    out_dir = os.path.abspath(args.out)
    if args.hosts and not os.path.isfile(args.hosts):
        error(f"--hosts {args.hosts}: no such file")
        return 2
    if args.slurm and (args.jobs or args.hosts):
        error("--slurm runs on the cluster: --jobs and --hosts do not go with it")
        return 2
    if (args.partition or args.sbatch_args or args.runs_per_task) and not args.slurm:
        error("--partition, --sbatch-args and --runs-per-task go with --slurm")
        return 2
    try:
        sbatch_args = shlex.split(args.sbatch_args)
    except ValueError as e:
        error(f"--sbatch-args: {e}")
        return 2
    try:
        old = load_plan(out_dir) if os.path.isdir(out_dir) else None
        seeds = parse_seeds(args.seeds) if args.seeds else None
    except PlanError as e:
        error(str(e))
        return 2
    if old is None and os.path.isdir(out_dir) and os.listdir(out_dir):
        error(f"{out_dir} exists and is not a campaign folder; give a new or empty folder")
        return 2
    solvers = []
    for solver_arg in args.solver or ([] if old else ["quern"]):
        try:
            solvers.append(parse_solver(solver_arg))
        except PlanError as e:
            problems.append(str(e))
    instances = collect_instances(args.instances, problems)
    for p in problems:
        error(p + (" (the other runs go on)" if (solvers or old) else ""))
    settings = {"timeout": args.timeout, "grace": args.grace, "mem_limit": args.mem_limit,
                "quern_tries": args.quern_tries, "output_limit": args.output_limit}
    try:
        plan = merge_plan(old, settings, solvers, seeds, instances)
    except PlanError as e:
        error(str(e))
        return 2
    if not plan["solvers"]:
        error("no usable solver")
        return 2
    if not plan["instances"]:
        error("no instance to run" if args.instances else "give instances (files, folders or lists)")
        return 2
    try:
        os.makedirs(os.path.join(out_dir, store.RUNS_DIR), exist_ok=True)
        save_plan(out_dir, plan)
    except OSError as e:
        error(f"cannot write to {out_dir}: {e.strerror}")
        return 2

    runs = runs_of(plan)
    pending = [r["id"] for r in runs if not store.is_finished(out_dir, r["id"])]
    if not args.quiet:
        print(f"c campaign: {len(runs)} runs, {len(runs) - len(pending)} already done, "
              f"{len(pending)} to run", file=sys.stderr)
    from . import engines
    status = 0
    interrupted = None
    if pending:
        try:
            if args.slurm:
                signal.signal(signal.SIGTERM, signal.default_int_handler)
                code = engines.run_slurm(out_dir, plan, pending, args.partition, sbatch_args, args.runs_per_task,
                                         args.poll, args.quiet)
            else:
                code = engines.run_local(out_dir, pending, args.jobs, args.hosts, args.quiet, args.runs_per_job)
            if code == 255:
                status = 2
        except engines.Interrupted as e:
            interrupted = int(e.args[0])
        except KeyboardInterrupt:
            interrupted = int(signal.SIGINT)
    records = [r for r in (store.load_result(out_dir, run["id"]) for run in runs) if r is not None]
    try:
        store.rewrite_results_csv(out_dir, records)
    except OSError as e:
        error(f"cannot rewrite {os.path.join(out_dir, store.RESULTS_CSV)}: {e.strerror}")
        status = max(status, 1)
    missing = len(runs) - len(records)
    if interrupted is not None:
        error(f"interrupted: {len(records)} of {len(runs)} runs are recorded; "
              "run the same command again to go on")
        return 128 + interrupted
    if missing and status == 0:
        error(f"{missing} of {len(runs)} runs were not recorded (see the messages above"
              f"{' and ' + os.path.join(out_dir, 'slurm') + '/*.log' if args.slurm else ''}); "
              "run the same command again to retry them")
        status = 1
    if not args.quiet:
        counts = {}
        for r in records:
            counts[r["status"]] = counts.get(r["status"], 0) + 1
        summary = ", ".join(f"{n} {s}" for s, n in sorted(counts.items()))
        print(f"c campaign: {len(records)} of {len(runs)} runs recorded ({summary}); "
              f"results in {os.path.join(out_dir, store.RESULTS_CSV)}", file=sys.stderr)
    return max(status, 1 if problems else 0)


def command_exec(argv):
    """_exec DIR [--ids FILE [--task K --per-task N]] [ID...]: the worker
    that GNU parallel and Slurm start. Parsed by hand: it starts once per
    job, and argparse's import is a noticeable part of a short run."""
    from .execute import worker_main
    if not argv:
        error("_exec needs the campaign folder")
        return 2
    out_dir = os.path.abspath(argv[0])
    ids, ids_file, task, per_task = [], None, None, 1
    rest = argv[1:]
    try:
        while rest:
            word = rest.pop(0)
            if word == "--ids":
                ids_file = rest.pop(0)
            elif word == "--task":
                task = int(rest.pop(0))
            elif word == "--per-task":
                per_task = int(rest.pop(0))
            else:
                ids.append(word)
    except (IndexError, ValueError):
        error("_exec: bad arguments")
        return 2
    try:
        plan = load_plan(out_dir)
    except PlanError as e:
        error(str(e))
        return 2
    if plan is None:
        error(f"{out_dir} is not a campaign folder")
        return 2
    if ids_file:
        try:
            with open(ids_file, encoding="utf-8") as f:
                listed = f.read().split()
        except OSError as e:
            error(f"cannot read {ids_file}: {e.strerror}")
            return 2
        if task is not None:
            listed = listed[task * per_task:(task + 1) * per_task]
        ids += listed
    return worker_main(out_dir, plan, ids)


def main(argv):
    if argv[:1] == ["_exec"]:
        return command_exec(argv[1:])
    parser = build_parser()
    args = parser.parse_args(argv)
    if args.command == "run":
        return command_run(args)
    if args.command == "report":
        from .report import command_report
        return command_report(args)
    parser.print_help()
    return 2
