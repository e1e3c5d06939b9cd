"""How much a call of pkhsim costs against the runner's same work.

Medians of interleaved repetitions: each round times every case once, in a
shuffled order, so that the machine's other work weighs on all alike. The
load is printed beside each group: the processors other work kept busy in
the second before it, and the 1-minute load average.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/door_bench.py build/pkhsim-cli
"""

import multiprocessing
import os
import random
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import pkhsim
from pkhsim import _core


def load() -> str:
    def busy():
        fields = [int(x) for x in open("/proc/stat").readline().split()[1:]]
        return sum(fields) - fields[3] - fields[4], sum(fields)

    (b0, t0) = busy()
    time.sleep(1)
    (b1, t1) = busy()
    average = open("/proc/loadavg").read().split()[0]
    return (f"load: {(b1 - b0) / (t1 - t0) * os.cpu_count():.1f} of "
            f"{os.cpu_count()} processors busy, load average {average}")


def medians(cases, rounds, batch=1):
    """Each case's median time over `rounds` interleaved rounds, in s: in
    each round every case runs `batch` times in a row, in a shuffled order
    of the cases, and its time is that of one call."""
    times = {name: [] for name in cases}
    for _ in range(rounds):
        order = list(cases.items())
        random.shuffle(order)
        for name, call in order:
            start = time.perf_counter()
            for _ in range(batch):
                call()
            times[name].append((time.perf_counter() - start) / batch)
    return {name: statistics.median(t) for name, t in times.items()}


def show(figures, unit=1e3, suffix="ms"):
    for name, seconds in figures.items():
        print(f"{seconds * unit:10.3f} {suffix}  {name}")


def main() -> None:
    cli = os.path.abspath(sys.argv[1])
    folder = tempfile.mkdtemp()
    builtin = pkhsim.Design.builtin()

    def runner(*args):
        return lambda: subprocess.run([cli, *args, "--quiet", "--out", folder],
                                      check=True)

    for threads in (1, 0):
        name = "1 thread" if threads == 1 else "all threads"
        option = ["--threads", "1"] if threads == 1 else []
        print(load())
        show(medians({
            f"pkhsim-cli --seed 7 --subjects 20000 ({name})":
                runner("--seed", "7", "--subjects", "20000", *option),
            f"pkhsim.run(builtin, 'PKH', subjects=20000, seed=7) ({name})":
                lambda: pkhsim.run(builtin, "PKH", subjects=20000, seed=7,
                                   threads=threads),
            f"the same, then .write(folder) ({name})":
                lambda: pkhsim.run(builtin, "PKH", subjects=20000, seed=7,
                                   threads=threads).write(folder),
        }, rounds=15))

    # The process apart from the calls: a call timed just after another
    # process has run is slowed by it, not by its own work.
    print(load())
    show(medians({
        "pkhsim-cli --seed 7 --subjects 1 --threads 1 (the whole process)":
            runner("--seed", "7", "--subjects", "1", "--threads", "1"),
    }, rounds=30), unit=1e6, suffix="us")
    print(load())
    show(medians({
        "pkhsim.run(builtin, 'PKH', subjects=1, seed=7, threads=1)":
            lambda: pkhsim.run(builtin, "PKH", subjects=1, seed=7, threads=1),
        "pkhsim.run(builtin, 'PKH', subjects=0, seed=7, threads=1): the call alone":
            lambda: pkhsim.run(builtin, "PKH", subjects=0, seed=7, threads=1),
        "the same call of the extension module, without the package's Python":
            lambda: _core.run(builtin._handle, {"subjects": 0.0}, ["PKH"], 7, 1,
                              False, None),
    }, rounds=50, batch=20), unit=1e6, suffix="us")

    # A million rows: 200,000 blocks of four cues and their compound.
    wide = pkhsim.Design.from_text("design: Wide\nG: 200000ABCD+\n")
    results = pkhsim.run(wide, "PKH", subjects=1, seed=7, threads=1)
    rows = len(results.tidy())
    print(load())
    show(medians({f"Results.tidy() of {rows:,} rows": results.tidy}, rounds=9))

    # Four runs one after another against four Python threads at once.
    def four_runs_in_threads():
        threads = [threading.Thread(target=pkhsim.run, args=(builtin, "PKH"),
                                    kwargs=dict(subjects=20000, seed=7, threads=1))
                   for _ in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()

    def four_runs_in_turn():
        for _ in range(4):
            pkhsim.run(builtin, "PKH", subjects=20000, seed=7, threads=1)

    # The machine's capacity for four runs at once, in the same rounds: four
    # processes started beforehand, sharing nothing.
    with multiprocessing.get_context("spawn").Pool(4) as pool:
        pool.map(one_run_of_20000, range(4))

        def four_runs_in_processes():
            pool.map(one_run_of_20000, range(4), chunksize=1)

        print(load())
        show(medians({"four runs of 20,000 subjects on one thread each, in turn":
                      four_runs_in_turn,
                      "the same four in four Python threads at once":
                      four_runs_in_threads,
                      "the same four in four processes at once (the capacity)":
                      four_runs_in_processes}, rounds=9))


def one_run_of_20000(_) -> None:
    pkhsim.run(pkhsim.Design.builtin(), "PKH", subjects=20000, seed=7, threads=1)


if __name__ == "__main__":
    main()
