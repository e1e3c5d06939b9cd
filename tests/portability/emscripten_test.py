#!/usr/bin/env python3
"""The core compiled with Emscripten's em++ and run under Node.js writes the
runner's bytes.

Every source of model/, output/, sweep/ and fit/ (but the x86 vector
kernel) and the sources of platform/ that they need are compiled with
`em++ -std=c++20 -O2 -c`; all but the fit's (NLopt has no Emscripten build)
are linked with core_driver.cc into a program for Node.js that reads and
writes the real file system. Its results files of the built-in design for
both rules must be the bytes `pkhsim-cli --seed 7` writes, those of a
shipped design the bytes of the native core_driver, and a design it cannot
read must be told as natively (an exception caught).

em++ gets a cache of its own in the build folder (EM_CACHE) whose system
root is the installed one's: Debian's cache is frozen, holds the C and C++
libraries already built, and is not writable by every user.

  emscripten_test.py SOURCE_DIR BUILD_DIR PKHSIM_CLI CORE_DRIVER EMXX NODE
                     NLOPT_INCLUDE_DIR
"""

import concurrent.futures
import filecmp
import glob
import os
import re
import subprocess
import sys
import tempfile
import time

CORE_FOLDERS = ("model", "output", "sweep", "fit")
# x86 only: compiled for AVX2, and called only where the build says so.
X86_ONLY = {"model/vector_kernel.cc"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"(platform/[^"]+)"', re.MULTILINE)


def core_sources(src):
    """The core's sources, and those of platform/ that they need."""
    sources = sorted(os.path.relpath(path, src)
                     for folder in CORE_FOLDERS
                     for path in glob.glob(os.path.join(src, folder, "*.cc")))
    sources = [s for s in sources if s not in X86_ONLY]
    needed, pending = set(), list(sources)
    while pending:
        with open(os.path.join(src, pending.pop())) as f:
            for header in INCLUDE.findall(f.read()):
                source = header[:-2] + ".cc"
                for name in (header, source):
                    if name not in needed and os.path.exists(
                            os.path.join(src, name)):
                        needed.add(name)
                        pending.append(name)
    return sources + sorted(n for n in needed if n.endswith(".cc"))


def emscripten_cache(build, emxx):
    """A writable cache for em++ that lends the installed one's sysroot."""
    installed = subprocess.run(
        [os.path.join(os.path.dirname(emxx), "em-config"), "CACHE"],
        env={k: v for k, v in os.environ.items() if k != "EM_CACHE"},
        capture_output=True, text=True, check=True).stdout.strip()
    cache = os.path.join(build, "emscripten-cache")
    os.makedirs(cache, exist_ok=True)
    for name in ("sysroot", "sysroot_install.stamp"):
        target = os.path.join(installed, name)
        link = os.path.join(cache, name)
        if os.path.exists(target) and not os.path.lexists(link):
            os.symlink(target, link)
    return cache


def run(command, **kwargs):
    done = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        raise RuntimeError(" ".join(command) + "\n" + done.stderr)
    return done


def differences(a, b):
    names = sorted(set(os.listdir(a)) | set(os.listdir(b)))
    return [n for n in names
            if not (os.path.exists(os.path.join(a, n))
                    and os.path.exists(os.path.join(b, n))
                    and filecmp.cmp(os.path.join(a, n), os.path.join(b, n),
                                    shallow=False))]


def main():
    if len(sys.argv) != 8:
        sys.exit(__doc__)
    src, build, cli, native_driver, emxx, node, nlopt = map(
        os.path.abspath, sys.argv[1:])
    env = dict(os.environ, EM_CACHE=emscripten_cache(build, emxx))
    # Debian's emscripten runs its tools from Debian's Node.js modules.
    env["NODE_PATH"] = os.pathsep.join(
        p for p in (env.get("NODE_PATH"), "/usr/share/nodejs") if p)
    failed = []
    with tempfile.TemporaryDirectory(prefix="pkhsim-emscripten-") as work:
        # NLopt's headers alone, not the rest of the system's.
        headers = os.path.join(work, "nlopt")
        os.makedirs(headers)
        for name in ("nlopt.hpp", "nlopt.h"):
            os.symlink(os.path.join(nlopt, name), os.path.join(headers, name))
        flags = ["-std=c++20", "-O2", "-fexceptions"]
        sources = core_sources(src) + ["tests/portability/core_driver.cc"]
        objects = {s: os.path.join(work, s.replace("/", "_") + ".o")
                   for s in sources}

        def compile_one(source):
            run([emxx, *flags, "-I", src, "-I", os.path.join(src, "include"),
                 # The shipped designs' list, as the build generates it.
                 "-I", os.path.join(build, "generated"),
                 "-isystem", headers, "-c",
                 os.path.join(src, source), "-o", objects[source]], env=env)

        start = time.monotonic()
        jobs = int(os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL")
                   or os.cpu_count())
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            list(pool.map(compile_one, sources))
        compiled = time.monotonic() - start
        driver = os.path.join(work, "core_driver.js")
        run([emxx, *flags, "-sNODERAWFS=1", "-sEXIT_RUNTIME=1",
             "-sALLOW_MEMORY_GROWTH=1", "-sWASM_ASYNC_COMPILATION=0",
             *(o for s, o in objects.items() if not s.startswith("fit/")),
             "-o", driver], env=env)
        print(f"{len(sources)} files compiled with em++ in {compiled:.1f} s "
              f"({jobs} at a time), linked in "
              f"{time.monotonic() - start - compiled:.1f} s")

        # The built-in design, both rules, against the runner.
        runner = os.path.join(work, "runner")
        os.makedirs(runner)
        run([cli, "--seed", "7", "--quiet", "--model", "PKH,PKH+"],
            cwd=runner)
        built_in = os.path.join(work, "built-in")
        os.makedirs(built_in)
        run([node, driver, "results", built_in, "7"])
        if len(os.listdir(runner)) != 8 or differences(runner, built_in):
            failed.append("the built-in design: " +
                          ", ".join(differences(runner, built_in)))

        # A shipped design, against the native driver.
        design = os.path.join(src, "designs", "blocking.design")
        shipped = {}
        for name, program in (("native", [native_driver]),
                              ("emscripten", [node, driver])):
            shipped[name] = os.path.join(work, "blocking-" + name)
            os.makedirs(shipped[name])
            run([*program, "results", shipped[name], "11", design])
        if differences(shipped["native"], shipped["emscripten"]):
            failed.append("blocking.design: " + ", ".join(
                differences(shipped["native"], shipped["emscripten"])))

        # An error, told through an exception.
        missing = subprocess.run(
            [node, driver, "results", work, "7",
             os.path.join(work, "missing.design")],
            capture_output=True, text=True)
        if missing.returncode != 1 or "core_driver: cannot read" not in (
                missing.stderr):
            failed.append(f"a missing design: status {missing.returncode}, "
                          f"{missing.stderr.strip()!r}")

    for failure in failed:
        print("FAIL " + failure)
    if not failed:
        print("ok   the runner's bytes from the core built with em++")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
