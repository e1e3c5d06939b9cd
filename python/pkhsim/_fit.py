"""Fits of the rules' parameters to observed means."""

from __future__ import annotations

import io
import os
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, List, Mapping, Optional, Sequence, Tuple, Union

import numpy as np
import pandas as pd

from . import _core
from ._design import Design, DesignLike
from ._progress import Progress, reporter
from ._run import (Results, Rules, flag, given_parameters, rule_names, seed_value,
                   threads_count, whole_number)
from ._files import write_files
from ._sweep import PARAMETER_NAMES

__all__ = ["DataError", "FitResult", "RuleFit", "fit", "read_data", "csv_frame"]

#: The data a fit takes: a DataFrame in the fit's long form, or the path of
#: such a CSV file.
DataLike = Union[pd.DataFrame, str, "os.PathLike[str]"]
BoundsSpec = Mapping[str, Tuple[Optional[float], Optional[float]]]
RESPONSES = ("identity", "linear", "logistic")


class DataError(ValueError):
    """Observed data that cannot be used, and where.

    ``line`` and ``column`` count from 1 in the data's CSV text (for a
    DataFrame, its header is line 1 and its first row line 2), both 0 for a
    fault of the whole data; ``message`` says what is wrong; ``file`` names
    the data.
    """

    def __init__(self, message: str, line: int, column: int, file: str) -> None:
        self.message = message
        self.line = line
        self.column = column
        self.file = file
        where = f"{file}:{line}:{column}" if line else file
        super().__init__(f"{where}: {message}")


def data_text(data: DataLike) -> Tuple[bytes, str]:
    """The data's CSV text and the name its messages give it. A DataFrame's
    numbers are written with as many digits as read back to them."""
    if isinstance(data, pd.DataFrame):
        return data.to_csv(index=False).encode("utf-8"), "data"
    if isinstance(data, (str, os.PathLike)):
        path = Path(data)
        return path.read_bytes(), str(path)
    raise TypeError("the data is a DataFrame or a CSV file's path, not "
                    f"{type(data).__name__}")


def read_data(design: Design, data: DataLike) -> _core.ObservedData:
    text, name = data_text(data)
    read = _core.read_data(design._handle, text, name)
    if isinstance(read, tuple):
        line, column, message = read
        raise DataError(message, line, column, name)
    return read


def csv_frame(text: bytes, texts: Sequence[str] = ()) -> pd.DataFrame:
    """A CSV text of the core's as a DataFrame: every number as its text
    reads back, an empty cell NaN, the columns ``texts`` as strings."""
    columns = text[:text.find(b"\r\n")].decode().split(",")
    return pd.read_csv(io.BytesIO(text), float_precision="round_trip",
                       keep_default_na=False,
                       na_values={c: ["", "NaN"] for c in columns if c not in texts},
                       dtype={c: str for c in texts})


@dataclass(frozen=True)
class RuleFit:
    """One rule fitted: its parameters (the free ones fitted, single
    precision as the runs took them; the others as given; and the seed), the
    response's ``a`` and ``b``, the weighted sum of squares ``sse``, the
    likelihood's ``sigma``, ``nll``, ``aic`` and ``bic`` over ``n`` values and
    ``k`` free quantities, the ``evaluations`` (simulations) it took, its
    ``searches`` and how many ran out of evaluations, the free parameters
    ``at_bound`` ((name, "lower" or "upper")), and ``predicted``, one value
    per data row."""

    rule: str
    parameters: Dict[str, float]
    response_a: float
    response_b: float
    sse: float
    n: int
    k: int
    sigma: float
    nll: float
    aic: float
    bic: float
    exact: bool
    evaluations: int
    searches: int
    searches_out_of_budget: int
    at_bound: List[Tuple[str, str]]
    weighted: bool
    predicted: np.ndarray = field(repr=False)

    @classmethod
    def of(cls, values: dict) -> "RuleFit":
        values = dict(values)
        values["parameters"] = {
            name: (int(value) if name in ("subjects", "seed") else np.float32(value))
            for name, value in values["parameters"].items()}
        values["at_bound"] = [tuple(b) for b in values["at_bound"]]
        return cls(**values)


class FitResult:
    """What a fit found: per rule a :class:`RuleFit` (``fits``), the
    ``best`` rule by AIC and the ``comparison`` of the two, the ``summary``
    the runner prints, the fit's table (``table()``, fit.csv) and its
    predictions (``predictions()``, fit-predictions.csv); with
    ``check_seeds``, each rule's refits at further seeds
    (``seed_checks``); with ``recover``, the values recovered
    (``recoveries``)."""

    def __init__(self, handle: _core.Fit, design: Design,
                 data_file: Optional[Path] = None) -> None:
        self._handle = handle
        self._design = design
        self._data_file = data_file
        self.fits: Dict[str, RuleFit] = {}
        for values in handle.fits:
            rule_fit = RuleFit.of(values)
            self.fits[rule_fit.rule] = rule_fit

    @property
    def design(self) -> Design:
        return self._design

    @property
    def seed(self) -> int:
        """The seed every evaluation ran at."""
        return int(self._handle.seed)

    @property
    def rules(self) -> Tuple[str, ...]:
        return tuple(self.fits)

    @property
    def best(self) -> Optional[str]:
        """The rule that fits best by AIC (by sse when a fit is exact); None
        for a recovery."""
        return self.rules[self._handle.best] if self.fits else None

    @property
    def comparison(self) -> Optional[str]:
        """Which of two rules fits better, and by how much, as the runner
        says it; None with one rule."""
        return self._handle.comparison_text()

    @property
    def summary(self) -> str:
        """What the runner prints of the fit: the seed, each rule's line,
        the comparison, the checks of seeds or the recoveries."""
        return self._handle.summary_text()

    def table(self) -> pd.DataFrame:
        """The fit's table, fit.csv: a row per rule."""
        return csv_frame(self._handle.table_csv(), ("model", "at_bound", "weights"))

    def predictions(self) -> pd.DataFrame:
        """fit-predictions.csv: the data's rows once per rule, with the
        rule, the prediction and the residual."""
        return csv_frame(self._handle.predictions_csv(), ("experiment", "cue", "rule"))

    @property
    def seed_checks(self) -> Dict[str, dict]:
        """With check_seeds: per rule, its fits at each seed (``fits``, the
        fit's own first; ``table``: fit.csv's rows of them) and each free
        parameter's ``spread`` over them (mean, sd, low, high)."""
        checks = {}
        for check in self._handle.seed_checks:
            checks[check["rule"]] = {
                "first_seed": check["first_seed"], "last_seed": check["last_seed"],
                "fits": [RuleFit.of(f) for f in check["fits"]],
                "table": csv_frame(check["table"], ("model", "at_bound", "weights")),
                "spread": pd.DataFrame(check["spread"]).set_index("parameter")
                if check["spread"] else pd.DataFrame(),
            }
        return checks

    @property
    def recoveries(self) -> Dict[str, dict]:
        """With recover: per rule, the true parameters, the seeds simulated
        and fitted at, and the :class:`RuleFit` recovered."""
        return {r["fitted"]["rule"]: {"truth": r["truth"],
                                      "simulated_at": r["simulated_at"],
                                      "fitted_at": r["fitted_at"],
                                      "fitted": RuleFit.of(r["fitted"])}
                for r in self._handle.recoveries}

    def results(self, threads: Optional[int] = None) -> Results:
        """The run of the best fit, at its parameters and the fit's seed."""
        return Results(self._handle.best_run(threads_count(threads)), self._design)

    def files(self, decimal_separator: str = ".") -> Dict[str, bytes]:
        """The files the runner's fit writes but its pictures: fit.csv,
        fit-predictions.csv and the best rule's results files."""
        files = {"fit.csv": self._handle.table_csv(),
                 "fit-predictions.csv": self._handle.predictions_csv()}
        files.update(self.results().files(decimal_separator=decimal_separator))
        return files

    def write(self, folder: Union[str, "os.PathLike[str]"] = ".",
              decimal_separator: str = ".") -> List[Path]:
        """Writes :meth:`files` into ``folder`` (made when missing)."""
        folder = Path(folder)
        folder.mkdir(exist_ok=True)
        inputs = self._design._inputs()
        if self._data_file is not None:
            inputs[self._data_file] = "the data file"
        return write_files({folder / name: data for name, data in
                            self.files(decimal_separator).items()}, inputs)

    def __repr__(self) -> str:
        return f"<pkhsim.FitResult of {self._design.name}>\n{self.summary}"


def fit_arguments(free: Sequence[str], *, response: str, bounds: Optional[BoundsSpec],
                  starts: int, max_evaluations: int, global_search: bool,
                  recover: bool, check_seeds: int, threads: Optional[int],
                  **parameters: Optional[float]) -> dict:
    """The keyword arguments of the core's fit but the design, the data, the
    rules, the seed and progress, checked."""
    if isinstance(free, str):
        free = [free]
    names = ["lambda" if f == "lambda_" else f for f in free]
    for name in names:
        if name not in PARAMETER_NAMES:
            raise ValueError(f"free has {name!r}, which is none of "
                             f"{', '.join(PARAMETER_NAMES)}")
    given_bounds = {("lambda" if k == "lambda_" else k): v
                    for k, v in (bounds or {}).items()}
    for name in given_bounds:
        if name not in names:
            raise ValueError(f"bounds are given for {name}, which is not free")
    if response not in RESPONSES:
        raise ValueError(f"response {response!r} is none of {', '.join(RESPONSES)}")
    free_list = []
    for name in names:
        lower, upper = given_bounds[name] if name in given_bounds else (None, None)
        free_list.append((name, None if lower is None else float(lower),
                          None if upper is None else float(upper)))
    return dict(given=given_parameters(**parameters), free=free_list,
                response=response, starts=whole_number("starts", starts, 1),
                max_evaluations=whole_number("max_evaluations", max_evaluations, 1),
                global_search=flag("global_search", global_search),
                recover=flag("recover", recover),
                check_seeds=whole_number("check_seeds", check_seeds),
                threads=threads_count(threads))


def fit(design: DesignLike, data: DataLike, free: Sequence[str], *,
        rules: Rules = ("PKH", "PKH+"), response: str = "identity",
        bounds: Optional[BoundsSpec] = None, starts: int = 8,
        max_evaluations: int = 2000, global_search: bool = False,
        seed: Optional[int] = None, recover: bool = False, check_seeds: int = 0,
        threads: Optional[int] = None,
        gamma: Optional[float] = None, beta_e: Optional[float] = None,
        beta_i: Optional[float] = None, startalpha: Optional[float] = None,
        lambda_: Optional[float] = None, subjects: Optional[int] = None,
        progress: Progress = None) -> FitResult:
    """Fits the parameters ``free`` of each of ``rules`` to observed means,
    as ``pkhsim-cli fit`` does, and returns the :class:`FitResult`.

    data
        A DataFrame in the fit's long form (columns experiment, block or
        phase and block_in_phase, cue, value and optionally sem), or the
        path of such a CSV file.
    free
        The parameters to fit, such as ["gamma", "beta_e"] (``lambda`` or
        ``lambda_`` for lambda; not subjects).
    rules
        "PKH", "PKH+" or both (the default), compared by AIC.
    response
        "identity", "linear" (a·v + b) or "logistic", from net strength to
        the value.
    bounds
        Each free parameter's range, {"gamma": (0.0001, 1)}, either end None
        for its default.
    starts, max_evaluations, global_search
        Local searches from ``starts`` starts sharing ``max_evaluations``
        simulations; ``global_search`` a global search first.
    seed
        Every evaluation's seed; None draws one.
    recover
        Fit data simulated from the parameters given instead, to see whether
        the search finds them again.
    check_seeds
        Refit at this many further seeds.
    gamma, beta_e, beta_i, startalpha, lambda_, subjects
        The parameters not freed, and subjects, as :func:`pkhsim.run` takes
        them.
    progress
        A callable given the share of evaluations done, or True for a bar.

    The GIL is released while it runs; Ctrl+C stops it. Raises
    :class:`DataError` for data that cannot be used, with its line and
    column, and ValueError for a request that cannot be carried out.
    """
    design = Design.of(design)
    observed = read_data(design, data)
    arguments = fit_arguments(free, response=response, bounds=bounds, starts=starts,
                              max_evaluations=max_evaluations,
                              global_search=global_search, recover=recover,
                              check_seeds=check_seeds, threads=threads, gamma=gamma,
                              beta_e=beta_e, beta_i=beta_i, startalpha=startalpha,
                              lambda_=lambda_, subjects=subjects)
    callback, close = reporter(progress, 100, "%", "fit")
    try:
        handle = _core.fit(design._handle, observed, rules=rule_names(rules),
                           seed=seed_value(seed), progress=callback, **arguments)
    finally:
        close()
    data_file = (Path(os.path.abspath(data)) if isinstance(data, (str, os.PathLike))
                 else None)
    return FitResult(handle, design, data_file)
