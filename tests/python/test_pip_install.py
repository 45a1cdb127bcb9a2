"""pip for real: a clean copy of the repository installed with
`pip install --no-build-isolation` into a fresh virtual environment (with
the system's site packages: Debian's setuptools, wheel and pybind11), then
imported and solved with from outside the source tree; and a wheel made
with `pip wheel`, installed into a second environment. Nothing comes from
the network (--no-index). Skipped, with the reason, where venv, pip,
setuptools, wheel or pybind11 are missing."""

import os
import shutil
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

SOURCE = Path(os.environ.get("KEYSTONE_SOURCE_DIR") or Path(__file__).resolve().parents[2])
STEP_TIMEOUT = 900

SOLVE = textwrap.dedent(
    """
    import os, sys
    from importlib import metadata
    import keystone_maxsat
    assert metadata.version("keystone-maxsat") == keystone_maxsat.__version__, metadata.version("keystone-maxsat")
    assert os.path.realpath(keystone_maxsat.__file__).startswith(os.path.realpath(sys.prefix)), keystone_maxsat.__file__
    s = keystone_maxsat.Solver()
    x = s.new_vars(4)
    s.add_exactly(x, 2)
    s.add_linear(x, [1, 2, 3, 4], "<=", 5)
    for v, w in zip(x, [4, 3, 2, 1]):
        s.add_soft([v], w)
    r = s.solve()
    print(r.status, r.cost, r.model, len(list(s.enumerate())))
    """
)
# Two of four, weights at most 5: {1,2} {1,3} {1,4} {2,3}; {1,2} pays 3.
EXPECTED = "optimum 3 [1, 2, -3, -4] 1"


def run(args, **kwargs):
    out = subprocess.run(args, capture_output=True, text=True, timeout=STEP_TIMEOUT, **kwargs)
    assert out.returncode == 0, f"{' '.join(map(str, args))}\n{out.stdout[-3000:]}\n{out.stderr[-3000:]}"
    return out.stdout


def environment():
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "LD_PRELOAD", "ASAN", "UBSAN"))}
    env.update(PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", PIP_NO_CACHE_DIR="1")
    return env


def make_venv(path):
    made = subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(path)], capture_output=True,
                          text=True, timeout=STEP_TIMEOUT)
    if made.returncode != 0:
        pytest.skip("cannot make a virtual environment (Debian: python3-venv): " + made.stderr.strip()[-300:])
    python = path / "bin" / "python"
    for module, package in (("pip", "python3-pip"), ("setuptools", "python3-setuptools"), ("wheel", "python3-wheel"),
                            ("pybind11", "python3-pybind11")):
        if subprocess.run([str(python), "-c", f"import {module}"], capture_output=True).returncode != 0:
            pytest.skip(f"the virtual environment has no {module} (Debian: {package})")
    return python


def clean_copy(destination):
    """The files of the repository, without any build folder."""
    if (SOURCE / ".git").exists() and shutil.which("git"):
        files = subprocess.run(["git", "-C", str(SOURCE), "ls-files", "-co", "--exclude-standard", "-z"],
                               capture_output=True, check=True).stdout.decode().split("\0")
        for name in filter(None, files):
            if name.startswith("build"):
                continue
            src = SOURCE / name
            if src.is_file():
                (destination / name).parent.mkdir(parents=True, exist_ok=True)
                shutil.copy2(src, destination / name)
    else:
        shutil.copytree(SOURCE, destination, ignore=shutil.ignore_patterns("build*", ".git"), dirs_exist_ok=True)


@pytest.fixture
def work(tmp_path):
    root = os.environ.get("KEYSTONE_PIP_WORK")
    if not root:
        return tmp_path
    path = Path(root)
    for name in ("source", "venv", "venv-wheel", "wheels"):  # the build folder stays: a rerun relinks
        shutil.rmtree(path / name, ignore_errors=True)
    path.mkdir(parents=True, exist_ok=True)
    return path


def test_pip_install_and_wheel_from_a_clean_copy(work):
    source = work / "source"
    source.mkdir()
    clean_copy(source)
    env = environment()
    env["KEYSTONE_CMAKE_BUILD_DIR"] = str(work / "cmake-build")
    env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "2")

    python = make_venv(work / "venv")
    run([str(python), "-m", "pip", "install", "--no-build-isolation", "--no-deps", str(source)], env=env, cwd=work)
    assert run([str(python), "-c", SOLVE], env=env, cwd="/").strip() == EXPECTED

    wheels = work / "wheels"
    run([str(python), "-m", "pip", "wheel", "--no-build-isolation", "--no-deps", "-w", str(wheels), str(source)],
        env=env, cwd=work)
    (wheel,) = wheels.glob("keystone_maxsat-*.whl")
    other = make_venv(work / "venv-wheel")
    run([str(other), "-m", "pip", "install", "--no-deps", str(wheel)], env=env, cwd=work)
    assert run([str(other), "-c", SOLVE], env=env, cwd="/").strip() == EXPECTED
