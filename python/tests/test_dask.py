"""pkhsim.dask on a LocalCluster of worker processes, on loopback only."""

import logging

import dask
import pandas as pd
import pandas.testing
import pytest
from distributed import Client, LocalCluster, get_task_stream

import pkhsim
import pkhsim.dask


@pytest.fixture(scope="module")
def client(tmp_path_factory):
    folder = tmp_path_factory.mktemp("dask")
    with dask.config.set({"temporary-directory": str(folder)}):
        with LocalCluster(n_workers=3, threads_per_worker=1, processes=True,
                          host="127.0.0.1", dashboard_address=None,
                          worker_dashboard_address=None, local_directory=str(folder),
                          silence_logs=logging.ERROR) as cluster:
            with Client(cluster) as client:
                yield client


@pytest.mark.parametrize("shards", [None, 1, 7, 1000])
def test_a_sweep_on_dask_is_the_runners(client, runner, tmp_path, shards):
    expected = runner("sweep", "--design", "blocking", "--model", "PKH,PKH+",
                      "--gamma", "0.01:0.2:5", "--beta_e", "log:0.001:0.1:3",
                      "--seed", "23", "--blocks", "last", "--spread",
                      "--out", "table.csv")["table.csv"]
    out = tmp_path / "table.csv"
    seen = []
    with get_task_stream(client) as tasks:
        frame = pkhsim.dask.sweep(client, "blocking",
                                  {"gamma": "0.01:0.2:5", "beta_e": "log:0.001:0.1:3"},
                                  rule=("PKH", "PKH+"), blocks="last", seed=23,
                                  spread=True, shards=shards, out=out,
                                  progress=seen.append)
    assert out.read_bytes() == expected
    local = pkhsim.sweep("blocking", {"gamma": "0.01:0.2:5", "beta_e": "log:0.001:0.1:3"},
                         rule=("PKH", "PKH+"), seed=23, spread=True)
    assert frame.equals(local)
    assert seen[-1] == 1.0
    # The shards ran in the workers' processes, shared out among them.
    workers = {task["worker"] for task in tasks.data
               if task["key"].startswith("pkhsim-sweep-")}
    assert len(workers) > 1 or shards == 1



def test_refits_on_dask_are_the_fits_own(client, observed):
    arguments = dict(subjects=40, seed=7, max_evaluations=100)
    local = pkhsim.fit(pkhsim.Design.builtin(), observed, ["gamma", "beta_e"],
                       rules=("PKH", "PKH+"), check_seeds=3, **arguments)
    table = pkhsim.dask.fit_seeds(client, pkhsim.Design.builtin(), observed,
                                  ["gamma", "beta_e"], seeds=3, rules=("PKH", "PKH+"),
                                  **arguments)
    expected = pd.concat([local.seed_checks[rule]["table"] for rule in ("PKH", "PKH+")],
                         ignore_index=True)
    pandas.testing.assert_frame_equal(table, expected, check_exact=True)
    assert list(table.seed) == [7, 8, 9, 10] * 2
