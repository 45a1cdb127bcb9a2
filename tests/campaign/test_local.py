"""End-to-end tests of `campaign run` and `campaign report` in local mode
(GNU parallel), with QUERN, keystone and stand-in solvers that lie, crash,
flood their output, ignore SIGTERM or eat memory."""

import json
import os
import signal
import subprocess
import time
import unittest

import support
from support import OPTIMA, by_key, campaign, fixture, png_size, results, standin

TIMEOUT = 20


class LocalCampaign(unittest.TestCase):
    """One campaign of six instances, QUERN with two seeds, keystone, a liar
    and a crasher, run once and looked at from several sides."""

    @classmethod
    def setUpClass(cls):
        import tempfile
        cls.tmp = tempfile.TemporaryDirectory(prefix="campaign_test_")
        cls.out = os.path.join(cls.tmp.name, "r")
        cls.instances = [fixture(name) for name in OPTIMA]
        cls.outcome = campaign("run", "--out", cls.out, "--timeout", str(TIMEOUT), "--seeds", "1-2",
                           "--quern-tries", "20", "--jobs", "2", "--runs-per-job", "3",
                           "--solver", "quern", "--solver", "keystone",
                           "--solver", f"liar={standin('liar')} {{file}}",
                           "--solver", f"crasher={standin('crasher')} {{file}}", *cls.instances)
        cls.rows = results(cls.out)
        cls.table = by_key(cls.rows)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_every_run_recorded_once(self):
        self.assertEqual(self.outcome.returncode, 0, self.outcome.stderr)
        with open(os.path.join(self.out, "joblog.tsv")) as f:
            jobs = [line for line in f.read().splitlines() if not line.startswith("Seq")]
        self.assertEqual(len(jobs), 10, "three runs to each parallel job")
        self.assertNotIn("Traceback", self.outcome.stderr)
        self.assertEqual(len(self.rows), 6 * 5)
        self.assertEqual(len(self.table), 6 * 5)
        seeds = {r["seed"] for r in self.rows if r["solver"] == "quern"}
        self.assertEqual(seeds, {"1", "2"})
        self.assertEqual({r["seed"] for r in self.rows if r["solver"] != "quern"}, {""})

    def test_honest_solvers_verified_at_the_optimum(self):
        for name, optimum in OPTIMA.items():
            with self.subTest(instance=name):
                ks = self.table[(name, "keystone", "")]
                self.assertEqual(ks["status"], "optimum")
                self.assertEqual(ks["exit"], "30")
                self.assertEqual(int(ks["cost"]), optimum)
                self.assertEqual(int(ks["verified_cost"]), optimum)
                for seed in ("1", "2"):
                    q = self.table[(name, "quern", seed)]
                    if name == "pumpkin_trivially_false.cnf":
                        # No variable: QUERN makes no step and records
                        # nothing; its "nothing yet" line is no answer.
                        self.assertEqual(q["status"], "unknown")
                        self.assertIn("no feasible assignment found", q["note"])
                        continue
                    self.assertEqual(q["status"], "satisfiable")
                    self.assertEqual(q["cost"], q["verified_cost"])
                    self.assertGreaterEqual(int(q["verified_cost"]), optimum)

    def test_liar_flagged_wherever_it_lies(self):
        # All-false costs 3, 1, 20, 1 on these; on johnson8_2_4 it is
        # infeasible; on the empty instance the claim is right.
        lies = {"msakai_weighted-partial-maxsat.wcnf": "3", "pumpkin_simple.wcnf": "1", "uuf50-02.cnf": "20",
                "pumpkin_trivially_false.cnf": "1"}
        for name, cost in lies.items():
            with self.subTest(instance=name):
                row = self.table[(name, "liar", "")]
                self.assertEqual(row["status"], "wrong")
                self.assertEqual(row["cost"], "0")
                self.assertEqual(row["verified_cost"], cost)
                self.assertIn(f"claims cost 0, the assignment costs {cost}", row["note"])
        row = self.table[("johnson8_2_4.wcnf", "liar", "")]
        self.assertEqual(row["status"], "wrong")
        self.assertEqual(row["verified_cost"], "")
        self.assertIn("assignment infeasible (hard clause at entry", row["note"])
        self.assertEqual(self.table[("pumpkin_empty.cnf", "liar", "")]["status"], "optimum")

    def test_crash_recorded_with_its_signal(self):
        for name in OPTIMA:
            row = self.table[(name, "crasher", "")]
            self.assertEqual(row["status"], "crash")
            self.assertEqual(row["exit"], "-11")
            self.assertEqual(row["cost"], "5")
            self.assertEqual(row["verified_cost"], "")
            self.assertIn("signal 11", row["note"])

    def test_run_folder_keeps_output_and_assignment(self):
        row = self.table[("johnson8_2_4.wcnf", "keystone", "")]
        rdir = os.path.join(self.out, "runs", row["run"])
        with open(os.path.join(rdir, "stdout.txt")) as f:
            self.assertIn("s OPTIMUM FOUND", f.read())
        # The answer lines handed to wcnf-check, as keystone printed them.
        with open(os.path.join(rdir, "answer.txt")) as f:
            answer = f.read().splitlines()
        self.assertEqual(answer[:2], ["o 24", "s OPTIMUM FOUND"])
        self.assertRegex(answer[2], r"^v [01]{28}$")
        with open(os.path.join(rdir, "result.json")) as f:
            record = json.load(f)
        self.assertEqual(record["verified_cost"], 24)
        self.assertTrue(record["trace"])

    def test_report_numbers(self):
        rep = campaign("report", self.out, "--csv")
        # The liar's answers are listed as wrong: the report says so in its
        # exit status.
        self.assertEqual(rep.returncode, 3, rep.stderr)
        import csv
        rows = {r["solver"]: r for r in csv.DictReader(rep.stdout.splitlines())}
        self.assertEqual((rows["keystone"]["proved"], rows["keystone"]["reached"]), ("6", "6"))
        self.assertEqual(rows["keystone"]["wrong"], "0")
        self.assertEqual(float(rows["keystone"]["score"]), 1.0)
        self.assertLess(float(rows["keystone"]["par2"]), TIMEOUT)
        self.assertEqual(rows["liar"]["wrong"], "5")
        self.assertEqual((rows["liar"]["proved"], rows["liar"]["reached"]), ("1", "1"))
        self.assertEqual(rows["crasher"]["proved"], "0")
        # QUERN proves nothing, whatever costs it reaches.
        self.assertEqual(rows["quern"]["proved"], "0")
        self.assertEqual(float(rows["quern"]["par2"]), 2 * TIMEOUT)
        self.assertGreater(int(rows["quern"]["reached"]), 0)
        self.assertEqual(float(rows["crasher"]["par2"]), 2 * TIMEOUT)
        self.assertEqual(float(rows["crasher"]["score"]), 0.0)
        # The liar scores only on the empty instance: 1 of 6 (all scored).
        self.assertAlmostEqual(float(rows["liar"]["score"]), 1 / 6, places=4)
        self.assertEqual(rows["quern"]["runs"], "12")

    def test_report_against_best_known_file(self):
        tmp = support.temp_dir(self)
        tsv = os.path.join(tmp, "best.tsv")
        # A best known cost above the optimum found for johnson (30): the
        # campaign's verified 24 is used and noted; uuf50 listed infeasible
        # is contradicted by verified answers.
        with open(tsv, "w") as f:
            f.write("file\tformat\tbest_known_cost\n")
            f.write(f"{fixture('johnson8_2_4.wcnf')}\told\t30\n")
            f.write(f"{fixture('uuf50-02.cnf')}\told\tinfeasible\n")
        rep = campaign("report", self.out, "--best-known", tsv)
        self.assertEqual(rep.returncode, 3, rep.stderr)
        self.assertIn("verified cost 24 beats the best known 30", rep.stdout)
        self.assertIn("listed as infeasible, but cost 1 was found and verified", rep.stdout)
        self.assertIn("WRONG ANSWERS (5, not counted)", rep.stdout)
        # The run's name ends with a digest of the instance path, which
        # depends on where the checkout is.
        self.assertRegex(rep.stdout, r"liar-s--uuf50-02\.cnf-[0-9a-f]{8}: claims cost 0, the assignment costs 20")

    def test_plot_is_a_png_of_the_stated_size(self):
        png = os.path.join(support.temp_dir(self), "cactus.png")
        rep = campaign("report", self.out, "--plot", png)
        self.assertEqual(rep.returncode, 3, rep.stderr)
        self.assertEqual(png_size(png), (1100, 450))

    def test_results_csv_matches_the_run_records(self):
        for row in self.rows:
            with open(os.path.join(self.out, "runs", row["run"], "result.json")) as f:
                record = json.load(f)
            self.assertEqual(row["status"], record["status"])
            self.assertEqual(row["verified_cost"], "" if record.get("verified_cost") is None
                             else str(record["verified_cost"]))


class Limits(unittest.TestCase):
    def test_timeout_memory_and_flood(self):
        out = os.path.join(support.temp_dir(self), "r")
        run = campaign("run", "--out", out, "--timeout", "5", "--grace", "1", "--mem-limit", "150",
                       "--output-limit", "1", "--jobs", "2",
                       "--solver", f"stubborn={standin('stubborn')} {{file}}",
                       "--solver", f"hog={standin('hog')} {{file}}",
                       "--solver", f"flooder={standin('flooder')} {{file}} {support.KEYSTONE}",
                       fixture("johnson8_2_4.wcnf"))
        self.assertEqual(run.returncode, 0, run.stderr)
        table = by_key(results(out))
        stubborn = table[("johnson8_2_4.wcnf", "stubborn", "")]
        self.assertEqual(stubborn["status"], "timeout")
        self.assertEqual(stubborn["exit"], "-9")
        self.assertIn("killed 1 s after SIGTERM", stubborn["note"])
        self.assertGreaterEqual(float(stubborn["wall_s"]), 5.9)
        self.assertLess(float(stubborn["wall_s"]), 12)
        hog = table[("johnson8_2_4.wcnf", "hog", "")]
        self.assertEqual(hog["status"], "memout")
        self.assertGreater(float(hog["peak_mb"]), 150)
        self.assertLess(float(hog["peak_mb"]), 600)
        flood = table[("johnson8_2_4.wcnf", "flooder", "")]
        self.assertEqual(flood["status"], "optimum")
        self.assertEqual(flood["verified_cost"], "24")
        self.assertIn("standard output over 1 MB, kept in part", flood["note"])
        self.assertLessEqual(os.path.getsize(os.path.join(out, "runs", flood["run"], "stdout.txt")), (1 << 20) + 100)


class TimeLimit(unittest.TestCase):
    def test_best_cost_cut_by_the_limit_is_reached_not_proved(self):
        # keystone does not prove random-max3sat-80v in minutes: at the limit it
        # prints its best cost, which is the best the campaign knows.
        out = os.path.join(support.temp_dir(self), "r")
        run = campaign("run", "--out", out, "--timeout", "3", "--grace", "2", "--solver", "keystone",
                       fixture("random-max3sat-80v.wcnf"), fixture("johnson8_2_4.wcnf"))
        self.assertEqual(run.returncode, 0, run.stderr)
        cut = by_key(results(out))[("random-max3sat-80v.wcnf", "keystone", "")]
        self.assertEqual((cut["status"], cut["end"]), ("satisfiable", "timeout"))
        rep = campaign("report", out, "--csv")
        self.assertEqual(rep.returncode, 0, rep.stderr)
        import csv
        row = next(csv.DictReader(rep.stdout.splitlines()))
        self.assertEqual((row["proved"], row["reached"], row["timeout"]), ("1", "2", "1"))
        self.assertGreater(float(row["par2"]), 3.0)


class Memory(unittest.TestCase):
    def test_peak_covers_short_lived_children(self):
        # No memory limit, so the group is sampled only now and then; the
        # child's 100 MB last a fraction of a second.
        out = os.path.join(support.temp_dir(self), "r")
        run = campaign("run", "--out", out, "--timeout", "30", "--solver",
                       f"spiky={standin('spiky')} {{file}} {support.KEYSTONE}", "--solver", "tiny=/bin/true {file}",
                       fixture("johnson8_2_4.wcnf"))
        self.assertEqual(run.returncode, 0, run.stderr)
        table = by_key(results(out))
        spiky = table[("johnson8_2_4.wcnf", "spiky", "")]
        self.assertEqual(spiky["status"], "optimum")
        self.assertGreaterEqual(float(spiky["peak_mb"]), 100)
        self.assertFalse(os.path.exists(os.path.join(out, "runs", spiky["run"], "measure.tmp")))
        # A program of about 1 MB is recorded at its own peak, not with the
        # memory of the Python worker that started the run (8 MB or more).
        # (In a sanitizer build campaign-measure itself weighs several MB,
        # and a sample may catch its child before the exec.)
        if os.environ.get("CAMPAIGN_SANITIZED"):
            return
        report = os.path.join(support.temp_dir(self), "report")
        subprocess.run([os.path.join(support.BIN, "campaign-measure"), report, "/bin/true",
                        fixture("johnson8_2_4.wcnf")], check=True)
        with open(report) as f:
            alone_kb = int(dict(line.split(" ", 1) for line in f.read().splitlines())["maxrss_kb"])
        tiny = table[("johnson8_2_4.wcnf", "tiny", "")]
        self.assertAlmostEqual(float(tiny["peak_mb"]), alone_kb / 1024, delta=0.5)


class Hosts(unittest.TestCase):
    def test_host_file_goes_to_parallel(self):
        # ":" is GNU parallel's name for this machine, without ssh.
        tmp = support.temp_dir(self)
        hosts = os.path.join(tmp, "hosts")
        with open(hosts, "w") as f:
            f.write("2/:\n")
        out = os.path.join(tmp, "r")
        run = campaign("run", "--out", out, "--timeout", "10", "--hosts", hosts, "--solver", "keystone",
                       fixture("pumpkin_simple.wcnf"), fixture("johnson8_2_4.wcnf"))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual({r["status"] for r in results(out)}, {"optimum"})
        with open(os.path.join(out, "joblog.tsv")) as f:
            log = [line.split("\t") for line in f.read().splitlines() if not line.startswith("Seq")]
        self.assertEqual([row[1] for row in log], [":", ":"])
        missing = campaign("run", "--out", os.path.join(tmp, "r2"), "--hosts", os.path.join(tmp, "none"),
                           fixture("pumpkin_simple.wcnf"))
        self.assertEqual(missing.returncode, 2)
        self.assertIn("no such file", missing.stderr)


class Resume(unittest.TestCase):
    def test_interrupted_campaign_resumes_without_redoing_runs(self):
        tmp = support.temp_dir(self)
        out = os.path.join(tmp, "r")
        log = os.path.join(tmp, "starts.log")
        names = ["msakai_weighted-partial-maxsat.wcnf", "pumpkin_simple.wcnf", "johnson8_2_4.wcnf",
                 "uuf50-02.cnf", "pumpkin_empty.cnf", "pumpkin_trivially_false.cnf"]
        args = ["run", "--out", out, "--timeout", "30", "--jobs", "2", "--quiet",
                "--solver", f"counted={standin('counted')} {{file}} {support.KEYSTONE} {log}"]
        args += [fixture(n) for n in names]
        proc = subprocess.Popen([support.CAMPAIGN, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True)
        deadline = time.monotonic() + 60
        runs_dir = os.path.join(out, "runs")

        def recorded():
            if not os.path.isdir(runs_dir):
                return 0
            return sum(os.path.exists(os.path.join(runs_dir, d, "result.json")) for d in os.listdir(runs_dir))

        while recorded() < 2 and time.monotonic() < deadline:
            time.sleep(0.1)
        proc.send_signal(signal.SIGTERM)
        _, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 128 + signal.SIGTERM, err)
        self.assertIn("interrupted", err)
        done_before = recorded()
        self.assertGreaterEqual(done_before, 2)
        self.assertLess(done_before, 6)
        time.sleep(1.5)
        with open(log) as f:
            starts_before = f.read().splitlines()
        self.assertEqual(recorded(), done_before, "runs went on after the interruption")
        finished = set()
        for d in os.listdir(runs_dir):
            if os.path.exists(os.path.join(runs_dir, d, "result.json")):
                with open(os.path.join(runs_dir, d, "result.json")) as f:
                    finished.add(json.load(f)["instance"])
        # Every line of results.csv is whole.
        rows = results(out)
        self.assertEqual(len(rows), done_before)

        again = campaign("run", "--out", out)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertIn(f"{done_before} already done", again.stderr)
        rows = results(out)
        self.assertEqual(len(rows), 6)
        self.assertEqual({r["status"] for r in rows}, {"optimum"})
        with open(log) as f:
            starts = f.read().splitlines()
        for inst in finished:
            self.assertEqual(starts.count(inst), 1, f"{inst} ran again")
        self.assertEqual(set(starts) - set(starts_before) & finished, set())


class BadInput(unittest.TestCase):
    def test_missing_instance_and_unknown_solver_leave_the_rest_running(self):
        out = os.path.join(support.temp_dir(self), "r")
        run = campaign("run", "--out", out, "--timeout", "10", "--solver", "keystone", "--solver", "cplex",
                       "--solver", "nosuchprogram {file}",
                       fixture("pumpkin_simple.wcnf"), "/no/such/instance.wcnf")
        self.assertEqual(run.returncode, 1)
        self.assertIn("unknown solver 'cplex'", run.stderr)
        self.assertIn("no program nosuchprogram on the PATH", run.stderr)
        self.assertIn("no such instance, folder or list: /no/such/instance.wcnf", run.stderr)
        rows = results(out)
        self.assertEqual([(r["solver"], r["status"]) for r in rows], [("keystone", "optimum")])

    def test_instance_the_solvers_refuse(self):
        tmp = support.temp_dir(self)
        bad = os.path.join(tmp, "bad.wcnf")
        with open(bad, "w") as f:
            f.write("p wcnf 2 1 9\n3 1 x 0\n")
        run = campaign("run", "--out", os.path.join(tmp, "r"), "--timeout", "10", "--solver", "keystone",
                       "--solver", "quern", bad)
        self.assertEqual(run.returncode, 0, run.stderr)
        for row in results(os.path.join(tmp, "r")):
            with self.subTest(solver=row["solver"]):
                self.assertEqual(row["status"], "error")
                self.assertEqual(row["exit"], "255")
                self.assertIn("it said: error: line 2", row["note"])

    def test_refusals_that_stop_everything(self):
        tmp = support.temp_dir(self)
        cases = [
            (["--solver", "cplex"], "no usable solver"),
            (["--seeds", "5-1"], "the range 5-1 is empty"),
            (["--seeds", "x"], "'x' is not a seed"),
        ]
        for extra, message in cases:
            with self.subTest(extra=extra):
                run = campaign("run", "--out", os.path.join(tmp, "r" + str(len(extra))), *extra,
                               fixture("pumpkin_simple.wcnf"))
                self.assertEqual(run.returncode, 2)
                self.assertIn(message, run.stderr)
        stranger = os.path.join(tmp, "stranger")
        os.makedirs(stranger)
        open(os.path.join(stranger, "notes.txt"), "w").close()
        run = campaign("run", "--out", stranger, fixture("pumpkin_simple.wcnf"))
        self.assertEqual(run.returncode, 2)
        self.assertIn("is not a campaign folder", run.stderr)

    def test_resume_refuses_other_limits(self):
        out = os.path.join(support.temp_dir(self), "r")
        first = campaign("run", "--out", out, "--timeout", "10", "--solver", "keystone", fixture("pumpkin_simple.wcnf"))
        self.assertEqual(first.returncode, 0, first.stderr)
        again = campaign("run", "--out", out, "--timeout", "20")
        self.assertEqual(again.returncode, 2)
        self.assertIn("started with --timeout 10.0", again.stderr)
        # Adding an instance to the same campaign runs just that one.
        more = campaign("run", "--out", out, fixture("johnson8_2_4.wcnf"))
        self.assertEqual(more.returncode, 0, more.stderr)
        self.assertIn("2 runs, 1 already done, 1 to run", more.stderr)

    def test_malformed_best_known_file(self):
        out = os.path.join(support.temp_dir(self), "r")
        campaign("run", "--out", out, "--timeout", "10", "--solver", "keystone", fixture("pumpkin_simple.wcnf"),
                 fixture("johnson8_2_4.wcnf"))
        tsv = os.path.join(os.path.dirname(out), "best.tsv")
        with open(tsv, "w") as f:
            f.write(f"{fixture('pumpkin_simple.wcnf')}\tlots\n{fixture('johnson8_2_4.wcnf')}\t24\njust-one-field\n")
        rep = campaign("report", out, "--best-known", tsv)
        self.assertEqual(rep.returncode, 1)
        self.assertIn("best.tsv line 1: 'lots' is not a cost", rep.stderr)
        self.assertIn("best.tsv line 3: expected an instance and a cost", rep.stderr)
        # The usable line is used, the report is complete.
        self.assertIn("johnson8_2_4.wcnf", rep.stdout)
        missing = campaign("report", out, "--best-known", tsv + ".missing")
        self.assertEqual(missing.returncode, 1)
        self.assertIn("cannot read the best-known file", missing.stderr)

    def test_full_disk(self):
        tmp = support.temp_dir(self)
        mnt = os.path.join(tmp, "small")
        os.makedirs(mnt)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", mnt], capture_output=True).returncode:
            self.skipTest("cannot mount a small tmpfs here (needs root)")
        self.addCleanup(subprocess.run, ["umount", "-l", mnt], capture_output=True)
        out = os.path.join(mnt, "r")
        args = ["run", "--out", out, "--timeout", "20", "--jobs", "1", "--output-limit", "4",
                "--solver", "keystone", "--solver", f"flooder={standin('flooder')} {{file}} {support.KEYSTONE}",
                fixture("pumpkin_simple.wcnf"), fixture("johnson8_2_4.wcnf")]
        full = campaign(*args)
        self.assertNotEqual(full.returncode, 0)
        self.assertNotIn("Traceback", full.stderr)
        self.assertIn("No space left on device", full.stderr)
        for row in results(out) if os.path.exists(os.path.join(out, "results.csv")) else []:
            self.assertIn(row["status"], ("optimum", "satisfiable"))
        subprocess.run(["mount", "-o", "remount,size=64m", mnt], check=True)
        again = campaign("run", "--out", out)
        self.assertEqual(again.returncode, 0, again.stderr)
        rows = results(out)
        self.assertEqual(len(rows), 4)
        self.assertEqual({r["status"] for r in rows}, {"optimum"})


if __name__ == "__main__":
    support.main()
