"""What the package's tests share: the runner, whose bytes are the
reference, and designs to run."""

import os
import subprocess
from pathlib import Path
from typing import Dict, List

import pandas as pd
import pytest

import pkhsim

# A design of the tests' own, with what the notation offers: a cues line with
# a named cue, a report line, its own parameters, probes, a fixed phase,
# trial types sharing a phase.
OWN_DESIGN = """\
# A design with a bit of everything
design: Mine
cues: A B X (light)
report: AX B(light)+
parameters: gamma=0.05 subjects=12
First: 10AX+ / 5B- | fixed 3?X- / 2A+ | 4(light)+ / 2B(light)-
Second: 5A+ / 5B(light)- | 10AX+ / 2?X-
"""


def pytest_collection_modifyitems(session, config, items):
    # A run that collects nothing tests nothing: fail it.
    if not items and not config.getoption("keyword") and not config.getoption("markexpr"):
        raise pytest.UsageError("no test was collected")


@pytest.fixture(scope="session")
def cli() -> str:
    """The runner, the reference of every result: PKHSIM_CLI, set by the
    build's test."""
    path = os.environ.get("PKHSIM_CLI")
    if not path or not os.access(path, os.X_OK):
        pytest.fail("PKHSIM_CLI must name pkhsim-cli (the build's test sets it)")
    return path


@pytest.fixture
def runner(cli, tmp_path):
    """runner(*ARGS) runs pkhsim-cli ARGS in a folder of its own and
    returns each file it wrote, by name, with its bytes; --quiet but for a
    fit, whose printed summary is returned as "stdout"."""
    count = 0

    def run(*args: str) -> Dict[str, bytes]:
        nonlocal count
        count += 1
        folder = tmp_path / f"runner-{count}"
        folder.mkdir()
        fit = args[0] == "fit"
        done = subprocess.run([cli, *args, *([] if fit else ["--quiet"])], cwd=folder,
                              check=True, stdout=subprocess.PIPE)
        files = {p.name: p.read_bytes() for p in folder.iterdir()}
        if fit:
            files["stdout"] = done.stdout
        return files

    return run


@pytest.fixture(scope="session")
def own_design_file(tmp_path_factory) -> Path:
    path = tmp_path_factory.mktemp("designs") / "mine.design"
    path.write_text(OWN_DESIGN)
    return path


def design_arguments(name: str, own_file: Path) -> List[str]:
    """The runner's --design for a design the tests name: "builtin" (no
    --design), "own" or a shipped one."""
    if name == "builtin":
        return []
    return ["--design", str(own_file) if name == "own" else name]


def design_named(name: str, own_file: Path) -> pkhsim.Design:
    if name == "builtin":
        return pkhsim.Design.builtin()
    if name == "own":
        return pkhsim.Design.from_file(own_file)
    return pkhsim.Design.shipped(name)


@pytest.fixture(scope="session")
def observed(tmp_path_factory, cli):
    """Means of experiment 2 of a PKH+ run, every eighth block, with a
    standard error of 0.02: the README's fit's data."""
    folder = tmp_path_factory.mktemp("observed")
    subprocess.run([cli, "--model", "PKH+", "--gamma", "0.05", "--beta_e", "0.03",
                    "--subjects", "40", "--seed", "11", "--tidy", "--quiet"],
                   cwd=folder, check=True)
    tidy = pd.read_csv(folder / "PKH+ Kestrovane.csv", float_precision="round_trip")
    rows = tidy[(tidy.experiment == 2) & (tidy.block % 8 == 0)]
    data = pd.DataFrame({"experiment": rows.experiment, "block": rows.block,
                         "cue": rows.cue, "value": rows.v_net, "sem": 0.02})
    path = folder / "observed.csv"
    data.to_csv(path, index=False)
    return path
