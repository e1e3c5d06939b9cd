"""Fits: pkhsim.fit's tables, files and summary against pkhsim-cli fit's."""

import io

import pandas as pd
import pandas.testing
import pytest

import pkhsim


# free, rules, options of the runner, the same as keywords
CASES = [
    (["gamma", "beta_e"], ("PKH", "PKH+"), [], {}),
    (["beta_e"], ("PKH+",), ["--response", "linear", "--starts", "3", "--threads", "2"],
     {"response": "linear", "starts": 3, "threads": 2}),
    (["gamma", "lambda"], ("PKH",), ["--bounds", "gamma=0.001:0.5,lambda=1:3", "--global"],
     {"bounds": {"gamma": (0.001, 0.5), "lambda_": (1, 3)}, "global_search": True}),
]


@pytest.mark.parametrize("free,rules,options,keywords", CASES)
def test_a_fit_is_the_runners(runner, observed, free, rules, options, keywords):
    expected = runner("fit", "--data", str(observed), "--free", ",".join(free),
                      "--model", ",".join(rules), "--subjects", "40", "--seed", "7",
                      "--max-evaluations", "300", *options)
    summary = expected.pop("stdout")
    result = pkhsim.fit(pkhsim.Design.builtin(), observed, free, rules=rules,
                        subjects=40, seed=7, max_evaluations=300, **keywords)
    files = result.files()
    pictures = {name for name in expected if name.endswith(".png")}
    assert sorted(files) == sorted(set(expected) - pictures)
    for name, data in files.items():
        assert data == expected[name], name
    assert summary.startswith(result.summary.encode())
    assert result.rules == rules and result.seed == 7
    assert result.best in rules
    table = pd.read_csv(io.BytesIO(expected["fit.csv"]), float_precision="round_trip",
                        keep_default_na=False)
    for rule, row in zip(rules, table.itertuples()):
        fitted = result.fits[rule]
        assert (fitted.sse, fitted.aic, fitted.bic, fitted.nll) == (
            row.sse, row.aic, row.bic, row.nll)
        assert fitted.evaluations == row.evaluations
        predictions = result.predictions()
        assert list(predictions[predictions.rule == rule].predicted) == list(
            fitted.predicted)
    assert (result.comparison is None) == (len(rules) == 1)


def test_a_frames_data_fits_as_its_file_does(observed):
    from_file = pkhsim.fit(pkhsim.Design.builtin(), observed, "gamma", rules="PKH+",
                           subjects=40, seed=3, max_evaluations=100)
    frame = pd.read_csv(observed, float_precision="round_trip")
    from_frame = pkhsim.fit(pkhsim.Design.builtin(), frame, "gamma", rules="PKH+",
                            subjects=40, seed=3, max_evaluations=100)
    assert from_frame.files()["fit.csv"] == from_file.files()["fit.csv"]


def test_write_never_lands_on_the_data_and_leaves_nothing(observed, tmp_path):
    data = tmp_path / "fit.csv"
    data.write_bytes(observed.read_bytes())
    result = pkhsim.fit(pkhsim.Design.builtin(), data, "gamma", rules="PKH+",
                        subjects=40, seed=3, max_evaluations=100)
    with pytest.raises(pkhsim.FileWriteError, match="the data file"):
        result.write(tmp_path)
    assert [p.name for p in tmp_path.iterdir()] == ["fit.csv"]
    assert data.read_bytes() == observed.read_bytes()
    assert isinstance(pkhsim.FileWriteError("x"), OSError)


@pytest.mark.parametrize("keywords,error,message", [
    ({"recover": "False"}, TypeError, "recover is True or False"),
    ({"global_search": 1}, TypeError, "global_search is True or False"),
    ({"starts": 2.7}, TypeError, "starts is a whole number"),
    ({"max_evaluations": 50.9}, TypeError, "max_evaluations is a whole number"),
    ({"check_seeds": True}, TypeError, "check_seeds is a whole number"),
    ({"starts": 2**31}, ValueError, "starts=2147483648 is beyond the whole-number range"),
])
def test_a_fits_settings_are_taken_as_given_or_refused(observed, keywords, error,
                                                       message):
    with pytest.raises(error, match=message):
        pkhsim.fit(pkhsim.Design.builtin(), observed, "gamma", rules="PKH+",
                   subjects=2, seed=3, max_evaluations=keywords.pop(
                       "max_evaluations", 10), **keywords)


def test_refits_at_further_seeds_and_a_recovery(observed):
    result = pkhsim.fit(pkhsim.Design.builtin(), observed, ["gamma"], rules="PKH+",
                        subjects=40, seed=7, max_evaluations=100, check_seeds=2)
    check = result.seed_checks["PKH+"]
    assert list(check["table"].seed) == [7, 8, 9]
    assert list(check["spread"].index) == ["gamma"]
    recovered = pkhsim.fit(pkhsim.Design.builtin(), observed, ["gamma"], rules="PKH+",
                           gamma=0.05, subjects=40, seed=7, max_evaluations=100,
                           recover=True)
    assert recovered.best is None
    assert recovered.recoveries["PKH+"]["simulated_at"] == 8


@pytest.mark.parametrize("data,line,column,message", [
    ("experiment,block,cue,value\n2,8,A,0.2\n5,8,A,0.1\n", 3, 1, "5"),
    ("experiment,block,cue,value\n2,8,Q,0.2\n", 2, 5, "Q"),
    ("experiment,block,cue,value\n2,8,A,zero\n", 2, 7, "zero"),
    ("experiment,block,cue,vlaue\n2,8,A,0.2\n", 1, 22, "value"),
])
def test_data_errors_tell_line_and_column(tmp_path, data, line, column, message):
    path = tmp_path / "data.csv"
    path.write_text(data)
    with pytest.raises(pkhsim.DataError) as raised:
        pkhsim.fit(pkhsim.Design.builtin(), path, ["gamma"])
    error = raised.value
    assert (error.line, error.column) == (line, column)
    assert message in error.message and str(path) in str(error)


@pytest.mark.parametrize("keywords,message", [
    ({"free": ["alpha"]}, "free has 'alpha'"),
    ({"free": ["gamma"], "bounds": {"beta_e": (0, 1)}}, "beta_e, which is not free"),
    ({"free": ["gamma"], "response": "cubic"}, "response 'cubic'"),
    ({"free": ["lambda"], "bounds": {"lambda": (0.6, 0.9)}}, "bounds of lambda"),
    ({"free": ["subjects"]}, "subjects"),
    ({"free": ["gamma"], "starts": 0}, "start"),
])
def test_an_unusable_fit_is_refused(observed, keywords, message):
    with pytest.raises(ValueError) as raised:
        pkhsim.fit(pkhsim.Design.builtin(), observed, **keywords)
    assert message in str(raised.value)
