"""Runs of a design, and their results as arrays, tables and files."""

from __future__ import annotations

import os
from dataclasses import dataclass
from pathlib import Path
from typing import Dict, List, Optional, Sequence, Tuple, Union

import numpy as np
import pandas as pd

from . import _core
from ._design import Design, DesignLike
from ._files import write_files
from ._progress import Progress, reporter

__all__ = ["Curves", "Results", "run", "RULES"]

#: The two rules, in the order of the tables' model categories.
RULES: Tuple[str, str] = ("PKH", "PKH+")

Rules = Union[str, Sequence[str]]


def rule_names(rule: Rules) -> List[str]:
    """``rule`` as a list of rule names, checked."""
    names = [rule] if isinstance(rule, str) else list(rule)
    if not names:
        raise ValueError("no rule given: PKH, PKH+ or both")
    for name in names:
        if name not in RULES:
            raise ValueError(f"rule {name!r} is neither PKH nor PKH+")
    if len(set(names)) != len(names):
        raise ValueError(f"a rule is given twice in {names}")
    return names


def given_parameters(**values: Optional[float]) -> Dict[str, float]:
    """The parameters given (not None), by the parameter table's names
    (``lambda_`` is lambda)."""
    given: Dict[str, float] = {}
    for key, value in values.items():
        if value is None:
            continue
        name = "lambda" if key == "lambda_" else key
        if isinstance(value, (bool, np.bool_)) or not isinstance(
                value, (int, float, np.integer, np.floating)):
            raise TypeError(f"{key} is a number, not {type(value).__name__}")
        given[name] = float(value)
    return given


def whole_number(name: str, value: int, lowest: int = 0) -> int:
    """``value`` as the core's whole number (32 bits), checked: an int, not
    a bool, a float or a string, from ``lowest`` to 2**31 - 1."""
    if not isinstance(value, (int, np.integer)) or isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} is a whole number, not {type(value).__name__}")
    if value < lowest:
        raise ValueError(f"{name}={value} is below {lowest}")
    if value > 2**31 - 1:
        raise ValueError(f"{name}={value} is beyond the whole-number range")
    return int(value)


def flag(name: str, value: bool) -> bool:
    """``value`` as a yes or no: True or False only (a string "False" is
    not taken for True)."""
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} is True or False, not {type(value).__name__}")
    return bool(value)


def decimal_separator_of(separator: str) -> str:
    """The results files' decimal separator: "." or ",", as the program
    writes them; anything else would make numbers that do not read back."""
    if separator not in (".", ","):
        raise ValueError(f"decimal_separator is '.' or ',', not {separator!r}")
    return separator


def threads_count(threads: Optional[int]) -> int:
    """The core's count of threads: 0 (every hardware thread) for None."""
    if threads is None:
        return 0
    if not isinstance(threads, (int, np.integer)) or isinstance(threads, bool):
        raise TypeError(f"threads is a whole number, not {type(threads).__name__}")
    if threads < 0:
        raise ValueError(f"threads={threads} is below 0 (None or 0: every hardware thread)")
    if threads > 2**31 - 1:
        raise ValueError(f"threads={threads} is beyond the whole-number range")
    return int(threads)


def seed_value(seed: Optional[int]) -> Optional[int]:
    if seed is None:
        return None
    if not isinstance(seed, (int, np.integer)) or isinstance(seed, bool):
        raise TypeError(f"seed is a whole number, not {type(seed).__name__}")
    if not _core.MIN_SEED <= seed <= _core.MAX_SEED:
        raise ValueError(f"seed {seed} is outside {_core.MIN_SEED} to {_core.MAX_SEED}")
    return int(seed)


@dataclass(frozen=True)
class Curves:
    """One group's curves under one rule: a row per block.

    ``v_net`` and ``alpha`` are blocks × cues (in ``cues``' order),
    ``compound`` blocks × compounds (in ``compounds``' order), each cue's mean
    net strength, associability and each compound's summed net strength
    after every block. With the spread, ``v_net_sd``, ``alpha_sd`` and
    ``compound_sd`` are their standard deviations across the subjects;
    None without. ``phase_blocks`` holds the blocks of each phase.
    """

    group: str
    label: str
    rule: str
    cues: List[str]
    compounds: List[str]
    phase_blocks: List[int]
    v_net: np.ndarray
    alpha: np.ndarray
    compound: np.ndarray
    v_net_sd: Optional[np.ndarray] = None
    alpha_sd: Optional[np.ndarray] = None
    compound_sd: Optional[np.ndarray] = None

    @property
    def blocks(self) -> int:
        """The number of blocks: the rows of every array."""
        return int(self.v_net.shape[0])


class Results:
    """The results of a run: every group of a design under one rule or both,
    from one seed.

    ``tidy()`` is the run's tidy table as a DataFrame, ``curves(group)`` a
    group's curves as arrays, ``write(folder)`` writes the files the runner
    writes, and ``plot()`` draws the curves.
    """

    def __init__(self, handle: _core.Run, design: Design) -> None:
        # Made by pkhsim.run.
        self._handle = handle
        self._design = design

    @property
    def design(self) -> Design:
        """The design that was run."""
        return self._design

    @property
    def rules(self) -> Tuple[str, ...]:
        """The rules run, in the order given."""
        return tuple(self._handle.rules)

    @property
    def seed(self) -> int:
        """The seed of the run: the one given, or the one drawn. The same
        design, rules, parameters and seed give the same results."""
        return int(self._handle.seed)

    @property
    def spread(self) -> bool:
        """Whether the results carry the spread across subjects."""
        return bool(self._handle.spread)

    @property
    def groups(self) -> Tuple[str, ...]:
        """The groups' names, in the design's order."""
        return tuple(self._handle.groups)

    @property
    def labels(self) -> Tuple[str, ...]:
        """The groups as the experiment column names them."""
        return tuple(self._handle.labels)

    @property
    def parameters(self) -> Dict[str, float]:
        """The parameters of the run, as its files' headers give them."""
        parameters = self._handle.parameters
        return {} if parameters is None else dict(parameters)

    def _rule_index(self, rule: Optional[str]) -> int:
        if rule is None:
            if len(self.rules) != 1:
                raise ValueError(f"the results hold {' and '.join(self.rules)}: "
                                 "give rule=")
            return 0
        if rule not in self.rules:
            raise ValueError(f"the results hold no rule {rule!r} (they hold "
                             f"{', '.join(self.rules)})")
        return self.rules.index(rule)

    def _group_index(self, group: Union[str, int]) -> int:
        if isinstance(group, (int, np.integer)) and not isinstance(group, bool):
            if not 0 <= group < len(self.groups):
                raise IndexError(f"group {group} is not from 0 to {len(self.groups) - 1}")
            return int(group)
        for names in (self.groups, self.labels):
            if group in names:
                return names.index(group)
        raise KeyError(f"no group {group!r} (the groups are "
                       f"{', '.join(self.groups)})")

    def tidy(self, rule: Optional[str] = None) -> pd.DataFrame:
        """The run as the tidy CSV holds it, one row per group, block and cue
        or reported compound: the same columns, in the same order, with the
        same values (an empty cell is NaN).

        model, experiment and cue are categorical, their categories in the
        design's order (model: PKH, PKH+; experiment: the groups' labels;
        cue: the cues, then the compounds). Whole numbers are int64, the rest
        float64. Both rules' rows, one rule's after the other's, unless
        ``rule`` names one.
        """
        indices = (list(range(len(self.rules))) if rule is None
                   else [self._rule_index(rule)])
        table = self._handle.tidy_columns(indices)
        categories = table["categories"]
        data = {}
        for name, values in table["columns"].items():
            if name in categories:
                data[name] = pd.Categorical.from_codes(
                    values, categories=categories[name])
            else:
                data[name] = values
        return pd.DataFrame(data, copy=False)

    def curves(self, group: Union[str, int], rule: Optional[str] = None) -> Curves:
        """The curves of ``group`` (its name, its label, or its place from
        0) under ``rule`` (needed when the run has both)."""
        r = self._rule_index(rule)
        g = self._group_index(group)
        arrays = self._handle.curves(r, g)
        return Curves(group=self.groups[g], label=self.labels[g], rule=self.rules[r],
                      cues=list(arrays["cues"]), compounds=list(arrays["compounds"]),
                      phase_blocks=list(arrays["phase_blocks"]),
                      v_net=arrays["v_net"], alpha=arrays["alpha"],
                      compound=arrays["compound"],
                      v_net_sd=arrays.get("v_net_sd"),
                      alpha_sd=arrays.get("alpha_sd"),
                      compound_sd=arrays.get("compound_sd"))

    def files(self, tidy: bool = False,
              decimal_separator: str = ".") -> Dict[str, bytes]:
        """The files the runner writes for this run, each name with its
        bytes: a results file per rule and group ("PKH+ Blocking
        Control.txt"), and with ``tidy`` each rule's tidy CSV ("PKH+
        Blocking.csv"), with the spread's columns when the run has them.
        ``decimal_separator`` is the results files' (the runner takes its
        locale's)."""
        files: Dict[str, bytes] = {}
        for r in range(len(self.rules)):
            for g in range(len(self.groups)):
                files[self._handle.results_file_name(r, g)] = (
                    self._handle.results_file_text(
                        r, g, decimal_separator_of(decimal_separator)))
            if tidy:
                files[self._handle.tidy_csv_name(r)] = self._handle.tidy_csv_text(r)
        return files

    def write(self, folder: Union[str, "os.PathLike[str]"] = ".", tidy: bool = False,
              decimal_separator: str = ".") -> List[Path]:
        """Writes :meth:`files` into ``folder`` (made when missing, its parent
        must exist), the runner's bytes, and returns their paths. All the
        files or none: each is written beside its place and then put there."""
        folder = Path(folder)
        folder.mkdir(exist_ok=True)
        return write_files({folder / name: data for name, data in
                            self.files(tidy, decimal_separator).items()},
                           self._design._inputs())

    def plot(self, groups: Optional[Sequence[Union[str, int]]] = None,
             panels: Sequence[str] = ("v_net", "alpha", "compounds"),
             figsize: Optional[Tuple[float, float]] = None):
        """Draws the curves with matplotlib and returns the figure: a column
        per group (``groups``: all unless given), a row per panel (v_net,
        alpha, compounds), each cue in one colour throughout, a second rule
        dashed, phases parted by a dotted line."""
        import matplotlib.pyplot as plt

        chosen = [self._group_index(g) for g in
                  (range(len(self.groups)) if groups is None else groups)]
        for panel in panels:
            if panel not in ("v_net", "alpha", "compounds"):
                raise ValueError(f"no panel {panel!r}: v_net, alpha or compounds")
        figure, axes = plt.subplots(
            len(panels), len(chosen), squeeze=False, sharex="col",
            figsize=figsize or (4 * len(chosen) + 1, 2.6 * len(panels) + 0.6))
        names = list(self._design.cues)
        colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]

        def colour(name: str) -> str:
            if name not in names:
                names.append(name)
            return colours[names.index(name) % len(colours)]

        for column, g in enumerate(chosen):
            for r, rule in enumerate(self.rules):
                curves = self.curves(g, rule)
                blocks = np.arange(1, curves.blocks + 1)
                style = "-" if r == 0 else "--"
                for row, panel in enumerate(panels):
                    ax = axes[row][column]
                    series = ([(c, curves.v_net[:, i]) for i, c in enumerate(curves.cues)]
                              if panel == "v_net" else
                              [(c, curves.alpha[:, i]) for i, c in enumerate(curves.cues)]
                              if panel == "alpha" else
                              [(c, curves.compound[:, i])
                               for i, c in enumerate(curves.compounds)])
                    for name, values in series:
                        label = name if len(self.rules) == 1 else f"{name} {rule}"
                        ax.plot(blocks, values, style, color=colour(name), label=label)
                    if r == 0:
                        edge = 0
                        for blocks_in_phase in curves.phase_blocks[:-1]:
                            edge += blocks_in_phase
                            ax.axvline(edge + 0.5, color="0.6", linestyle=":",
                                       linewidth=0.8)
            axes[0][column].set_title(self.groups[g])
            axes[-1][column].set_xlabel("block")
        for row, panel in enumerate(panels):
            axes[row][0].set_ylabel(panel)
            for ax in axes[row]:
                entries = len(ax.get_legend_handles_labels()[0])
                if entries:
                    # A light frame keeps the names legible over the curves
                    # where no corner is free of them.
                    ax.legend(fontsize="small", ncol=2 if entries > 6 else 1,
                              framealpha=0.8, edgecolor="none")
        figure.suptitle(f"{self._design.name}, {' and '.join(self.rules)}, seed {self.seed}")
        figure.tight_layout()
        return figure

    def __repr__(self) -> str:
        blocks = self._handle.blocks
        groups = ", ".join(f"{g} ({b} blocks)" for g, b in zip(self.groups, blocks))
        subjects = self.parameters.get("subjects")
        return (f"<pkhsim.Results {self._design.name}, {' and '.join(self.rules)}, "
                f"seed {self.seed}, {subjects} subjects"
                f"{', with spread' if self.spread else ''}: {groups}>")


def run(design: DesignLike, rule: Rules = "PKH+", *,
        gamma: Optional[float] = None, beta_e: Optional[float] = None,
        beta_i: Optional[float] = None, startalpha: Optional[float] = None,
        lambda_: Optional[float] = None, subjects: Optional[int] = None,
        seed: Optional[int] = None, threads: Optional[int] = None,
        spread: bool = False, progress: Progress = None) -> Results:
    """Runs every group of ``design`` under ``rule`` and returns the Results.

    design
        A :class:`Design`, or a shipped design's name, or a design file's path.
    rule
        "PKH", "PKH+", or both as ("PKH", "PKH+"): each rule's results from
        the one seed, as a run of that rule alone gives them.
    gamma, beta_e, beta_i, startalpha, lambda_, subjects
        The parameters, named as the parameter table names them (``lambda_``
        is lambda). Each not given takes the value the design's
        ``parameters:`` line gives, or else its default (0.01, 0.01, 0.01,
        0.5, 1 and 20). Each is taken as the runner's option takes it: in
        single precision, lambda and subjects then rounded to whole numbers,
        ties to even.
    seed
        1 to 99999: the run's results again, to the bit. None draws one;
        ``Results.seed`` tells it.
    threads
        Threads to simulate with; None or 0 for every hardware thread. The
        results are the same for any number.
    spread
        Also the standard deviations across subjects.
    progress
        A callable given the share done (0 to 1) now and then, or True for a
        tqdm bar.

    The GIL is released while the run goes on; Ctrl+C stops it, raising
    KeyboardInterrupt, and gives no results. Raises ValueError for a
    parameter, seed or rule that cannot be used.
    """
    design = Design.of(design)
    rules = rule_names(rule)
    given = given_parameters(gamma=gamma, beta_e=beta_e, beta_i=beta_i,
                             startalpha=startalpha, lambda_=lambda_,
                             subjects=subjects)
    callback, close = reporter(progress, 100, "%", "run")
    try:
        handle = _core.run(design._handle, given, rules, seed_value(seed),
                           threads_count(threads), flag("spread", spread), callback)
    finally:
        close()
    return Results(handle, design)
