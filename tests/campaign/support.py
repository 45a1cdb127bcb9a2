"""Shared by the campaign tests: where the built programs and the fixtures
are, running the campaign command, and reading what it leaves."""

import csv
import os
import struct
import subprocess
import sys
import tempfile

BIN = os.environ.get("CAMPAIGN_BIN", "")
FIXTURES = os.environ.get("FIXTURES_DIR", "")
HERE = os.path.dirname(os.path.abspath(__file__))
STANDINS = os.path.join(HERE, "standins")
CAMPAIGN = os.path.join(BIN, "campaign")
KEYSTONE = os.path.join(BIN, "keystone")

# Instances with their optimum (from the shared instance index, proved there
# by enumeration or by exact solvers).
OPTIMA = {
    "msakai_weighted-partial-maxsat.wcnf": 0,
    "pumpkin_simple.wcnf": 1,
    "johnson8_2_4.wcnf": 24,
    "uuf50-02.cnf": 1,
    "pumpkin_empty.cnf": 0,
    "pumpkin_trivially_false.cnf": 1,
}


def fixture(name):
    return os.path.join(FIXTURES, name)


def standin(name):
    return os.path.join(STANDINS, name)


def campaign(*args, timeout=300, **kwargs):
    return subprocess.run([CAMPAIGN, *args], capture_output=True, text=True, timeout=timeout, **kwargs)


def results(out_dir):
    with open(os.path.join(out_dir, "results.csv"), newline="") as f:
        return list(csv.DictReader(f))


def by_key(rows):
    """{(instance file name, solver, seed): row}"""
    return {(os.path.basename(r["instance"]), r["solver"], r["seed"]): r for r in rows}


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def temp_dir(test):
    d = tempfile.TemporaryDirectory(prefix="campaign_test_")
    test.addCleanup(d.cleanup)
    return d.name


def main():
    """Runs the calling file's tests. Exit status 77 (CTest's "skipped")
    when every test was skipped, 1 on a failure, else 0."""
    import unittest
    if not os.path.isfile(CAMPAIGN) or not os.path.isdir(FIXTURES):
        sys.exit("CAMPAIGN_BIN and FIXTURES_DIR must name the build's bin folder and tests/fixtures")
    program = unittest.main(module="__main__", exit=False, verbosity=2)
    result = program.result
    if not result.wasSuccessful():
        sys.exit(1)
    # A class skipped in setUpClass counts one skip and no test run.
    if result.skipped and len(result.skipped) >= result.testsRun:
        for _, reason in result.skipped:
            print(f"SKIPPED: {reason}")
        sys.exit(77)
    sys.exit(0)
