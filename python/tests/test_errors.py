"""What a user can get wrong, each told with what and where."""

import subprocess
import sys

import pytest

import pkhsim


@pytest.mark.parametrize("text,line,column,message", [
    ("design: X\nG: 10A+ | 5Q\n", 2, 13, "no '+' or '-'"),
    ("cues: A B\nG: 10AX+\n", 2, 7, "cue X is not listed"),
    ("G: 10A+\nG: 5B-\n", 2, 1, "G"),
    ("design: Kestrovane\nG: 10A+\n", 1, 9, "Kestrovane"),
    ("G: 10light+\n", 1, 6, "light"),
])
def test_a_design_error_tells_line_and_column(tmp_path, text, line, column, message):
    with pytest.raises(pkhsim.DesignError) as raised:
        pkhsim.Design.from_text(text)
    error = raised.value
    assert (error.line, error.column, error.file) == (line, column, None)
    assert message in error.message
    assert str(error) == f"line {line}, column {column}: {error.message}"

    path = tmp_path / "bad.design"
    path.write_text(text)
    with pytest.raises(pkhsim.DesignError) as raised:
        pkhsim.Design.from_file(path)
    assert str(raised.value) == f"{path}:{line}:{column}: {error.message}"
    assert isinstance(raised.value, ValueError)


@pytest.mark.parametrize("call,error,message", [
    (lambda: pkhsim.run("blocking", gamma=1e40), ValueError,
     "gamma=1e+40 is beyond single precision"),
    (lambda: pkhsim.run("blocking", subjects=float("nan")), ValueError,
     "subjects=nan is not a number"),
    (lambda: pkhsim.run("blocking", lambda_=3e9), OverflowError, "lambda"),
    (lambda: pkhsim.run("blocking", gamma="0.1"), TypeError, "gamma is a number"),
    (lambda: pkhsim.run("blocking", spread="False"), TypeError,
     "spread is True or False"),
    (lambda: pkhsim.run("blocking", threads=2**40), ValueError,
     "threads=1099511627776 is beyond the whole-number range"),
    (lambda: pkhsim.run("blocking", subjects=1, seed=1).files(decimal_separator=""),
     ValueError, "decimal_separator is '.' or ','"),
    (lambda: pkhsim.sweep("blocking", {"gamma": [0.1]}, spread=1), TypeError,
     "spread is True or False"),
    (lambda: pkhsim.run("blocking", seed=0), ValueError, "seed 0 is outside 1 to 99999"),
    (lambda: pkhsim.run("blocking", seed=100000), ValueError, "outside 1 to 99999"),
    (lambda: pkhsim.run("blocking", rule="pkh"), ValueError,
     "rule 'pkh' is neither PKH nor PKH+"),
    (lambda: pkhsim.run("blocking", rule=("PKH", "PKH")), ValueError, "twice"),
    (lambda: pkhsim.run("blocking", rule=()), ValueError, "no rule"),
    (lambda: pkhsim.run("blocking", threads=-1), ValueError, "threads=-1 is below 0"),
    (lambda: pkhsim.run("no_such_design"), FileNotFoundError, "no_such_design"),
    (lambda: pkhsim.run(42), TypeError, "not int"),
    (lambda: pkhsim.Design.shipped("nope"), ValueError, "no shipped design 'nope'"),
    (lambda: pkhsim.sweep("blocking", {"gamma": "0.1:0.01:3"}), ValueError,
     'grid["gamma"] has a range whose first bound is above its last'),
    (lambda: pkhsim.sweep("blocking", {"subjects": [1e10]}), ValueError,
     'grid["subjects"] is beyond the whole-number range'),
    (lambda: pkhsim.sweep("blocking", {"gamma": "log:0:1:3"}), ValueError,
     "log range through 0"),
    (lambda: pkhsim.sweep("blocking", {"alpha": [0.1]}), ValueError,
     "the grid has 'alpha', which is none of gamma, beta_e"),
    (lambda: pkhsim.sweep("blocking", {"lambda": 1, "lambda_": 2}), ValueError,
     "gives lambda twice"),
    (lambda: pkhsim.sweep("blocking", {"gamma": []}), ValueError, "not empty"),
    (lambda: pkhsim.sweep("blocking", {"gamma": 0.1}, blocks="first"), ValueError,
     "blocks='first'"),
    (lambda: pkhsim.run("blocking", seed=1).curves("Nobody"), KeyError, "no group 'Nobody'"),
    (lambda: pkhsim.run("blocking", ("PKH", "PKH+"), seed=1).curves("Control"),
     ValueError, "give rule="),
])
def test_unusable_arguments_are_refused_with_what_was_wrong(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert message in str(raised.value)


def test_a_python_without_numpy_is_told_which_python_to_use():
    # As another Python that finds the package in the user site-packages
    # shared with Debian's, but has no numpy of its own.
    done = subprocess.run(
        [sys.executable, "-c", "import sys; sys.modules['numpy'] = None; import pkhsim"],
        stderr=subprocess.PIPE, text=True)
    assert done.returncode != 0
    assert f"pkhsim needs numpy and pandas, which {sys.executable} cannot import" in done.stderr
    assert "/usr/bin/python3" in done.stderr
