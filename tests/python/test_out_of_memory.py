"""The module running out of memory for real: solve raises MemoryError in
an interpreter whose address space is limited, and the solver can then be
dropped, or solved again once the limit is lifted, and the interpreter goes
on to exit normally."""

import os
import subprocess
import sys
import textwrap

import pytest

# AddressSanitizer reserves terabytes of address space at start, so that no
# address-space limit leaves it room.
pytestmark = pytest.mark.skipif(
    bool(os.environ.get("KEYSTONE_SANITIZED")),
    reason="an address-space limit cannot be set under AddressSanitizer",
)

# The child tries more and more room until memory runs out inside solve
# (not while the clauses go in), and prints what happened after.
CHILD = textwrap.dedent(
    """
    import gc, random, resource, sys
    import keystone_maxsat

    def mapped():
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith("VmSize:"):
                    return int(line.split()[1]) * 1024

    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    rng = random.Random(7)
    clauses = [[v if rng.random() < 0.5 else -v for v in rng.sample(range(1, 251), 3)]
               for _ in range(1500)]
    for extra_mb in (4, 8, 12, 16, 24, 32):
        solver = keystone_maxsat.Solver()
        for clause in clauses:
            solver.add_soft(clause, 1)
        resource.setrlimit(resource.RLIMIT_AS, (mapped() + (extra_mb << 20), hard))
        try:
            solver.solve(time_limit=10)
        except MemoryError:
            resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
            if AGAIN:
                result = solver.solve(time_limit=1)
                cost = sum(1 for c in clauses if not any((result.model[abs(l) - 1] > 0) == (l > 0) for l in c))
                print("again", result.status, result.cost == cost)
            del solver
            gc.collect()
            print("ran out")
            sys.exit(0)
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    print("never ran out")
    """
)


@pytest.mark.parametrize("again", [False, True], ids=["dropped", "solved_again"])
def test_memory_error_then_the_solver_goes_and_the_interpreter_exits(again):
    child = subprocess.run(
        [sys.executable, "-c", f"AGAIN = {again}\n" + CHILD],
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert child.returncode == 0, child.stderr[-2000:]
    lines = child.stdout.split("\n")
    assert "ran out" in lines, child.stdout
    if again:
        assert any(line.startswith("again ") and line.endswith(" True") for line in lines), child.stdout
        assert "again unknown" not in child.stdout
