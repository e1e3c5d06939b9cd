"""Runs: the files, tables and curves of pkhsim.run against the runner's."""

import io
import os
from pathlib import Path
import stat

import numpy as np
import pandas as pd
import pandas.testing
import pytest

import pkhsim
from conftest import design_arguments, design_named

# design, rules, seed, threads, parameters (as the runner's options and as
# keywords), spread
CASES = [
    ("builtin", ("PKH",), 4242, 1, {}, False),
    ("builtin", ("PKH", "PKH+"), 17, 0, {"beta_e": "0.05", "subjects": "7"}, True),
    ("blocking", ("PKH+",), 7, 3, {}, False),
    ("blocking", ("PKH+", "PKH"), 99999, 4, {"gamma": "0.0031622776", "lambda": "2.5"}, True),
    ("conditioned_inhibition", ("PKH+",), 1, 2, {"startalpha": "0.3", "beta_i": "0.2"}, True),
    ("partial_reinforcement", ("PKH",), 512, 0, {"subjects": "1"}, True),
    ("own", ("PKH+",), 31, 1, {}, True),
    ("own", ("PKH", "PKH+"), 31, 5, {"gamma": "0.2", "subjects": "30"}, False),
]


def keywords(options):
    return {("lambda_" if k == "lambda" else k): float(v) for k, v in options.items()}


def runner_arguments(design, rules, seed, threads, options, spread, own_file):
    args = [*design_arguments(design, own_file), "--model", ",".join(rules),
            "--seed", str(seed), "--tidy"]
    if threads:
        args += ["--threads", str(threads)]
    for name, value in options.items():
        args += [f"--{name}", value]
    if spread:
        args.append("--spread")
    return args


def read_tidy_csv(data: bytes, frame: pd.DataFrame) -> pd.DataFrame:
    """The runner's tidy CSV read by pandas, each column as the frame types
    it, every number as its text reads back, an empty cell NaN."""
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


@pytest.mark.parametrize("design,rules,seed,threads,options,spread", CASES)
def test_results_are_the_runners(runner, own_design_file, design, rules, seed,
                                 threads, options, spread):
    expected = runner(*runner_arguments(design, rules, seed, threads, options,
                                        spread, own_design_file))
    results = pkhsim.run(design_named(design, own_design_file), rules, seed=seed,
                         threads=threads, spread=spread, **keywords(options))
    assert results.seed == seed and results.rules == rules
    files = results.files(tidy=True)
    assert sorted(files) == sorted(expected)
    for name in expected:
        assert files[name] == expected[name], name

    frame = results.tidy()
    # Both rules' CSVs as one: the second's header dropped.
    parts = [expected[f"{rule} {results.design.name}.csv"] for rule in rules]
    csv = parts[0] + b"".join(p[p.index(b"\r\n") + 2:] for p in parts[1:])
    reference = read_tidy_csv(csv, frame)
    assert list(frame.columns) == list(reference.columns)
    pandas.testing.assert_frame_equal(frame, reference, check_exact=True)

    # The curves are the tidy table's numbers, block by block.
    for rule in rules:
        for group, label in zip(results.groups, results.labels):
            curves = results.curves(group, rule)
            rows = frame[(frame.model == rule) & (frame.experiment == label)]
            by_cue = {c: rows[rows.cue == c] for c in curves.cues + curves.compounds}
            for i, cue in enumerate(curves.cues):
                np.testing.assert_array_equal(curves.v_net[:, i], by_cue[cue].v_net)
                np.testing.assert_array_equal(curves.alpha[:, i], by_cue[cue].alpha)
                if spread and results.parameters["subjects"] >= 2:
                    np.testing.assert_array_equal(curves.v_net_sd[:, i],
                                                  by_cue[cue].v_net_sd)
            for k, compound in enumerate(curves.compounds):
                np.testing.assert_array_equal(curves.compound[:, k],
                                              by_cue[compound].v_net)
            assert (curves.v_net_sd is not None) == spread
            assert sum(curves.phase_blocks) == curves.blocks


def test_the_tidy_tables_types_and_categories():
    design = pkhsim.Design.shipped("blocking")
    frame = pkhsim.run(design, ("PKH+", "PKH"), seed=3, spread=True).tidy()
    assert dict(frame.dtypes.astype(str)) == {
        "model": "category", "experiment": "category", "phase": "int64",
        "block": "int64", "cue": "category", "v_net": "float64",
        "alpha": "float64", "v_net_sd": "float64", "alpha_sd": "float64",
        "n": "int64", "block_in_phase": "int64", "gamma": "float64",
        "beta_e": "float64", "beta_i": "float64", "startalpha": "float64",
        "lambda": "float64", "subjects": "int64", "seed": "int64"}
    assert list(frame.model.cat.categories) == ["PKH", "PKH+"]
    assert list(frame.experiment.cat.categories) == ["Blocking", "Control"]
    assert list(frame.cue.cat.categories) == ["A", "B", "X", "AX"]
    # The rules' rows in the order run; compounds have no alpha.
    assert list(pd.unique(frame.model)) == ["PKH+", "PKH"]
    assert frame[frame.cue == "AX"].alpha.isna().all()
    assert frame.gamma.iloc[0] == 0.1  # the design's value, as its text reads


def test_the_built_in_design_labels_its_experiments_by_number():
    results = pkhsim.run(pkhsim.Design.builtin(), "PKH", subjects=2, seed=5)
    assert results.groups == ("expt1", "expt2", "expt3", "expt4")
    assert results.labels == ("1", "2", "3", "4")
    frame = results.tidy()
    assert list(frame.experiment.cat.categories) == ["1", "2", "3", "4"]
    assert results.curves("3").group == results.curves("expt3").group == "expt3"


def test_a_seed_drawn_is_told_and_reproduces_the_run():
    first = pkhsim.run("extinction_reacquisition", subjects=3)
    again = pkhsim.run("extinction_reacquisition", subjects=3, seed=first.seed)
    assert 1 <= first.seed <= 99999
    assert first.files(tidy=True) == again.files(tidy=True)


@pytest.mark.parametrize("spread", [False, True])
def test_no_subjects_gives_groups_without_rows(runner, spread):
    expected = runner("--design", "blocking", "--subjects", "0", "--seed", "2",
                      "--tidy", *(["--spread"] if spread else []))
    results = pkhsim.run("blocking", "PKH", subjects=0, seed=2, spread=spread)
    assert results.files(tidy=True) == expected
    assert len(results.tidy()) == 0


def test_write_puts_the_files_in_a_folder(tmp_path):
    results = pkhsim.run("overshadowing", ("PKH", "PKH+"), seed=8, subjects=4)
    paths = results.write(tmp_path / "out", tidy=True)
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == sorted(
        p.name for p in paths)
    assert {p.name: p.read_bytes() for p in paths} == results.files(tidy=True)
    # Made as the runner makes its files: their mode from the umask.
    umask = os.umask(0)
    os.umask(umask)
    assert {stat.S_IMODE(p.stat().st_mode) for p in paths} == {0o666 & ~umask}


def test_no_file_written_lands_on_the_design_read(tmp_path, monkeypatch):
    design_text = (Path(__file__).parents[2] / "designs" / "blocking.design").read_bytes()
    design = tmp_path / "PKH+ Blocking Control.txt"
    design.write_bytes(design_text)
    monkeypatch.chdir(tmp_path)
    results = pkhsim.run(pkhsim.Design.from_file(design.name), subjects=2, seed=7)
    (tmp_path / "elsewhere").mkdir()
    monkeypatch.chdir(tmp_path / "elsewhere")  # the design's path was relative
    with pytest.raises(pkhsim.FileWriteError, match="the design file"):
        results.write("..")
    with pytest.raises(pkhsim.FileWriteError, match="the design file"):
        pkhsim.sweep(results.design, {"gamma": [0.1]}, seed=7, out=design)
    assert design.read_bytes() == design_text
    assert sorted(p.name for p in tmp_path.iterdir()) == [design.name, "elsewhere"]


def test_plot_draws_each_groups_curves_a_second_rule_dashed():
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    results = pkhsim.run("blocking", ("PKH", "PKH+"), subjects=5, seed=7)
    figure = results.plot()
    grid = np.array(figure.axes).reshape(3, len(results.groups))
    colours = {}
    for column, group in enumerate(results.groups):
        assert grid[0][column].get_title() == group
        for r, rule in enumerate(results.rules):
            curves = results.curves(group, rule)
            panels = [(curves.cues, curves.v_net), (curves.cues, curves.alpha),
                      (curves.compounds, curves.compound)]
            for row, (names, values) in enumerate(panels):
                lines = {line.get_label(): line for line in grid[row][column].get_lines()}
                for i, name in enumerate(names):
                    line = lines[f"{name} {rule}"]
                    assert np.array_equal(line.get_ydata(), values[:, i])
                    assert line.get_linestyle() == ("-" if r == 0 else "--")
                    # A cue keeps its colour across panels and groups.
                    assert colours.setdefault(name, line.get_color()) == line.get_color()
    plt.close(figure)

    figure = results.plot(groups=["Control"], panels=["v_net"])
    assert len(figure.axes) == 1 and figure.axes[0].get_title() == "Control"
    plt.close(figure)
    with pytest.raises(ValueError, match="no panel 'v'"):
        results.plot(panels=["v"])
