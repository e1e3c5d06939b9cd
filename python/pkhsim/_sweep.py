"""Parameter sweeps: every combination of a grid's values, one tidy table."""

from __future__ import annotations

import io
import os
import random
from pathlib import Path
from typing import Dict, Iterable, List, Mapping, Optional, Union

import numpy as np
import pandas as pd

from . import _core
from ._design import Design, DesignLike
from ._files import write_files
from ._progress import Progress, reporter
from ._run import RULES, Rules, flag, rule_names, seed_value, threads_count

__all__ = ["Grid", "sweep", "table_frame", "draw_seed"]

#: What a grid's axis may be: the runner's text of an axis ("0.01,0.05",
#: "0.01:0.2:20", "log:0.001:0.1:9"), a number, or numbers.
AxisValues = Union[str, float, Iterable[float], np.ndarray]
GridSpec = Mapping[str, AxisValues]
Blocks = str

PARAMETER_NAMES = tuple(p["name"] for p in _core.PARAMETERS)
# The types of the table's columns: those of the tidy table (the five
# rates and lambda are numbers as entered, so never whole-number columns).
_TEXT_COLUMNS = ("model", "experiment", "cue")
_WHOLE_COLUMNS = ("point", "seed", "phase", "block", "n", "block_in_phase") + tuple(
    p["name"] for p in _core.PARAMETERS if p["whole"])


def axis_text(name: str, values: AxisValues) -> str:
    """An axis as the runner's option writes it: numbers by their shortest
    text, which reads back to the same number."""
    if isinstance(values, str):
        return values
    items = np.atleast_1d(np.asarray(values))
    if items.ndim != 1 or items.size == 0:
        raise ValueError(f"grid[{name!r}] is a text, a number or a flat "
                         "sequence of numbers, not empty")
    if not np.issubdtype(items.dtype, np.number) or np.issubdtype(items.dtype, np.bool_):
        raise TypeError(f"grid[{name!r}] holds {items.dtype}, not numbers")
    return ",".join(repr(float(v)) for v in items.tolist())


class Grid:
    """The points of a sweep: every combination of ``rules`` and the values
    of each parameter, the model varying slowest, then gamma, beta_e,
    beta_i, startalpha, lambda, and subjects fastest.

    ``axes`` maps a parameter's name (``lambda`` or ``lambda_``) to its
    values: the runner's text of an axis ("0.01,0.05", "0.01:0.2:20",
    "log:0.001:0.1:9"), a number, or a sequence of numbers. A parameter not
    given takes the design's value (its ``parameters:`` line), else its
    default.
    """

    def __init__(self, design: DesignLike, axes: Optional[GridSpec] = None,
                 rule: Rules = "PKH+") -> None:
        self.design = Design.of(design)
        texts: Dict[str, str] = {}
        for key, values in (axes or {}).items():
            name = "lambda" if key == "lambda_" else key
            if name not in PARAMETER_NAMES:
                raise ValueError(f"the grid has {key!r}, which is none of "
                                 f"{', '.join(PARAMETER_NAMES)}")
            if name in texts:
                raise ValueError(f"the grid gives {name} twice")
            texts[name] = axis_text(key, values)
        self._handle = _core.make_grid(rule_names(rule), texts, self.design._handle)

    @property
    def points(self) -> int:
        """The number of points."""
        return int(self._handle.points)

    @property
    def rules(self) -> List[str]:
        return list(self._handle.rules)

    def values(self, name: str) -> List[float]:
        """The values of one parameter's axis, as the runs take them."""
        return list(self._handle.values("lambda" if name == "lambda_" else name))

    def __repr__(self) -> str:
        axes = ", ".join(f"{n} ×{len(self.values(n))}" for n in PARAMETER_NAMES)
        return (f"<pkhsim.Grid of {self.design.name}: {self.points} points; "
                f"{' and '.join(self.rules)}; {axes}>")


def draw_seed() -> int:
    """A seed drawn at random, for a sweep given none."""
    return random.SystemRandom().randint(_core.MIN_SEED, _core.MAX_SEED)


def blocks_flag(blocks: Blocks) -> bool:
    if blocks not in ("all", "last"):
        raise ValueError(f"blocks={blocks!r}: \"all\" or \"last\" (each phase's last)")
    return blocks == "last"


def table_frame(text: bytes, design: Design) -> pd.DataFrame:
    """A sweep's table (its header and rows) as a DataFrame: every number as
    its text reads back, an empty cell NaN; model, experiment and cue
    categorical in the design's order."""
    columns = text[:text.find(b"\r\n")].decode().split(",")
    types = {c: (str if c in _TEXT_COLUMNS else
                 np.int64 if c in _WHOLE_COLUMNS else np.float64) for c in columns}
    frame = pd.read_csv(io.BytesIO(text), float_precision="round_trip",
                        keep_default_na=False,
                        na_values={c: ["", "NaN"] for c, t in types.items()
                                   if t is np.float64},
                        dtype=types)
    labels = design.labels
    cues = pd.unique(frame["cue"])
    in_design = [c for c in design.cues if c in set(cues)]
    rest = [c for c in cues if c not in set(in_design)]
    frame["model"] = pd.Categorical(frame["model"], categories=list(RULES))
    frame["experiment"] = pd.Categorical(frame["experiment"], categories=labels)
    frame["cue"] = pd.Categorical(frame["cue"], categories=in_design + rest)
    return frame


def sweep(design: DesignLike, grid: Optional[GridSpec] = None, *,
          rule: Rules = "PKH+", blocks: Blocks = "last", seed: Optional[int] = None,
          threads: Optional[int] = None, spread: bool = False,
          out: Union[str, "os.PathLike[str]", None] = None,
          progress: Progress = None) -> pd.DataFrame:
    """Runs ``design`` at every point of ``grid`` and returns the sweep's
    table, the one ``pkhsim-cli sweep`` writes, as a DataFrame.

    design
        A :class:`Design`, a shipped design's name or a design file's path.
    grid
        Each swept parameter's values, by name ("gamma", ..., "lambda" or
        ``lambda_``, "subjects"): the runner's text of an axis
        ("0.01:0.1:10", "log:0.001:0.1:5", "0.01,0.05"), a number or a
        sequence of numbers. The others take the design's values, else
        their defaults.
    rule
        "PKH", "PKH+" or both, the slowest varying of the grid.
    blocks
        "last": each phase's last block only; "all": every block.
    seed
        The seed of every point; None draws one (the table's seed column
        tells it).
    threads
        Threads in all; None or 0 for every hardware thread.
    spread
        Also v_net_sd, alpha_sd and n in each row.
    out
        When given, the table is also written there, the runner's bytes.
    progress
        A callable given the share of points done, or True for a tqdm bar.

    The GIL is released while the sweep runs; Ctrl+C stops it with
    KeyboardInterrupt and writes nothing.
    """
    design = Design.of(design)
    points = Grid(design, grid, rule)
    seed = draw_seed() if seed is None else seed_value(seed)
    last_blocks = blocks_flag(blocks)
    callback, close = reporter(progress, points.points, "point", "sweep")
    try:
        rows = _core.sweep_rows(design._handle, points._handle, seed, 1,
                                points.points, last_blocks, flag("spread", spread),
                                threads_count(threads), callback)
    finally:
        close()
    text = _core.sweep_header(bool(spread)) + rows
    if out is not None:
        write_files({Path(out): text}, design._inputs())
    return table_frame(text, design)
