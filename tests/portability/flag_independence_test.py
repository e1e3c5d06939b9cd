#!/usr/bin/env python3
"""The core compiled with a builder's flags gives the project's bytes.

Every source of the core (pkhsim_engine, pkhsim_sweep, pkhsim_fit,
pkhsim_platform) and core_driver is compiled again from its own command in
the build's compile_commands.json with a variant's flags appended after the
project's (so that they override its -ffp-contract=off), linked (all but the
fit's) into a second core_driver and run as the build's own is run: the
results files of the built-in design and of a shipped design for both
rules, and the tidy table of a small grid, which must be the same bytes.
No object may hold a fused multiply-add either.

Variants: -ffp-contract=fast (GCC's default on ARM and in its GNU modes);
on x86-64 -mfma -ffp-contract=fast, run where the processor has FMA and
only compiled elsewhere; -march=native -ffp-contract=fast; and, where
clang++ is installed, clang with -mfma and its own default contraction.

  flag_independence_test.py BUILD_DIR CORE_DRIVER SOURCE_DIR
"""

import concurrent.futures
import filecmp
import json
import os
import platform
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

CORE_TARGETS = ("pkhsim_engine", "pkhsim_sweep", "pkhsim_fit",
                "pkhsim_platform", "core_driver")
# Compiled and searched for fused instructions, not linked: the driver does
# not fit.
UNLINKED_TARGETS = ("pkhsim_fit",)
X86 = platform.machine() in ("x86_64", "AMD64", "amd64")
# The fused multiply-add instructions as objdump names them.
FUSED = re.compile(r"\bvfn?m(add|sub)" if X86 else r"\bfn?m(add|sub)\b")


def cpu_has_fma():
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            return any(line.startswith("flags") and " fma " in line + " "
                       for line in cpuinfo)
    except OSError:
        return False


def variants():
    """(name, compiler or None for the build's own, flags, runnable)."""
    found = [("-ffp-contract=fast", None, ["-ffp-contract=fast"], True)]
    if X86:
        found.append(("-mfma -ffp-contract=fast", None,
                      ["-mfma", "-ffp-contract=fast"], cpu_has_fma()))
    found.append(("-march=native -ffp-contract=fast", None,
                  ["-march=native", "-ffp-contract=fast"], True))
    clang = shutil.which("clang++")
    if X86 and clang:
        found.append(("clang++ -mfma -ffp-contract=on", clang,
                      ["-mfma", "-ffp-contract=on",
                       "-Wno-unknown-warning-option"], cpu_has_fma()))
    return found


def core_commands(build_dir):
    """The compile commands of the core's and the driver's sources."""
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        entries = json.load(f)
    picked = []
    for entry in entries:
        args = shlex.split(entry["command"])
        output = args[args.index("-o") + 1]
        target = re.search(r"CMakeFiles/([^/]+)\.dir/", output)
        if target and target.group(1) in CORE_TARGETS:
            picked.append((entry["directory"], args, entry["file"],
                           target.group(1) not in UNLINKED_TARGETS))
    if not any("core_driver" in args[args.index("-o") + 1]
               for _, args, _, _ in picked):
        sys.exit("compile_commands.json has no core_driver: build it first")
    return picked


def variant_command(args, compiler, flags, output):
    """`args` without its dependency files and -Werror, writing `output`,
    with `flags` last."""
    kept = []
    skip = 0
    for i, arg in enumerate(args):
        if skip:
            skip -= 1
            continue
        if arg in ("-MT", "-MF", "-o"):
            skip = 1
            continue
        if arg in ("-MD", "-Werror"):
            continue
        kept.append(arg)
    if compiler:
        kept[0] = compiler
    return kept + ["-o", output] + flags


def build_variant(commands, compiler, flags, folder):
    """Compiles and links the variant's core_driver in `folder`; returns
    its path and the count of fused instructions in the core's objects."""
    jobs = int(os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or os.cpu_count())
    objects = []
    linked = []
    work = []
    for n, (directory, args, source, link) in enumerate(commands):
        output = os.path.join(folder, f"{n}-{os.path.basename(source)}.o")
        objects.append(output)
        if link:
            linked.append(output)
        work.append((directory,
                     variant_command(args, compiler, flags, output)))

    def compile_one(item):
        directory, command = item
        done = subprocess.run(command, cwd=directory, capture_output=True,
                              text=True)
        if done.returncode != 0:
            raise RuntimeError(shlex.join(command) + "\n" + done.stderr)

    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        list(pool.map(compile_one, work))
    driver = os.path.join(folder, "core_driver")
    linker = compiler or commands[0][1][0]
    subprocess.run([linker, *linked, "-o", driver, "-pthread", "-ldl"],
                   check=True)
    fused = 0
    for obj in objects:
        listing = subprocess.run(["objdump", "-d", "--no-show-raw-insn", obj],
                                 capture_output=True, text=True, check=True)
        fused += len(FUSED.findall(listing.stdout))
    return driver, fused


def run_all(driver, source_dir, out):
    """The driver's runs, each into a folder or file of `out`."""
    design = os.path.join(source_dir, "designs", "blocking.design")
    runs = [["results", "builtin", "7"], ["results", "blocking", "11", design],
            ["sweep", "sweep.csv", "5"]]
    os.makedirs(out)
    for run in runs:
        target = os.path.join(out, run[1])
        if run[0] == "results":
            os.makedirs(target)
        subprocess.run([driver, run[0], target, *run[2:]], check=True)


def listing(folder):
    return [os.path.relpath(os.path.join(root, name), folder)
            for root, _, files in os.walk(folder) for name in files]


def differences(base, other):
    """The files of either folder that the other lacks or holds other
    bytes of."""
    found = sorted(set(listing(other)) - set(listing(base)))
    for root, _, files in os.walk(base):
        for name in files:
            path = os.path.join(root, name)
            twin = os.path.join(other, os.path.relpath(path, base))
            if not os.path.exists(twin) or not filecmp.cmp(path, twin,
                                                            shallow=False):
                found.append(os.path.relpath(path, base))
    return sorted(found)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    build_dir, own_driver, source_dir = sys.argv[1:]
    commands = core_commands(build_dir)
    failed = False
    with tempfile.TemporaryDirectory(prefix="pkhsim-flags-") as work:
        base = os.path.join(work, "base")
        run_all(own_driver, source_dir, base)
        for n, (name, compiler, flags, runnable) in enumerate(variants()):
            folder = os.path.join(work, f"variant-{n}")
            os.makedirs(folder)
            try:
                driver, fused = build_variant(commands, compiler, flags,
                                              folder)
            except (RuntimeError, subprocess.CalledProcessError) as error:
                print(f"FAIL {name}: does not build\n{error}")
                failed = True
                continue
            if fused:
                print(f"FAIL {name}: {fused} fused multiply-adds in the "
                      "objects")
                failed = True
            if not runnable:
                print(f"ok   {name}: builds, without fused multiply-adds "
                      "(not run: the processor has no FMA)")
                continue
            out = os.path.join(folder, "out")
            run_all(driver, source_dir, out)
            changed = differences(base, out)
            if changed:
                print(f"FAIL {name}: other bytes in " + ", ".join(changed))
                failed = True
            elif not fused:
                print(f"ok   {name}: the same bytes, no fused multiply-add")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
