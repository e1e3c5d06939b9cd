"""The extension module pkhsim._core, built by CMake from the project's
sources (the folder above this one) with only the core and the package
(PKHSIM_PYTHON_ONLY), for the interpreter running this build."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
SOURCES = HERE.parent


def version() -> str:
    text = (SOURCES / "CMakeLists.txt").read_text()
    return re.search(r"project\(pkhsim VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        build = Path(self.build_temp).resolve() / "cmake"
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        subprocess.run(["cmake", "-S", str(SOURCES), "-B", str(build), *generator,
                        "-DCMAKE_BUILD_TYPE=Release", "-DPKHSIM_PYTHON_ONLY=ON",
                        "-DPKHSIM_BUILD_TESTS=OFF",
                        f"-DPython_EXECUTABLE={sys.executable}"], check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "pkhsim_python"],
                       check=True)
        built = next((build / "python" / "pkhsim").glob("_core.*"))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(version=version(), ext_modules=[Extension("pkhsim._core", sources=[])],
      cmdclass={"build_ext": CMakeBuild})
