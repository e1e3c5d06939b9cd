"""pkhsim: associative learning under the PKH and PKH+ rules.

Run a design and look at its curves::

    import pkhsim
    results = pkhsim.run(pkhsim.Design.shipped("blocking"), seed=7)
    results.tidy()          # the tidy table as a pandas DataFrame
    results.curves("Control").v_net   # blocks x cues
    results.write("out")    # the runner's files, byte for byte

``pkhsim.designs()`` lists the shipped designs, ``pkhsim.sweep`` runs a grid
of parameters into one table, and ``pkhsim.dask.sweep`` does the same over a
Dask cluster. Every result equals pkhsim-cli's for the same design, rule,
parameters and seed.
"""

from __future__ import annotations

import importlib
import sys
from typing import Any

try:
    import numpy  # noqa: F401
    import pandas  # noqa: F401
except ImportError as error:
    # Most often another Python (pyenv's, conda's) that finds the package
    # installed for Debian's python3 in the same user site-packages.
    raise ImportError(
        f"pkhsim needs numpy and pandas, which {sys.executable} cannot import "
        f"({error}); run pkhsim with the python3 it was built for (Debian's "
        "/usr/bin/python3 after ./dev.sh python), or install a wheel built for "
        "this one") from error

from ._design import Design, DesignError, designs
from ._run import RULES, Curves, Results, run
from ._sweep import Grid, sweep
from ._fit import DataError, FitResult, RuleFit, fit
from ._core import FileWriteError

__all__ = ["Curves", "DataError", "Design", "DesignError", "FileWriteError",
           "FitResult", "Grid", "PARAMETERS", "RULES", "Results", "RuleFit",
           "designs", "fit", "run", "sweep"]

from . import _core

__version__: str = _core.VERSION

#: The six parameters: each one's name, default, description and effect.
PARAMETERS = tuple(dict(p) for p in _core.PARAMETERS)


def __getattr__(name: str) -> Any:
    # pkhsim.dask is imported when first used: Dask takes a while to load.
    if name == "dask":
        return importlib.import_module(".dask", __name__)
    raise AttributeError(f"module 'pkhsim' has no attribute {name!r}")
