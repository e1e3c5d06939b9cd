"""Long calls release the GIL, report progress and stop on Ctrl+C."""

import os
import signal
import threading
import time

import numpy as np
import pytest

import pkhsim

# Minutes of work on one thread: only ever stopped.
ENDLESS_SUBJECTS = 10_000_000


def test_other_python_threads_run_during_a_run():
    ticks = []
    done = threading.Event()

    def count():
        while not done.is_set():
            sum(range(200))  # Python work: needs the GIL
            ticks.append(time.perf_counter())

    counter = threading.Thread(target=count)
    counter.start()
    try:
        start = time.perf_counter()
        pkhsim.run(pkhsim.Design.builtin(), "PKH", subjects=40_000, threads=1, seed=1)
        end = time.perf_counter()
    finally:
        done.set()
        counter.join()
    assert end - start > 0.2, "the run was too short to tell"
    # The other thread went on all through the run, in each of its quarters,
    # not only before and after it.
    quarters = np.histogram(ticks, bins=np.linspace(start, end, 5))[0]
    assert quarters.sum() > 100 and quarters.min() > 0, quarters


def interrupt_after(seconds):
    timer = threading.Timer(seconds, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    return timer


@pytest.mark.parametrize("call", ["run", "sweep", "fit"])
def test_ctrl_c_stops_a_call_and_leaves_nothing(tmp_path, observed, call):
    out = tmp_path / "sweep.csv"
    seen = []
    timer = interrupt_after(0.3)
    start = time.perf_counter()
    with pytest.raises(KeyboardInterrupt):
        if call == "run":
            pkhsim.run(pkhsim.Design.builtin(), subjects=ENDLESS_SUBJECTS, threads=1,
                       seed=1, progress=seen.append)
        elif call == "sweep":
            pkhsim.sweep(pkhsim.Design.builtin(),
                         {"gamma": "0.01:0.1:1000", "subjects": 20_000},
                         threads=2, seed=1, out=out, progress=seen.append)
        else:
            pkhsim.fit(pkhsim.Design.builtin(), observed, ["gamma", "beta_e"],
                       subjects=5000, max_evaluations=1_000_000, threads=2, seed=1,
                       progress=seen.append)
    timer.join()
    assert time.perf_counter() - start < 5
    assert list(tmp_path.iterdir()) == []
    assert seen and max(seen) < 1
    # Nothing is left running: the next call is whole.
    assert pkhsim.run("blocking", subjects=2, seed=1).tidy().shape[0] > 0


def test_an_exception_of_the_progress_callback_stops_the_run():
    class Enough(Exception):
        pass

    def progress(done):
        if done > 0:
            raise Enough

    start = time.perf_counter()
    with pytest.raises(Enough):
        pkhsim.run(pkhsim.Design.builtin(), subjects=ENDLESS_SUBJECTS, threads=1,
                   seed=1, progress=progress)
    assert time.perf_counter() - start < 5


@pytest.mark.parametrize("call", ["run", "sweep"])
def test_progress_rises_to_one(call):
    seen = []
    if call == "run":
        pkhsim.run(pkhsim.Design.builtin(), subjects=40_000, threads=1, seed=1,
                   progress=seen.append)
    else:
        pkhsim.sweep(pkhsim.Design.builtin(), {"gamma": "0.01:0.1:40", "subjects": 1000},
                     threads=2, seed=1, progress=seen.append)
    assert len(seen) >= 2 and seen == sorted(seen)
    assert seen[-1] == 1.0 and all(0 <= s <= 1 for s in seen)


def test_progress_true_draws_a_tqdm_bar(capsys):
    pkhsim.run("blocking", subjects=3, seed=1, progress=True)
    assert "100%" in capsys.readouterr().err
