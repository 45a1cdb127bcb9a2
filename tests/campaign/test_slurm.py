"""Cluster mode against a real Slurm: the test starts a single-node Slurm on
this machine (munged, slurmctld, slurmd with a generated configuration),
runs a small campaign as one array job, and checks that it gives the same
results as the same campaign run locally. Skipped, with the reason, only
when Slurm cannot start here."""

import os
import subprocess
import unittest

import support
from support import by_key, campaign, fixture, results, standin

SCRIPT = os.path.join(support.HERE, "local_slurm.sh")
NAMES = ["msakai_weighted-partial-maxsat.wcnf", "pumpkin_simple.wcnf", "johnson8_2_4.wcnf", "uuf50-02.cnf"]


class SlurmCampaign(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        import tempfile
        cls.tmp = tempfile.TemporaryDirectory(prefix="campaign_slurm_")
        cls.cluster = os.path.join(cls.tmp.name, "cluster")
        start = subprocess.run([SCRIPT, "start", cls.cluster], capture_output=True, text=True, timeout=120)
        if start.returncode != 0:
            subprocess.run([SCRIPT, "stop", cls.cluster], capture_output=True)
            cls.tmp.cleanup()
            raise unittest.SkipTest("Slurm cannot start on this machine: " + start.stderr.strip())
        cls.env = dict(os.environ, SLURM_CONF=os.path.join(cls.cluster, "slurm.conf"))

    @classmethod
    def tearDownClass(cls):
        subprocess.run([SCRIPT, "stop", cls.cluster], capture_output=True)
        cls.tmp.cleanup()

    def campaign_args(self, out):
        return ["run", "--out", out, "--timeout", "20", "--seeds", "1-2", "--quern-tries", "10",
                "--solver", "quern", "--solver", "keystone", "--solver", f"liar={standin('liar')} {{file}}",
                *[fixture(n) for n in NAMES]]

    def test_array_job_gives_the_local_results(self):
        out = os.path.join(self.tmp.name, "slurm")
        run = campaign(*self.campaign_args(out), "--slurm", "--runs-per-task", "3", "--poll", "0.5",
                       env=self.env)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("submitted Slurm array job", run.stderr)
        self.assertIn("(6 tasks, 3 runs each)", run.stderr)
        logs = [f for f in os.listdir(os.path.join(out, "slurm")) if f.endswith(".log")]
        self.assertEqual(len(logs), 6)
        self.assertFalse(os.path.exists(os.path.join(out, "slurm", "active_job")))

        local = os.path.join(self.tmp.name, "local")
        ref = campaign(*self.campaign_args(local), "--jobs", "2")
        self.assertEqual(ref.returncode, 0, ref.stderr)
        on_slurm, here = by_key(results(out)), by_key(results(local))
        self.assertEqual(len(on_slurm), 4 * 4)
        self.assertEqual(on_slurm.keys(), here.keys())
        for key, row in on_slurm.items():
            with self.subTest(run=key):
                for column in ("status", "cost", "verified_cost", "exit"):
                    self.assertEqual(row[column], here[key][column])
        # Resuming a finished cluster campaign submits nothing.
        again = campaign("run", "--out", out, "--slurm", env=self.env)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertIn("16 already done, 0 to run", again.stderr)
        self.assertNotIn("submitted", again.stderr)

    def test_refused_submission_is_reported(self):
        out = os.path.join(self.tmp.name, "refused")
        run = campaign("run", "--out", out, "--timeout", "5", "--solver", "keystone", "--slurm",
                       "--partition", "nosuchpartition", fixture("pumpkin_simple.wcnf"), env=self.env)
        self.assertEqual(run.returncode, 2)
        self.assertIn("sbatch refused the job", run.stderr)


if __name__ == "__main__":
    support.main()
