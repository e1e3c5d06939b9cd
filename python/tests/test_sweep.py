"""Sweeps: pkhsim.sweep's table against pkhsim-cli sweep's."""

import io

import numpy as np
import pandas as pd
import pandas.testing
import pytest

import pkhsim
from conftest import design_arguments, design_named

# design, the grid as the runner's options, the same grid as Python values,
# rules, blocks, spread, threads
CASES = [
    ("builtin", {"gamma": "0.01:0.1:4", "beta_e": "log:0.001:0.1:3"},
     {"gamma": "0.01:0.1:4", "beta_e": "log:0.001:0.1:3"}, ("PKH",), "all", False, 0),
    ("blocking", {"gamma": "0.05,0.2", "subjects": "3,8"},
     {"gamma": [0.05, 0.2], "subjects": np.array([3, 8])}, ("PKH", "PKH+"), "last", True, 3),
    ("conditioned_inhibition", {"lambda": "1,2.5", "startalpha": "0.3"},
     {"lambda_": (1, 2.5), "startalpha": 0.3}, ("PKH+",), "all", True, 1),
    ("own", {"beta_i": "log:0.01:0.3:5"}, {"beta_i": "log:0.01:0.3:5"},
     ("PKH+",), "last", False, 2),
    ("own", {}, {}, ("PKH", "PKH+"), "all", False, 0),
]


def read_table(data: bytes, frame: pd.DataFrame) -> pd.DataFrame:
    texts = ("model", "experiment", "cue")
    numbers = [c for c in frame.columns if c not in texts]
    read = pd.read_csv(io.BytesIO(data), float_precision="round_trip",
                       keep_default_na=False,
                       na_values={c: ["", "NaN"] for c in numbers},
                       dtype={**{c: str for c in texts},
                              **{c: frame[c].dtype for c in numbers}})
    for c in texts:
        read[c] = pd.Categorical(read[c], categories=frame[c].cat.categories)
    return read


@pytest.mark.parametrize("design,options,grid,rules,blocks,spread,threads", CASES)
def test_a_sweep_is_the_runners(runner, own_design_file, tmp_path, design, options,
                                grid, rules, blocks, spread, threads):
    args = ["sweep", *design_arguments(design, own_design_file), "--model",
            ",".join(rules), "--seed", "11", "--blocks", blocks, "--out", "table.csv"]
    for name, value in options.items():
        args += [f"--{name}", value]
    if spread:
        args.append("--spread")
    expected = runner(*args)["table.csv"]
    out = tmp_path / "table.csv"
    frame = pkhsim.sweep(design_named(design, own_design_file), grid, rule=rules,
                         blocks=blocks, seed=11, threads=threads, spread=spread,
                         out=out)
    assert out.read_bytes() == expected
    pandas.testing.assert_frame_equal(frame, read_table(expected, frame),
                                      check_exact=True)
    assert frame.seed.eq(11).all()
    assert list(frame.model.cat.categories) == ["PKH", "PKH+"]
    assert list(frame.experiment.cat.categories) == design_named(
        design, own_design_file).labels


def test_a_sweeps_types_are_fixed_whatever_its_values():
    frame = pkhsim.sweep("blocking", {"gamma": 1, "lambda": 2}, seed=3)
    assert frame.gamma.dtype == frame["lambda"].dtype == np.float64
    assert frame.subjects.dtype == frame.point.dtype == np.int64


def test_a_grid_takes_the_designs_values_for_the_parameters_not_given():
    grid = pkhsim.Grid("blocking", {"beta_e": [0.2, 0.3]}, rule=("PKH", "PKH+"))
    assert grid.points == 4
    assert grid.values("gamma") == [np.float32(0.1)]
    assert grid.values("beta_e") == [np.float32(0.2), np.float32(0.3)]
    assert grid.values("subjects") == [20]
