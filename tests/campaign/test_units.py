"""Tests of the campaign's parts that need no solver: command-line values,
instance collection, reading solver output, best-known files, and the
report's arithmetic on records made up here."""

import os
import sys
import unittest

import support

sys.path.insert(0, os.environ.get("CAMPAIGN_BIN", ""))

from campaign_lib import execute, parse, plan, report  # noqa: E402


class Seeds(unittest.TestCase):
    def test_lists_and_ranges(self):
        cases = [("1-5", [1, 2, 3, 4, 5]), ("7", [7]), ("1,3,10-12", [1, 3, 10, 11, 12]),
                 ("3,1-3", [1, 2, 3]), ("-2--1", [-2, -1])]
        for text, seeds in cases:
            with self.subTest(text=text):
                self.assertEqual(plan.parse_seeds(text), seeds)

    def test_refused(self):
        for text in ("", "a", "1-", "5-1", "1..3", "2147483648", "0-100000"):
            with self.subTest(text=text):
                with self.assertRaises(plan.PlanError):
                    plan.parse_seeds(text)


class Solvers(unittest.TestCase):
    def test_named_and_builtin(self):
        cases = [
            ("quern", ("quern", {"kind": "quern"})),
            ("KEYSTONE", ("keystone", {"kind": "keystone"})),
            ("fast=trestle", ("fast", {"kind": "trestle"})),
            ("echo {file}", ("echo", {"kind": "command", "command": "echo {file}"})),
            ("peer=echo -n {file} {seed}", ("peer", {"kind": "command", "command": "echo -n {file} {seed}"})),
        ]
        for solver_arg, expected in cases:
            with self.subTest(solver_arg=solver_arg):
                self.assertEqual(plan.parse_solver(solver_arg), expected)

    def test_refused(self):
        cases = [("cplex", "unknown solver 'cplex'"), ("x=cplex", "unknown solver"),
                 ("nosuchprogram_here {file}", "no program nosuchprogram_here on the PATH"),
                 ("/no/such/solver {file}", "is not an executable file"),
                 ("'unclosed {file}", "No closing quotation")]
        for solver_arg, message in cases:
            with self.subTest(solver_arg=solver_arg):
                with self.assertRaises(plan.PlanError) as caught:
                    plan.parse_solver(solver_arg)
                self.assertIn(message, str(caught.exception))

    def test_seeded_solvers(self):
        self.assertTrue(plan.solver_takes_seed({"kind": "quern"}))
        self.assertFalse(plan.solver_takes_seed({"kind": "keystone"}))
        self.assertTrue(plan.solver_takes_seed({"kind": "command", "command": "x {file} {seed}"}))
        self.assertFalse(plan.solver_takes_seed({"kind": "command", "command": "x {file}"}))


class Instances(unittest.TestCase):
    def test_folders_lists_and_missing(self):
        tmp = support.temp_dir(self)
        os.makedirs(os.path.join(tmp, "set", "deep"))
        names = ["set/a.wcnf", "set/deep/b.cnf.gz", "set/deep/c.wcnf.xz", "set/readme.md", "set/d.WCNF"]
        for name in names:
            open(os.path.join(tmp, name), "w").close()
        with open(os.path.join(tmp, "pick.txt"), "w") as f:
            f.write("# chosen\nset/a.wcnf\n\nset/missing.wcnf\n")
        problems = []
        found = plan.collect_instances([os.path.join(tmp, "set"), os.path.join(tmp, "pick.txt"),
                                        "@" + os.path.join(tmp, "nolist"), os.path.join(tmp, "gone.cnf")], problems)
        rel = [os.path.relpath(p, tmp) for p in found]
        self.assertEqual(rel, ["set/a.wcnf", "set/d.WCNF", "set/deep/b.cnf.gz", "set/deep/c.wcnf.xz"])
        self.assertEqual(len(problems), 3)
        self.assertIn("set/missing.wcnf", problems[0])
        self.assertIn("cannot read the list", problems[1])
        self.assertIn("no such instance, folder or list", problems[2])

    def test_run_ids_are_stable_and_distinct(self):
        p = {"instances": ["/a/x.wcnf", "/b/x.wcnf"], "seeds": [1, 2],
             "solvers": {"quern": {"kind": "quern"}, "keystone": {"kind": "keystone"}}}
        ids = [r["id"] for r in plan.runs_of(p)]
        self.assertEqual(len(ids), len(set(ids)))
        self.assertEqual(len(ids), 2 * (2 + 1))
        self.assertEqual(ids, [r["id"] for r in plan.runs_of(p)])


def feed_lines(parser, lines):
    splitter = parse.LineSplitter(parser, 1 << 20)
    for k, line in enumerate(lines):
        splitter.feed(float(k), line)
    splitter.close(float(len(lines)))
    return parser


def unescaped(text):
    out, i = bytearray(), 0
    while i < len(text):
        if text[i:i + 1] == b"\\" and i + 1 < len(text):
            out += {b"r": b"\r", b"t": b"\t", b"0": b"\0"}.get(text[i + 1:i + 2], text[i + 1:i + 2])
            i += 2
        else:
            out += text[i:i + 1]
            i += 1
    return bytes(out)


class SolverOutput(unittest.TestCase):
    def test_quern_result_lines_read_as_the_cpp_reader_reads_them(self):
        with open(os.path.join(support.FIXTURES, "quern_result_lines.tsv"), "rb") as f:
            rows = [r for r in f.read().split(b"\n") if r and not r.startswith(b"#")]
        self.assertGreaterEqual(len(rows), 30)
        for row in rows:
            expected, line = row.split(b"\t", 1)
            line = unescaped(line)
            with self.subTest(line=line):
                got = parse.quern_result_line(line)
                if expected == b"-":
                    self.assertIsNone(got)
                else:
                    cost, bits = expected.split(b" ", 1)
                    self.assertEqual(got, (int(cost), bits))

    def test_mse_output(self):
        cases = [
            ("bits", [b"o 10\n", b"o 7\n", b"s SATISFIABLE\n", b"v 0101\n"], 7, "SATISFIABLE",
             b"o 7\ns SATISFIABLE\nv 0101\n", [[0.0, 10], [1.0, 7]]),
            ("literals over two v lines", [b"o 3\ns OPTIMUM FOUND\nv 1 -2\n", b"v 3 0\n"], 3, "OPTIMUM FOUND",
             b"o 3\ns OPTIMUM FOUND\nv 1 -2\nv 3 0\n", [[0.0, 3]]),
            ("last block wins", [b"v 11\n", b"o 4\n", b"v 00\n", b"s OPTIMUM FOUND\n"], 4, "OPTIMUM FOUND",
             b"o 4\ns OPTIMUM FOUND\nv 00\n", [[1.0, 4]]),
            ("line split across reads", [b"o 1", b"2\ns UNSATISFIABLE", b"\n"], 12, "UNSATISFIABLE",
             b"o 12\ns UNSATISFIABLE\n", [[1.0, 12]]),
            ("no final line feed, carriage returns kept", [b"o 5\r\nv 1\r\ns SATISFIABLE"], 5, "SATISFIABLE",
             b"o 5\r\ns SATISFIABLE\nv 1\r\n", [[0.0, 5]]),
            ("worse costs do not enter the trace", [b"o 5\n", b"o 6\n"], 6, None, b"o 6\n", [[0.0, 5]]),
            ("comments and lines of no kind are no answer", [b"c hello\n", b"solution\n"], None, None, None, []),
        ]
        for name, lines, cost, status, answer, trace in cases:
            with self.subTest(name):
                out = feed_lines(parse.MseOutput(), lines)
                self.assertEqual(out.cost, cost)
                self.assertEqual(out.status, status)
                self.assertEqual(out.answer_text(), answer)
                self.assertEqual(out.trace, trace)

    def test_error_lines_kept(self):
        for parser in (parse.QuernOutput(), parse.MseOutput()):
            with self.subTest(parser=type(parser).__name__):
                feed_lines(parser, [b"c fine\n", b"c error: line 3: expected a literal\n", b"c bye\n"])
                self.assertEqual(parser.error, "error: line 3: expected a literal")

    def test_unreadable_cost_line(self):
        for line in (b"o 12x\n", b"o 99999999999999999999\n", b"o\n"):
            with self.subTest(line=line):
                out = feed_lines(parse.MseOutput(), [line])
                self.assertIsNone(out.cost)
                self.assertEqual(out.bad_o_line, line.strip().decode())
                self.assertIsNone(out.answer_text())

    def test_quern_output(self):
        out = feed_lines(parse.QuernOutput(), [b"# QUERN\n", b"1 0 9 0110\n", b"2 0 4 1110\n", b"-3 0 4 1110\n",
                                              b"c something else\n"])
        self.assertEqual((out.cost, out.answer_text()), (4, b"# QUERN\n-3 0 4 1110\n"))
        self.assertEqual(out.trace, [[1.0, 9], [2.0, 4]])
        empty = feed_lines(parse.QuernOutput(), [b"# QUERN\n", b"1 0 0 \n"])
        self.assertEqual((empty.cost, empty.answer_text()), (0, b"# QUERN\n1 0 0 \n"))
        # Without its header line, the output is not QUERN's.
        headless = feed_lines(parse.QuernOutput(), [b"1 0 9 0110\n"])
        self.assertIsNone(headless.answer_text())

    def test_overlong_line_dropped_not_held(self):
        out = parse.MseOutput()
        splitter = parse.LineSplitter(out, 1000)
        splitter.feed(0.0, b"o 3\n" + b"x" * 600)
        splitter.feed(0.1, b"x" * 600)
        splitter.feed(0.2, b"y" * 5000 + b"\no 2\n")
        self.assertEqual(splitter.dropped, 1)
        self.assertEqual(out.cost, 2)
        self.assertEqual(out.lines, 2)


class BestKnown(unittest.TestCase):
    def write(self, text):
        path = os.path.join(support.temp_dir(self), "best.tsv")
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_index_layout_and_two_columns(self):
        index = self.write("file\tformat\tbest_known_cost\tcost_source\n"
                           "set/a.wcnf\told\t12\toptimum\nset/b.cnf\told\tinfeasible\tx\n"
                           "set/c.wcnf\tnew\t\tnone\nset/d.wcnf\tnew\t-1.25\tx\n")
        problems = []
        table = report.load_best_known(index, problems)
        base = os.path.dirname(index)
        self.assertEqual(problems, [])
        self.assertEqual(table[os.path.join(base, "set/a.wcnf")], 12)
        self.assertEqual(table[os.path.join(base, "set/b.cnf")], report.INFEASIBLE)
        self.assertIsNone(table[os.path.join(base, "set/c.wcnf")])
        self.assertEqual(table[os.path.join(base, "set/d.wcnf")], -1.25)
        plain = self.write("/x/a.wcnf 5\n# note\n/x/b.wcnf\t7\n")
        self.assertEqual(report.load_best_known(plain, problems), {"/x/a.wcnf": 5, "/x/b.wcnf": 7})

    def test_malformed_lines_reported_and_skipped(self):
        path = self.write("/x/a.wcnf\tabc\n/x/b.wcnf\t3\nlonely\n/x/c.wcnf\tnan\n")
        problems = []
        table = report.load_best_known(path, problems)
        self.assertEqual(table, {"/x/b.wcnf": 3})
        self.assertEqual(len(problems), 3)
        self.assertIn("line 1: 'abc' is not a cost", problems[0])
        self.assertIn("line 3: expected an instance and a cost", problems[1])

    def test_matching_by_path_ending(self):
        table = {"/shared/instances/fam/a.wcnf": 3, "/shared/instances/other/a.wcnf": 4,
                 "/shared/instances/fam/b.wcnf": 5}
        got = report.match_best_known(["/copy/fam/a.wcnf", "/elsewhere/b.wcnf", "/nowhere/z.wcnf"], table)
        self.assertEqual(got, {"/copy/fam/a.wcnf": 3, "/elsewhere/b.wcnf": 5})


def record(run, instance, solver, status, verified=None, wall=1.0, trace=None, seed=None, end="exit"):
    return {"run": run, "instance": instance, "solver": solver, "seed": seed, "status": status,
            "verified_cost": verified, "wall_s": wall, "trace": trace or [], "note": "", "end": end}


class Arithmetic(unittest.TestCase):
    """Two instances, two solvers, timeout 10."""

    def analysis(self, records, best_known=None):
        p = {"settings": {"timeout": 10}, "solvers": {"a": {}, "b": {}}, "instances": ["/i1", "/i2"],
             "seeds": [1]}
        return report.Analysis(p, records, best_known or {})

    def test_scores_par2_proved_and_reached(self):
        records = [record("a1", "/i1", "a", "satisfiable", 9, wall=10.5, trace=[[0.5, 19], [2.0, 9]], end="timeout"),
                   record("b1", "/i1", "b", "optimum", 9, wall=3.0, trace=[[3.0, 9]]),
                   record("a2", "/i2", "a", "satisfiable", 3, wall=10.2, trace=[[1.0, 3]], end="timeout"),
                   record("b2", "/i2", "b", "timeout", None, wall=10.0, end="timeout")]
        a = self.analysis(records, {"/i2": 1})
        rows = {r["solver"]: r for r in a.solver_rows()}
        # a proves nothing, but reaches the best cost of /i1 (9) at 2.0 s;
        # /i2's best known 1 is not reached.
        self.assertEqual((rows["a"]["proved"], rows["a"]["reached"]), (0, 1))
        self.assertAlmostEqual(rows["a"]["par2"], 20.0)
        self.assertAlmostEqual(rows["a"]["score"], (1.0 + (1 + 1) / (1 + 3)) / 2)
        # b proves /i1 at the end of its run, 3.0 s.
        self.assertEqual((rows["b"]["proved"], rows["b"]["reached"]), (1, 1))
        self.assertAlmostEqual(rows["b"]["par2"], (3.0 + 20) / 2)
        self.assertAlmostEqual(rows["b"]["score"], 0.5)
        # Every run stopped at the limit counts as a timeout, answer or not.
        self.assertEqual((rows["a"]["timeout"], rows["b"]["timeout"]), (2, 1))
        # Over time: before 0.5 s nothing, at 1 s a has 19 on /i1 and 3 on /i2.
        self.assertEqual(a.score_at("a", 0.1), 0.0)
        self.assertAlmostEqual(a.score_at("a", 1.0), ((1 + 9) / (1 + 19) + 0.5) / 2)
        self.assertAlmostEqual(a.score_at("a", 10.0), rows["a"]["score"])
        self.assertEqual(a.cactus("a"), ([], 1))
        self.assertEqual(a.cactus("b"), ([3.0], 1))

    def test_an_unproved_best_cost_cut_by_the_limit_is_not_proved(self):
        # The best cost at 1.55 s, then stopped at the limit: reached, not
        # proved. An optimum claimed only after the limit is not proved either.
        records = [record("a1", "/i1", "a", "satisfiable", 5, wall=10.0, trace=[[1.55, 5]], end="timeout"),
                   record("b1", "/i1", "b", "optimum", 5, wall=10.4, trace=[[0.5, 5]], end="timeout"),
                   record("a2", "/i2", "a", "optimum", 2, wall=0.25, trace=[[0.1, 2]])]
        a = self.analysis(records)
        rows = {r["solver"]: r for r in a.solver_rows()}
        self.assertEqual((rows["a"]["proved"], rows["a"]["reached"]), (1, 2))
        self.assertAlmostEqual(rows["a"]["par2"], (0.25 + 20) / 2)
        self.assertEqual((rows["b"]["proved"], rows["b"]["reached"], rows["b"]["timeout"]), (0, 1, 1))
        self.assertIsNone(a.proved_time(records[0]))
        self.assertEqual(a.reached_time(records[0]), 1.55)

    def test_refuted_answers_become_wrong(self):
        records = [record("a1", "/i1", "a", "unsatisfiable"), record("b1", "/i1", "b", "satisfiable", 4),
                   record("a2", "/i2", "a", "optimum", 6), record("b2", "/i2", "b", "satisfiable", 5)]
        a = self.analysis(records)
        self.assertIn("says UNSATISFIABLE, but another run found cost 4", a.wrong["a1"])
        self.assertIn("claims optimum 6, but another run found 5", a.wrong["a2"])
        rows = {r["solver"]: r for r in a.solver_rows()}
        self.assertEqual(rows["a"]["wrong"], 2)
        self.assertEqual((rows["a"]["proved"], rows["a"]["reached"]), (0, 0))
        self.assertEqual(rows["a"]["score"], 0.0)

    def test_infeasible_instances_unscored_but_solvable(self):
        records = [record("a1", "/i1", "a", "unsatisfiable", wall=2.5), record("b1", "/i1", "b", "unknown")]
        a = self.analysis(records, {"/i1": report.INFEASIBLE})
        rows = {r["solver"]: r for r in a.solver_rows()}
        self.assertEqual((rows["a"]["proved"], rows["a"]["reached"]), (1, 1))
        self.assertAlmostEqual(rows["a"]["par2"], 2.5)
        self.assertIsNone(rows["a"]["score"])
        self.assertAlmostEqual(rows["b"]["par2"], 20.0)

    def test_parse_cost(self):
        for text, value in [("12", 12), (" 0 ", 0), ("1e3", 1000.0), ("", None), ("-", None),
                            ("Infeasible", report.INFEASIBLE)]:
            with self.subTest(text=text):
                self.assertEqual(report.parse_cost(text), value)
        for text in ("abc", "nan", "inf", "12 13"):
            with self.subTest(text=text):
                with self.assertRaises(ValueError):
                    report.parse_cost(text)


class Records(unittest.TestCase):
    def test_peak_rounds_up_to_a_tenth(self):
        # A run stopped one page above a 150 MB limit must not read 150.0.
        page = 4096 / (1 << 20)
        for mb, shown in [(150 + page, 150.1), (150.0, 150.0), (0.0, 0.0), (12.34, 12.4), (149.96, 150.0)]:
            with self.subTest(mb=mb):
                self.assertEqual(execute.peak_in_tenths(mb), shown)


if __name__ == "__main__":
    support.main()
