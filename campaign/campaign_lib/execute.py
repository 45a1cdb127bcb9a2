"""One run: start the solver in a session of its own, enforce the wall-clock
limit (SIGTERM, then SIGKILL after the grace period) and the memory limit,
keep its output, measure wall time, CPU time and peak memory, check its
answer lines with wcnf-check, and record the result."""

import ctypes
import fcntl
import json
import math
import re
import os
import selectors
import shlex
import shutil
import signal
import subprocess
import sys
import time

from . import store
from .parse import LineSplitter, parser_for
from .plan import runs_of

MAX_LINE = 256 << 20        # longest output line kept for parsing
ANSWER_FILE = "answer.txt"  # the solver's answer lines, handed to wcnf-check
MEASURE_FILE = "measure.tmp"  # campaign-measure's report, read and removed
CHECK_TIMEOUT = 600         # seconds wcnf-check may take on one answer
MEMORY_POLL = 0.1           # seconds between two memory readings with a limit
MEMORY_PEAK_POLL = 0.25     # and without one, for the peak alone

SHELL_SYNTAX = re.compile(r"[;&|<>()`$\\\n*?~{}\[\]#=]")

stop_signal = None          # the signal that asked this worker to stop


def bin_dir():
    return os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def program(name):
    return os.path.join(bin_dir(), name)


def solver_argv(entry, instance, seed, settings, rdir):
    """The argument vector of a run and the environment changes it needs."""
    kind = entry["kind"]
    env = {}
    if kind == "quern":
        argv = [program("QUERN"), instance, str(seed), str(settings["quern_tries"])]
        # QUERN buffers its result lines; line buffering keeps every line it
        # printed when the time limit stops it.
        if shutil.which("stdbuf"):
            argv = ["stdbuf", "-oL"] + argv
            env["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                          "verify_asan_link_order=0"]))
        return argv, env
    if kind == "trestle":
        return [program("Trestle"), instance], env
    if kind == "keystone":
        return [program("keystone"), instance], env
    values = {"file": shlex.quote(instance),
              "seed": str(seed) if seed is not None else "",
              "timeout": f"{settings['timeout']:g}",
              "mem": str(settings["mem_limit"] or ""),
              "dir": shlex.quote(rdir)}
    template = entry["command"]
    command = template
    for key, value in values.items():
        command = command.replace("{" + key + "}", value)
    # A plain command runs without a shell, so its exit status and the
    # signal that ends it are its own; anything else goes through sh.
    bare = template
    for key in values:
        bare = bare.replace("{" + key + "}", "")
    if not SHELL_SYNTAX.search(bare):
        return shlex.split(command), env
    return ["/bin/sh", "-c", command], env


def set_parent_death_signal():
    """In the child before exec: die with the worker, even when the worker
    itself is killed with SIGKILL."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def session_members(sid):
    """Processes of the session sid. A run's solver leads a session of its
    own; programs it starts in process groups of their own (as Trestle does
    with its stages) stay in that session."""
    members = set()
    try:
        names = os.listdir("/proc")
    except OSError:
        return members
    for name in names:
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat", "rb") as f:
                fields = f.read().rsplit(b")", 1)[1].split()
            if int(fields[3]) == sid:
                members.add(int(name))
        except (OSError, IndexError, ValueError):
            continue
    return members


class GroupMemory:
    """Samples the memory of a run's session: the sum of the current
    resident sets (for the limit) and the largest per-process peak resident
    set (VmHWM, which the kernel keeps even between two samples). Listing
    /proc is the costly part, so the session's members are looked up again
    at most once a second (more often in the run's first seconds) and the
    known ones are read in between."""

    RESCAN = 1.0

    def __init__(self, pgid, now, skip=None):
        self.pgid = pgid
        self.skip = skip       # a process left out: campaign-measure, not the solver
        self.members = {pgid}
        self.start = now
        self.next_scan = now   # the solver itself is a member to find first
        self.peak = 0          # bytes

    def _scan(self):
        self.members = session_members(self.pgid) or self.members

    def sample(self, now):
        """Current resident bytes of the group; updates the peak."""
        if now >= self.next_scan:
            self._scan()
            # Often at first, so that the processes a run starts early
            # (the solver under campaign-measure) are seen early.
            self.next_scan = now + min(self.RESCAN, max(0.01, (now - self.start) / 4))
        total = 0
        for pid in list(self.members):
            if pid == self.skip:
                continue
            try:
                with open(f"/proc/{pid}/status", "rb") as f:
                    text = f.read()
            except OSError:
                self.members.discard(pid)
                continue
            for line in text.split(b"\n"):
                if line.startswith(b"VmRSS:"):
                    total += int(line.split()[1]) * 1024
                elif line.startswith(b"VmHWM:"):
                    self.peak = max(self.peak, int(line.split()[1]) * 1024)
        self.peak = max(self.peak, total)
        return total


def kill_group(pgid, sig):
    """Signals the run's process group and every other process of its
    session (the process groups a launcher makes for its stages)."""
    try:
        os.killpg(pgid, sig)
    except (ProcessLookupError, PermissionError):
        pass
    for pid in session_members(pgid):
        try:
            os.kill(pid, sig)
        except (ProcessLookupError, PermissionError):
            pass


class CappedFile:
    """Output kept on disk up to a limit; past it, a note and nothing more.
    A failed write (a full disk) ends the keeping, not the run."""

    def __init__(self, path, limit):
        self.f = open(path, "wb")
        self.limit = limit
        self.size = 0
        self.truncated = False
        self.failure = None

    def write(self, data):
        if self.failure:
            return
        if self.size >= self.limit:
            self.truncated = True
            return
        room = self.limit - self.size
        try:
            self.f.write(data[:room])
            if len(data) > room:
                self.truncated = True
                self.f.write(b"\n[campaign: output cut here at %d bytes]\n" % self.limit)
        except OSError as e:
            self.failure = e.strerror
        self.size += min(len(data), room)

    def close(self):
        try:
            self.f.close()
        except OSError as e:
            self.failure = self.failure or e.strerror


def read_measure_report(path):
    """campaign-measure's report as a dict (status, detail, maxrss_kb), or
    None when it wrote none (it was killed)."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        os.unlink(path)
    except OSError:
        return None
    report = {}
    for line in lines:
        key, _, value = line.partition(" ")
        if key == "status":
            report["status"], _, report["detail"] = value.partition(" ")
        elif key == "maxrss_kb" and value.isdigit():
            report["maxrss_kb"] = int(value)
    return report if "status" in report else None


def peak_in_tenths(mb):
    """The peak rounded up to a tenth of a MB: a run stopped for memory above
    its limit never shows a peak at or below that limit."""
    return math.ceil(round(mb * 10, 6)) / 10


def run_solver(argv, env_changes, cwd, timeout, grace, mem_limit_mb, output_limit, parser,
               term_signal=signal.SIGTERM):
    """Runs argv and feeds its standard output to parser; at the time limit
    sends term_signal, then SIGKILL after the grace period. Returns a dict
    with wall, cpu, peak_mb, exit (code, or minus the signal), end (exit,
    timeout, memout, stopped) and notes."""
    env = dict(os.environ)
    env.update(env_changes)
    # The solver runs as the child of campaign-measure, which reports its
    # exit and the rusage peak of it and every child it waited for.
    measure = program("campaign-measure")
    measure_report = os.path.join(cwd, MEASURE_FILE)
    if os.access(measure, os.X_OK):
        argv = [measure, measure_report] + list(argv)
    else:
        measure_report = None
    out = CappedFile(os.path.join(cwd, "stdout.txt"), output_limit)
    err = CappedFile(os.path.join(cwd, "stderr.txt"), output_limit)
    splitter = LineSplitter(parser, MAX_LINE)
    start = time.monotonic()
    try:
        proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, start_new_session=True,
                                preexec_fn=set_parent_death_signal)
    except OSError as e:
        out.close()
        err.close()
        return {"wall": 0.0, "cpu": 0.0, "peak_mb": 0.0, "exit": None, "end": "error",
                "notes": [f"cannot start {argv[0]}: {e.strerror}"]}
    pgid = proc.pid
    sel = selectors.DefaultSelector()
    sel.register(proc.stdout, selectors.EVENT_READ, out)
    sel.register(proc.stderr, selectors.EVENT_READ, err)
    open_pipes = 2
    end = "exit"
    notes = []
    term_sent_at = None
    kill_sent = False
    reaped = None
    memory = GroupMemory(pgid, start, skip=pgid if measure_report else None)
    next_memory_poll = start + 0.02
    mem_limit = mem_limit_mb * (1 << 20) if mem_limit_mb else None
    drain_deadline = None

    while open_pipes or reaped is None:
        now = time.monotonic()
        if stop_signal is not None and end != "stopped":
            end = "stopped"
            kill_group(pgid, signal.SIGKILL)
            kill_sent = True
        if reaped is None and term_sent_at is None and now - start >= timeout:
            end = "timeout"
            kill_group(pgid, term_signal)
            term_sent_at = now
        if reaped is None and now >= next_memory_poll:
            rss = memory.sample(now)
            # Often at first, so that even a short run is seen before it
            # ends (an ended process shows no memory any more).
            steady = MEMORY_POLL if mem_limit else MEMORY_PEAK_POLL
            next_memory_poll = now + min(steady, max(0.005, (now - start) / 4))
            if mem_limit and rss > mem_limit and end in ("exit", "timeout") and not kill_sent:
                end = "memout"
                notes.append(f"memory above {mem_limit_mb} MB")
                kill_group(pgid, signal.SIGKILL)
                kill_sent = True
        if term_sent_at is not None and not kill_sent and now - term_sent_at >= grace:
            kill_group(pgid, signal.SIGKILL)
            kill_sent = True
            notes.append(f"killed {grace:g} s after {signal.Signals(term_signal).name}")
        if reaped is None:
            pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
            if pid:
                reaped = (status, usage, time.monotonic())
                proc.returncode = os.waitstatus_to_exitcode(status)
                # Whatever the solver left behind goes with it.
                kill_group(pgid, signal.SIGKILL)
                drain_deadline = time.monotonic() + 2.0
        if reaped is not None and open_pipes and time.monotonic() > drain_deadline:
            break
        # Wake up for output, for the end of the solver, and for the limits.
        wait = MEMORY_POLL if reaped is None else 0.5
        if reaped is None:
            wait = min(wait, max(0.0, next_memory_poll - now))
            if term_sent_at is None:
                wait = min(wait, max(0.0, start + timeout - now))
        if not open_pipes:
            time.sleep(min(wait, 0.02))
            continue
        for key, _ in sel.select(timeout=wait):
            try:
                data = os.read(key.fileobj.fileno(), 1 << 16)
            except OSError:
                data = b""
            if not data:
                sel.unregister(key.fileobj)
                open_pipes -= 1
                continue
            key.data.write(data)
            if key.data is out:
                splitter.feed(time.monotonic() - start, data)
    sel.close()
    proc.stdout.close()
    proc.stderr.close()
    status, usage, ended_at = reaped
    splitter.close(ended_at - start)
    out.close()
    err.close()
    if out.truncated:
        notes.append(f"standard output over {output_limit >> 20} MB, kept in part")
    if err.truncated:
        notes.append(f"standard error over {output_limit >> 20} MB, kept in part")
    for stream, name in ((out, "standard output"), (err, "standard error")):
        if stream.failure:
            notes.append(f"{name} not kept: {stream.failure}")
    if splitter.dropped:
        notes.append(f"{splitter.dropped} output lines over {MAX_LINE >> 20} MB ignored")
    # The peak: the sampled one (the group's total with a memory limit), and
    # the rusage peak campaign-measure saw, which also covers children too
    # short-lived for sampling. (The worker's own wait4 figure is no use: a
    # process forked from the worker keeps the worker's memory in its peak.)
    peak_bytes = memory.peak
    code = os.waitstatus_to_exitcode(status)
    report = read_measure_report(measure_report) if measure_report else None
    if report is not None:
        peak_bytes = max(peak_bytes, report.get("maxrss_kb", 0) * 1024)
        if report["status"] == "exit" and report["detail"].isdigit():
            code = int(report["detail"])
        elif report["status"] == "signal" and report["detail"].isdigit():
            code = -int(report["detail"])
        elif report["status"] == "cannot-start":
            return {"wall": ended_at - start, "cpu": 0.0, "peak_mb": 0.0, "exit": None, "end": "error",
                    "notes": notes + [f"cannot start {argv[2]}: {report['detail']}"]}
    return {"wall": ended_at - start, "cpu": usage.ru_utime + usage.ru_stime,
            "peak_mb": peak_bytes / (1 << 20), "exit": code, "end": end, "notes": notes}


# wcnf-check's exit statuses.
CHECK_FEASIBLE, CHECK_INFEASIBLE, CHECK_FALSE_CLAIM, CHECK_NO_ASSIGNMENT, CHECK_ERROR = 0, 1, 2, 3, 255
ABOVE_TOP = "soft clauses weigh more than the top weight"  # wcnf-check's note on such instances


def check_answer(instance, path):
    """wcnf-check on the solver's answer lines: (exit status, result line,
    comment lines). The result line is the cost, 'infeasible' or 'none';
    with status 255 it is empty and the comments say why."""
    try:
        done = subprocess.run([program("wcnf-check"), instance, path], stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=CHECK_TIMEOUT)
    except OSError as e:
        return CHECK_ERROR, "", [f"cannot run wcnf-check: {e.strerror}"]
    except subprocess.TimeoutExpired:
        return CHECK_ERROR, "", ["wcnf-check took too long"]
    lines = done.stdout.decode("utf-8", "replace").splitlines()
    comments = [line[2:] for line in lines if line.startswith("c ")]
    data = [line for line in lines if not line.startswith("c ")]
    if comments and re.match(r"variables \d+ clauses \d+ top -?\d+$", comments[0]):
        comments = comments[1:]
    code = done.returncode
    if code in (CHECK_FEASIBLE, CHECK_INFEASIBLE, CHECK_FALSE_CLAIM, CHECK_NO_ASSIGNMENT) and data:
        return code, data[-1], comments
    comments = [c[len("error: "):] if c.startswith("error: ") else c for c in comments]
    return CHECK_ERROR, "", comments or [f"wcnf-check ended with status {code}"]


def verdict(kind, parsed, run, instance, rdir):
    """status, claimed cost, verified cost and notes from the parsed output,
    wcnf-check's verdict on the answer lines, and the limits' outcome."""
    notes = []
    claimed = parsed.cost
    stated = parsed.status
    if parsed.bad_o_line:
        notes.append(f"unreadable cost line '{parsed.bad_o_line}'")
    answer = parsed.answer_text()
    if answer is not None:
        apath = os.path.join(rdir, ANSWER_FILE)
        with open(apath, "wb") as f:
            f.write(answer)
        code, result, comments = check_answer(instance, apath)
        wrong = [c[len("wrong: "):] for c in comments if c.startswith("wrong: ")]
        others = [c for c in comments if not c.startswith("wrong: ") and not c.endswith(ABOVE_TOP)]
        verified = int(result) if result.lstrip("-").isdigit() else None
        if code == CHECK_ERROR:
            if any(c.startswith("instance ") for c in comments):
                return "error", claimed, None, notes + comments
            return "wrong", claimed, None, notes + ["unusable answer: " + "; ".join(comments)]
        if result == "infeasible":
            return "wrong", claimed, None, notes + [f"assignment infeasible ({'; '.join(others)})"] + wrong
        if code == CHECK_FALSE_CLAIM:
            return "wrong", claimed, verified, notes + wrong
        if code == CHECK_FEASIBLE:
            return ("optimum" if stated == "OPTIMUM FOUND" else "satisfiable"), claimed, verified, notes
        # No assignment: the outcome depends on what else the run did.
        if kind == "quern":
            claimed = None
            notes.append("no feasible assignment found")
        elif stated == "UNSATISFIABLE":
            return "unsatisfiable", claimed, None, notes
        elif claimed is not None:
            notes.append(f"cost {claimed} claimed without an assignment; not counted")
    if parsed.error:
        notes.append(f"it said: {parsed.error}")
    end, code = run["end"], run["exit"]
    if end in ("timeout", "memout", "error"):
        return end, claimed, None, notes
    if code is not None and code < 0 and end != "stopped":
        return "crash", claimed, None, notes + [f"killed by signal {-code}"]
    if parsed.error and code not in (0, 10, 20, 30, None):
        return "error", claimed, None, notes + [f"exit status {code}"]
    if code not in (0, 10, 20, 30, None):
        return "crash", claimed, None, notes + [f"exit status {code}"]
    return "unknown", claimed, None, notes


def execute_run(out_dir, plan, run):
    """Runs one planned run unless it is finished or running elsewhere.
    Returns the record, or None when nothing was done."""
    rdir = store.run_dir(out_dir, run["id"])
    os.makedirs(rdir, exist_ok=True)
    lock = open(os.path.join(rdir, "lock"), "w")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        lock.close()
        return None
    try:
        if store.is_finished(out_dir, run["id"]):
            return None
        settings = plan["settings"]
        entry = plan["solvers"][run["solver"]]
        instance = run["instance"]
        base = {"run": run["id"], "instance": instance, "solver": run["solver"], "seed": run["seed"]}
        if not os.path.isfile(instance):
            record = dict(base, status="error", end="error", note="instance missing or not a file",
                          wall_s=0.0, cpu_s=0.0, peak_mb=0.0)
        else:
            argv, env = solver_argv(entry, instance, run["seed"], settings, rdir)
            with open(os.path.join(rdir, "command.txt"), "w", encoding="utf-8") as f:
                f.write(shlex.join(argv) + "\n")
            parsed = parser_for(entry["kind"] if entry["kind"] == "quern" else "mse")
            outcome = run_solver(argv, env, rdir, settings["timeout"], settings["grace"], settings["mem_limit"],
                                 int(settings["output_limit"] * (1 << 20)), parsed)
            if outcome["end"] == "stopped":
                return None
            status, claimed, verified, notes = verdict(entry["kind"], parsed, outcome, instance, rdir)
            record = dict(base, status=status, cost=claimed, verified_cost=verified,
                          wall_s=round(outcome["wall"], 3), cpu_s=round(outcome["cpu"], 3),
                          peak_mb=peak_in_tenths(outcome["peak_mb"]), exit=outcome["exit"], end=outcome["end"],
                          claimed_status=parsed.status, note="; ".join(outcome["notes"] + notes),
                          trace=parsed.trace)
        store.write_atomic(os.path.join(rdir, store.RESULT_FILE), json.dumps(record) + "\n")
        try:
            store.append_result_line(out_dir, record)
        except OSError as e:
            print(f"c campaign: {run['id']}: results.csv not updated ({e.strerror}); "
                  "it is rebuilt at the end of the campaign", file=sys.stderr)
        return record
    finally:
        lock.close()


def on_stop(signum, frame):
    global stop_signal
    stop_signal = signum


def worker_main(out_dir, plan, run_ids):
    """The body of `campaign _exec`: runs the given runs one after another.
    Exit status 0 when every run was recorded (or needed nothing)."""
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, on_stop)
    runs = {r["id"]: r for r in runs_of(plan)}
    failures = 0
    for rid in run_ids:
        if stop_signal is not None:
            return 128 + stop_signal
        run = runs.get(rid)
        if run is None:
            print(f"c campaign: no run {rid} in this campaign", file=sys.stderr)
            failures += 1
            continue
        try:
            execute_run(out_dir, plan, run)
        except OSError as e:
            print(f"c campaign: {rid}: not recorded: {e.strerror or e}"
                  f"{' (' + e.filename + ')' if e.filename else ''}", file=sys.stderr)
            failures += 1
        except Exception as e:  # a fault here must not stop the other runs
            print(f"c campaign: {rid}: not recorded: internal error {type(e).__name__}: {e}", file=sys.stderr)
            failures += 1
    if stop_signal is not None:
        return 128 + stop_signal
    return 1 if failures else 0
