"""Builds the extension module keystone_maxsat with the project's own CMake
build: configure a build folder for the interpreter that runs this (its
pybind11 and headers), build the module's target only, and put the module
where setuptools packs it.

KEYSTONE_CMAKE_BUILD_DIR names a build folder to keep between builds (a
second build then only relinks); by default it is under setuptools' own
temporary folder. CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs (4 by
default, fewer on a smaller machine)."""

import os
import re
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    """The version of project() in CMakeLists.txt, which the module reports too."""
    text = (ROOT / "CMakeLists.txt").read_text()
    found = re.search(r"^project\(\S+ VERSION (\S+)", text, re.M)
    if not found:
        raise RuntimeError("no project(... VERSION ...) in CMakeLists.txt")
    return found.group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        out_dir = target.parent
        out_dir.mkdir(parents=True, exist_ok=True)
        build_dir = Path(os.environ.get("KEYSTONE_CMAKE_BUILD_DIR") or Path(self.build_temp) / "cmake").resolve()
        build_dir.mkdir(parents=True, exist_ok=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(4, os.cpu_count() or 1))
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DKEYSTONE_PYTHON=" + sys.executable,
            "-DKEYSTONE_PYTHON_OUTPUT_DIR=" + str(out_dir),
            "-DQUERN_BUILD_TESTS=OFF",
            "-DQUERN_BUILD_BENCH=OFF",
        ]
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "keystone_python", "-j", jobs], check=True)
        if not target.exists():
            raise RuntimeError(f"the CMake build made no {target.name} in {out_dir}")


setup(version=project_version(), ext_modules=[CMakeExtension("keystone_maxsat")], cmdclass={"build_ext": CMakeBuild}, zip_safe=False)
