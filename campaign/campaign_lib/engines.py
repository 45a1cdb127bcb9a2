"""Where the runs execute: GNU parallel on this machine or on the machines of
a host file, or one Slurm array job. Both start `campaign _exec` workers on
run ids; the workers record results in the folder, which is all that counts."""

import math
import os
import shlex
import signal
import subprocess
import sys
import time

from . import store
from .execute import session_members

PYTHON = sys.executable or "/usr/bin/python3"
SLURM_MAX_TASKS = 1000      # Slurm's default MaxArraySize is 1001


def campaign_script():
    return os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "campaign")


def worker_command(out_dir):
    return [PYTHON, campaign_script(), "_exec", os.path.abspath(out_dir)]


def write_ids(path, ids):
    store.write_atomic(path, "".join(i + "\n" for i in ids))


class Interrupted(Exception):
    pass


def run_local(out_dir, ids, jobs, hosts, quiet, per_job=1):
    """Runs the ids through GNU parallel, per_job runs to each job (one
    worker start for several very short runs). Returns parallel's exit
    status."""
    ids_path = os.path.join(out_dir, "pending.txt")
    write_ids(ids_path, ids)
    cmd = ["parallel", "--quote", "--joblog", "+" + os.path.join(out_dir, "joblog.tsv"),
           "--arg-file", ids_path, "--max-args", str(per_job)]
    if hosts:
        # Each machine named in the file runs jobs; "N/host" limits it to N.
        cmd += ["--sshloginfile", hosts]
        if jobs:
            cmd += ["--jobs", str(jobs)]
    else:
        cmd += ["--jobs", str(jobs or os.cpu_count() or 1)]
    if sys.stderr.isatty() and not quiet:
        cmd.append("--bar")
    cmd += worker_command(out_dir)    # parallel appends the run ids
    try:
        proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, start_new_session=True)
    except OSError as e:
        print(f"c campaign: cannot start GNU parallel ({e.strerror}); install it (Debian: parallel)",
              file=sys.stderr)
        return 255
    stop = []

    def forward(signum, frame):
        stop.append(signum)
        # Parallel, and through it each worker, which stops its solver and
        # records nothing for the unfinished run.
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass

    old = {s: signal.signal(s, forward) for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)}
    try:
        code = proc.wait()
        if stop:
            wait_for_session_end(proc.pid)
    finally:
        for s, h in old.items():
            signal.signal(s, h)
    try:
        os.unlink(ids_path)
    except OSError:
        pass
    if stop:
        raise Interrupted(stop[0])
    return code


def wait_for_session_end(sid, patience=10.0):
    """After an interruption: waits until no worker of parallel's session is
    left (a worker may outlive parallel for a moment while it stops its
    solver), so that nothing is recorded once the campaign has returned;
    kills what is still there after `patience` seconds."""
    deadline = time.monotonic() + patience
    while session_members(sid):
        if time.monotonic() > deadline:
            for pid in session_members(sid):
                try:
                    os.kill(pid, signal.SIGKILL)
                except (ProcessLookupError, PermissionError):
                    pass
            return
        time.sleep(0.05)


def slurm_time_limit(seconds):
    minutes = max(1, math.ceil(seconds / 60))
    return f"{minutes // 60}:{minutes % 60:02d}:00"


def squeue_has(job_id):
    """True while Slurm still lists the job; None when squeue cannot answer."""
    try:
        done = subprocess.run(["squeue", "-h", "-j", job_id, "-o", "%i"], capture_output=True, text=True,
                              timeout=60)
    except (OSError, subprocess.TimeoutExpired):
        return None
    if done.returncode != 0:
        # An id Slurm has already forgotten is reported as invalid.
        return False if "Invalid job id" in done.stderr else None
    return bool(done.stdout.strip())


def wait_for_job(out_dir, job_id, ids, poll, quiet):
    last = None
    last_time = 0.0
    failures = 0
    while True:
        state = squeue_has(job_id)
        if state is False:
            return
        failures = failures + 1 if state is None else 0
        if failures >= 10:
            print(f"c campaign: squeue does not answer about job {job_id}; stopped waiting "
                  "(run campaign again later to collect and resume)", file=sys.stderr)
            return
        done = sum(1 for i in ids if store.is_finished(out_dir, i))
        # A progress line when the count changed, at most every 10 s.
        if not quiet and done != last and (time.monotonic() - last_time >= 10 or done == len(ids)):
            print(f"c campaign: Slurm job {job_id}: {done} of {len(ids)} runs done", file=sys.stderr)
            last, last_time = done, time.monotonic()
        time.sleep(poll)


def run_slurm(out_dir, plan, ids, partition, sbatch_args, runs_per_task, poll, quiet):
    """Submits one array job for the ids, waits for it and returns 0, or a
    nonzero status when it could not be submitted."""
    sdir = os.path.join(out_dir, "slurm")
    os.makedirs(sdir, exist_ok=True)
    active = os.path.join(sdir, "active_job")
    if os.path.exists(active):
        with open(active, encoding="utf-8") as f:
            old_job = f.read().strip()
        if old_job and squeue_has(old_job):
            print(f"c campaign: Slurm job {old_job} of this campaign is still queued or running; "
                  "waiting for it first", file=sys.stderr)
            try:
                wait_for_job(out_dir, old_job, ids, poll, quiet)
            except KeyboardInterrupt:
                raise Interrupted(signal.SIGINT)
            ids = [i for i in ids if not store.is_finished(out_dir, i)]
            if not ids:
                os.unlink(active)
                return 0
    per_task = runs_per_task or max(1, math.ceil(len(ids) / SLURM_MAX_TASKS))
    tasks = math.ceil(len(ids) / per_task)
    stamp = time.strftime("%Y%m%d-%H%M%S")
    ids_path = os.path.join(sdir, f"batch-{stamp}.ids")
    write_ids(ids_path, ids)
    script = os.path.join(sdir, f"batch-{stamp}.sh")
    worker = " ".join(shlex.quote(w) for w in worker_command(out_dir))
    store.write_atomic(script, "#!/bin/sh\n"
                       "# One task of a campaign's array job: its share of the runs, one after another.\n"
                       f"exec {worker} --task \"$SLURM_ARRAY_TASK_ID\" --per-task {per_task} "
                       f"--ids {shlex.quote(os.path.abspath(ids_path))}\n")
    os.chmod(script, 0o755)
    settings = plan["settings"]
    task_seconds = per_task * (settings["timeout"] + settings["grace"] + 60) + 60
    cmd = ["sbatch", "--parsable", f"--array=0-{tasks - 1}", "--job-name=campaign",
           f"--output={os.path.abspath(sdir)}/%A_%a.log", f"--time={slurm_time_limit(task_seconds)}",
           "--cpus-per-task=1", "--ntasks=1"]
    if settings["mem_limit"]:
        cmd.append(f"--mem={int(settings['mem_limit']) + 256}M")
    if partition:
        cmd.append(f"--partition={partition}")
    cmd += sbatch_args
    cmd.append(os.path.abspath(script))
    try:
        done = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    except OSError as e:
        print(f"c campaign: cannot run sbatch ({e.strerror}); is Slurm installed here?", file=sys.stderr)
        return 255
    except subprocess.TimeoutExpired:
        print("c campaign: sbatch did not answer in 120 s", file=sys.stderr)
        return 255
    if done.returncode != 0:
        print(f"c campaign: sbatch refused the job: {done.stderr.strip()}", file=sys.stderr)
        return 255
    job_id = done.stdout.strip().split(";")[0]
    store.write_atomic(active, job_id + "\n")
    if not quiet:
        print(f"c campaign: submitted Slurm array job {job_id} ({tasks} tasks, {per_task} runs each)",
              file=sys.stderr)
    try:
        wait_for_job(out_dir, job_id, ids, poll, quiet)
    except KeyboardInterrupt:
        subprocess.run(["scancel", job_id], capture_output=True)
        print(f"c campaign: cancelled Slurm job {job_id}; finished runs are kept", file=sys.stderr)
        raise Interrupted(signal.SIGINT)
    try:
        os.unlink(active)
    except OSError:
        pass
    return 0
