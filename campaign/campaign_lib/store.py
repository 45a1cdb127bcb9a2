"""The result folder on disk. Each finished run leaves runs/ID/result.json,
written whole or not at all; that file is what makes a run finished.
results.csv gets a line as each run finishes and is rewritten from the
result.json files at the end of every `campaign run`, so a line lost to a
full disk or a killed process comes back."""

import csv
import fcntl
import io
import json
import os

RESULTS_CSV = "results.csv"
RUNS_DIR = "runs"
RESULT_FILE = "result.json"
CSV_COLUMNS = ["instance", "solver", "seed", "status", "cost", "verified_cost", "wall_s", "cpu_s",
               "peak_mb", "exit", "end", "note", "run"]


def write_atomic(path, text):
    """Writes text to path through a temporary file and a rename, so readers
    see the old content or the new, never a part, whenever the writer is
    stopped. (No fsync: it cost more than a short run itself, and a crash of
    the whole machine only loses runs that a resume then does again.)
    Raises OSError."""
    tmp = f"{path}.tmp{os.getpid()}"
    try:
        with open(tmp, "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(tmp, path)
    except OSError:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


def run_dir(out_dir, rid):
    return os.path.join(out_dir, RUNS_DIR, rid)


def load_result(out_dir, rid):
    try:
        with open(os.path.join(run_dir(out_dir, rid), RESULT_FILE), encoding="utf-8") as f:
            record = json.load(f)
        return record if isinstance(record, dict) and record.get("run") == rid else None
    except (OSError, ValueError):
        return None


def is_finished(out_dir, rid):
    return load_result(out_dir, rid) is not None


def csv_row(record):
    row = []
    for key in CSV_COLUMNS:
        value = record.get(key)
        if value is None:
            value = ""
        elif isinstance(value, float):
            value = f"{value:.3f}"
        row.append(str(value))
    return row


def csv_text(rows, header=True):
    buf = io.StringIO()
    writer = csv.writer(buf, lineterminator="\n")
    if header:
        writer.writerow(CSV_COLUMNS)
    writer.writerows(rows)
    return buf.getvalue()


def append_result_line(out_dir, record):
    """Adds one line to results.csv in a single write, under the lock that
    the rewrite takes too, so lines of runs finishing at once never mix."""
    path = os.path.join(out_dir, RESULTS_CSV)
    lock_fd = os.open(path + ".lock", os.O_WRONLY | os.O_CREAT, 0o644)
    try:
        fcntl.flock(lock_fd, fcntl.LOCK_EX)
        fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
        try:
            header = os.fstat(fd).st_size == 0
            data = csv_text([csv_row(record)], header).encode("utf-8")
            if os.write(fd, data) != len(data):
                raise OSError(28, "short write (disk full?)", path)
        finally:
            os.close(fd)
    finally:
        os.close(lock_fd)


def rewrite_results_csv(out_dir, records):
    """results.csv rebuilt from the records, in plan order."""
    path = os.path.join(out_dir, RESULTS_CSV)
    lock_fd = os.open(path + ".lock", os.O_WRONLY | os.O_CREAT, 0o644)
    try:
        fcntl.flock(lock_fd, fcntl.LOCK_EX)
        write_atomic(path, csv_text([csv_row(r) for r in records]))
    finally:
        os.close(lock_fd)
