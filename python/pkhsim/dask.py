"""pkhsim past one machine, on Dask's distributed scheduler.

``pkhsim.dask.sweep(client, design, grid, ...)`` splits a sweep's points into
shards, runs each shard as a task on the cluster behind ``client`` (a
``dask.distributed.Client``) and joins their rows into the table
``pkhsim-cli sweep`` writes for the same sweep, byte for byte. Every worker
needs pkhsim importable, of the same version.
"""

from __future__ import annotations

import os
import uuid
from pathlib import Path
from typing import TYPE_CHECKING, Any, List, Optional, Sequence, Tuple, Union

import pandas as pd

from . import _core
from ._design import Design, DesignLike
from ._progress import Progress, reporter
from ._files import write_files
from ._fit import BoundsSpec, DataLike, csv_frame, data_text, fit_arguments, read_data
from ._run import Rules, flag, rule_names, seed_value, whole_number
from ._sweep import Blocks, Grid, GridSpec, blocks_flag, draw_seed, table_frame

if TYPE_CHECKING:  # pragma: no cover
    from distributed import Client

__all__ = ["fit_seeds", "shard_ranges", "sweep"]


def shard_ranges(points: int, shards: int) -> List[Tuple[int, int]]:
    """The points (first, last, from 1) of each of ``shards`` shards of
    ``points``, in order and as even as can be, as the runner's ``--shard``
    splits them; shards without points left out."""
    if shards < 1:
        raise ValueError(f"shards={shards}: at least 1")
    ranges = [_core.shard_points(points, k, shards) for k in range(1, shards + 1)]
    return [(first, last) for first, last in ranges if first <= last]


def _shard_rows(design: Design, grid: Any, seed: int, first: int, last: int,
                last_blocks: bool, spread: bool, threads: int) -> bytes:
    # A task: the rows of points first to last, run on a worker.
    return _core.sweep_rows(design._handle, grid, seed, first, last, last_blocks,
                            spread, threads, None)


def _gathered(client: "Client", futures: list, progress: Progress, unit: str,
              what: str) -> list:
    """The futures' results in their order, progress told as each one ends;
    on any failure or Ctrl+C the futures not done are cancelled."""
    from distributed import as_completed  # Dask loads when first used

    callback, close = reporter(progress, len(futures), unit, what)
    try:
        done = 0
        for _ in as_completed(futures):
            done += 1
            if callback is not None:
                callback(done / len(futures))
        return client.gather(futures)
    except BaseException:
        client.cancel(futures)
        raise
    finally:
        close()


def _worker_threads(client: "Client") -> int:
    workers = client.scheduler_info().get("workers", {})
    return sum(int(w.get("nthreads", 1)) for w in workers.values()) or 1


def sweep(client: "Client", design: DesignLike, grid: Optional[GridSpec] = None, *,
          rule: Rules = "PKH+", blocks: Blocks = "last", seed: Optional[int] = None,
          spread: bool = False, shards: Optional[int] = None, threads: int = 1,
          out: Union[str, "os.PathLike[str]", None] = None,
          progress: Progress = None) -> pd.DataFrame:
    """:func:`pkhsim.sweep` on a Dask cluster: the same arguments, the same
    table.

    The grid's points are split into ``shards`` runs of consecutive points
    (by default four for every thread the cluster's workers have, at most
    one per point), each a task on the cluster simulating with ``threads``
    threads; the table is the header and the shards' rows in order, the
    bytes of ``pkhsim-cli sweep`` with the same design, grid, blocks, seed
    and spread. The seed is drawn here when not given, so every shard has
    the same. ``out`` also writes the table there; ``progress`` (a callable
    given the share of shards done, or True for a tqdm bar) follows the
    shards. Ctrl+C cancels the shards not done and writes nothing.
    """
    design = Design.of(design)
    points = Grid(design, grid, rule)
    seed = draw_seed() if seed is None else seed_value(seed)
    last_blocks = blocks_flag(blocks)
    if shards is None:
        shards = 4 * _worker_threads(client)
    ranges = shard_ranges(points.points, min(shards, points.points))
    sweep_id = uuid.uuid4().hex
    futures = [
        client.submit(_shard_rows, design, points._handle, seed, first, last,
                      last_blocks, flag("spread", spread),
                      whole_number("threads", threads),
                      key=f"pkhsim-sweep-{sweep_id}-{k}")
        for k, (first, last) in enumerate(ranges, start=1)
    ]
    rows = _gathered(client, futures, progress, "shard", "sweep")
    text = _core.sweep_header(bool(spread)) + b"".join(rows)
    if out is not None:
        write_files({Path(out): text}, design._inputs())
    return table_frame(text, design)


def _fit_table_rows(design: Design, text: bytes, name: str, arguments: dict,
                    rule: str, seed: int) -> bytes:
    # A task: one rule fitted at one seed, its row of the fit's table.
    observed = _core.read_data(design._handle, text, name)
    handle = _core.fit(design._handle, observed, rules=[rule], seed=seed,
                       progress=None, **arguments)
    table = handle.table_csv()
    return table[table.find(b"\r\n") + 2:]


def fit_seeds(client: "Client", design: DesignLike, data: DataLike,
              free: Sequence[str], *, seeds: int, rules: Rules = ("PKH", "PKH+"),
              response: str = "identity", bounds: Optional[BoundsSpec] = None,
              starts: int = 8, max_evaluations: int = 2000,
              global_search: bool = False, seed: Optional[int] = None,
              threads: int = 1, gamma: Optional[float] = None,
              beta_e: Optional[float] = None, beta_i: Optional[float] = None,
              startalpha: Optional[float] = None, lambda_: Optional[float] = None,
              subjects: Optional[int] = None,
              progress: Progress = None) -> pd.DataFrame:
    """Each rule fitted at ``seed`` and at ``seeds`` further seeds, every
    fit a task on the cluster behind ``client``: what
    ``pkhsim.fit(..., check_seeds=seeds)`` refits on one machine, spread
    over many.

    Takes :func:`pkhsim.fit`'s arguments (``threads`` is each fit's) and
    returns the fit's table (fit.csv's columns) with a row per rule and
    seed, each rule's seeds in order from ``seed`` (drawn here when not
    given): the rows of ``FitResult.seed_checks``' tables, the same
    values. How much a fitted value owes to the seed is then, say,
    ``table.groupby("model")[free].agg(["mean", "std", "min", "max"])``.
    """
    design = Design.of(design)
    read_data(design, data)  # its faults told here, not by a task
    text, name = data_text(data)
    if seeds < 0:
        raise ValueError(f"seeds={seeds}: 0 or more")
    arguments = fit_arguments(free, response=response, bounds=bounds, starts=starts,
                              max_evaluations=max_evaluations,
                              global_search=global_search, threads=threads,
                              recover=False, check_seeds=0, gamma=gamma,
                              beta_e=beta_e, beta_i=beta_i, startalpha=startalpha,
                              lambda_=lambda_, subjects=subjects)
    first = draw_seed() if seed is None else seed_value(seed)
    fit_id = uuid.uuid4().hex
    futures = [
        client.submit(_fit_table_rows, design, text, name, arguments, rule,
                      _core.seed_after(first, k), key=f"pkhsim-fit-{fit_id}-{rule}-{k}")
        for rule in rule_names(rules) for k in range(seeds + 1)
    ]
    rows = _gathered(client, futures, progress, "fit", "fits")
    header = _core.fit_table_header()
    return csv_frame(header + b"".join(rows), ("model", "at_bound", "weights"))
