#!/usr/bin/env python3
"""Runs pkhsim-cli and the reference implementation on a table of runs and
checks that every results file is the same, byte for byte: the built-in
experiments, and every shipped design run by the runner's --design (by file
and by name) on a few of the runs. Designs that cannot be used are refused
by both at the same line and column, with exit status 2, one line on stderr
and no file written.

Usage: compare_with_reference.py PATH_TO_PKHSIM_CLI
       compare_with_reference.py --designs PATH_TO_DESIGN_DRIVER
The second form runs every design in designs/ through the engine's design
driver (the same arguments as the reference's) and the reference, for every
run of the table and once with a comma separator.
"""
import filecmp
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# seed, subjects, model, gamma, beta_e, beta_i, startalpha, lambda
RUNS = [
    (4242, "3", "PKH", "0.01", "0.01", "0.01", "0.5", "1"),
    (4242, "2", "PKH+", "0.01", "0.01", "0.01", "0.5", "1"),
    (99999, "1", "PKH+", "0.3", "0.2", "0.15", "0.7", "2.5"),
    (1, "2.5", "PKH", "0.05", "0.3", "0.1", "0.25", "-1"),
    (777, "1", "PKH", "0.9", "0.6", "0.4", "1", "0.5"),
    (31337, "-5", "PKH+", "0.01", "0.01", "0.01", "0.5", "1"),
    # Small parameters in fixed form or not, and a negative zero.
    (12, "2", "PKH", "0.00001", "0.0000001", "1.5e-7", "0.00025", "-0"),
    # Strengths overflow into inf and nan.
    (5, "2", "PKH", "1", "1e30", "3e38", "1e30", "1e9"),
    (6, "2", "PKH+", "1", "1e30", "1e30", "1e30", "-1e9"),
]


DESIGNS = os.path.join(HERE, "..", "..", "designs")

# Runs each shipped design is compared on: defaults, PKH+ with other
# parameters, and overflow into inf and nan.
DESIGN_RUNS = [RUNS[0], RUNS[2], RUNS[7]]

# Designs the runner must refuse, as (text, line, column) of the fault.
BAD_DESIGNS = [
    ("G: 10AX+/10B\n", 1, 13),               # no sign
    ("G: 0A+\n", 1, 4),                      # count zero
    ("G: AXA+\n", 1, 6),                     # a cue twice
    ("cues: A\nG: AB+\n", 2, 5),             # a cue not listed
    ("G: A+ | | B+\n", 1, 9),                # empty phase
    ("G: A+\n\nG: B+\n", 3, 1),              # a group twice
    ("g: A+\nG: B+\n", 2, 1),                # ... but for case
    ("G: A+ * B+\n", 1, 7),                  # not in the notation
    ("G: 5?X+\nH: 5X?+\n", 2, 6),            # a probe's mark after its cues
    ("G: 10X+ | test: 5X-\n", 1, 11),        # a phase's label
    ("cues: l i g h\nG: 2A+/10light+\n", 2, 10),  # a name without ( )
    ("parameters: gama=1\nG: A+\n", 1, 13),   # not a parameter
    ("parameters: gamma=1 gamma=2\nG: A+\n", 1, 21),  # set twice
    ("parameters: lambda=3e9\nG: A+\n", 1, 20),  # not a whole number
]

# The window's starting entries, for what a design does not set.
DEFAULTS = {"gamma": "0.01", "beta_e": "0.01", "beta_i": "0.01",
            "startalpha": "0.5", "lambda": "1", "subjects": "20"}


def run_both(cli, run, design, got, want):
    """Runs the runner with --design `design` into `got` and the reference
    on the design file `design_file` into `want`; returns the two runs."""
    seed, subjects, model, gamma, beta_e, beta_i, startalpha, lam = run
    design_file = design if os.path.exists(design) else os.path.join(
        DESIGNS, design + ".design")
    mine = subprocess.run(
        [cli, "--design", design, "--seed", str(seed), "--subjects",
         subjects, "--model", model, "--gamma", gamma, "--beta_e", beta_e,
         "--beta_i", beta_i, "--startalpha", startalpha, "--lambda", lam,
         "--out", got],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
        env=dict(os.environ, LC_ALL="C"))
    theirs = subprocess.run(
        [sys.executable, os.path.join(HERE, "pkhsim_reference.py"),
         "--design", design_file, want, str(seed), subjects, model, gamma,
         beta_e, beta_i, startalpha, lam],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return mine, theirs


def same_files(label, got, want):
    names = sorted(os.listdir(want))
    if sorted(os.listdir(got)) != names or not names:
        print("%s: files %s, expected %s"
              % (label, sorted(os.listdir(got)), names))
        return False
    differing = [name for name in names if not filecmp.cmp(
        os.path.join(got, name), os.path.join(want, name), shallow=False)]
    for name in differing:
        print("%s: %s differs from the reference" % (label, name))
    return not differing


def compare_design_runs(cli):
    """Returns the number of design runs that differ."""
    failures = 0
    shipped = sorted(name[:-len(".design")] for name in os.listdir(DESIGNS)
                     if name.endswith(".design"))
    for name in shipped:
        for i, run in enumerate(DESIGN_RUNS):
            # By file for every run, by the shipped name for the first.
            for design in ([os.path.join(DESIGNS, name + ".design")]
                           + ([name] if i == 0 else [])):
                label = "design %s, run %s" % (design, run)
                with tempfile.TemporaryDirectory() as got, \
                        tempfile.TemporaryDirectory() as want:
                    mine, theirs = run_both(cli, run, design, got, want)
                    if mine.returncode != 0 or theirs.returncode != 0:
                        print("%s: exit %d (%s), reference %d (%s)"
                              % (label, mine.returncode, mine.stderr.strip(),
                                 theirs.returncode, theirs.stderr.strip()))
                        failures += 1
                    elif not same_files(label, got, want):
                        failures += 1
    for text, line, column in BAD_DESIGNS:
        with tempfile.TemporaryDirectory() as got, \
                tempfile.TemporaryDirectory() as want:
            design = os.path.join(got, "bad.design")
            with open(design, "w") as f:
                f.write(text)
            mine, theirs = run_both(cli, RUNS[0], design, got, want)
            where = "%s:%d:%d: " % (design, line, column)
            lines = mine.stderr.splitlines()
            if (mine.returncode != 2 or len(lines) != 1
                    or not lines[0].startswith("pkhsim-cli: " + where)
                    or not theirs.stderr.startswith(where)
                    or mine.stdout != "" or os.listdir(got) != ["bad.design"]):
                print("bad design %r: exit %d, stderr %r, reference %r, "
                      "files %s" % (text, mine.returncode, mine.stderr,
                                    theirs.stderr, os.listdir(got)))
                failures += 1
    return failures


def compare_design_defaults(cli):
    """Runs every shipped design with no parameter given: the runner takes
    the design's own (its parameters: line, as the reference reads it) and
    the defaults for the rest. Returns the number of runs that differ."""
    sys.path.insert(0, HERE)
    import reference_design
    failures = 0
    for name in sorted(os.listdir(DESIGNS)):
        if not name.endswith(".design"):
            continue
        path = os.path.join(DESIGNS, name)
        values = dict(DEFAULTS)
        values.update(reference_design.read_design(path).parameters)
        with tempfile.TemporaryDirectory() as got, \
                tempfile.TemporaryDirectory() as want:
            mine = subprocess.run(
                [cli, "--design", path, "--seed", "4242", "--out", got,
                 "--quiet"], stderr=subprocess.PIPE, text=True,
                env=dict(os.environ, LC_ALL="C"))
            theirs = subprocess.run(
                [sys.executable, os.path.join(HERE, "pkhsim_reference.py"),
                 "--design", path, want, "4242", values["subjects"], "PKH",
                 values["gamma"], values["beta_e"], values["beta_i"],
                 values["startalpha"], values["lambda"]],
                stderr=subprocess.PIPE, text=True)
            label = "design %s at its own parameters %s" % (name, values)
            if mine.returncode != 0 or theirs.returncode != 0:
                print("%s: exit %d (%s), reference %d (%s)"
                      % (label, mine.returncode, mine.stderr.strip(),
                         theirs.returncode, theirs.stderr.strip()))
                failures += 1
            elif not same_files(label, got, want):
                failures += 1
    return failures


def main(cli):
    failures = 0
    for run in RUNS:
        seed, subjects, model, gamma, beta_e, beta_i, startalpha, lam = run
        with tempfile.TemporaryDirectory() as got, \
                tempfile.TemporaryDirectory() as want:
            subprocess.run(
                [cli, "--seed", str(seed), "--subjects", subjects,
                 "--model", model, "--gamma", gamma, "--beta_e", beta_e,
                 "--beta_i", beta_i, "--startalpha", startalpha,
                 "--lambda", lam, "--out", got],
                check=True, stdout=subprocess.DEVNULL,
                env=dict(os.environ, LC_ALL="C"))
            subprocess.run(
                [sys.executable, os.path.join(HERE, "pkhsim_reference.py"),
                 want, str(seed), subjects, model, gamma, beta_e, beta_i,
                 startalpha, lam], check=True)
            names = sorted(os.listdir(want))
            if sorted(os.listdir(got)) != names or len(names) != 4:
                print("run %s: files %s, expected %s"
                      % (run, sorted(os.listdir(got)), names))
                failures += 1
                continue
            differing = [name for name in names if not filecmp.cmp(
                os.path.join(got, name), os.path.join(want, name),
                shallow=False)]
            for name in differing:
                print("run %s: %s differs from the reference" % (run, name))
            failures += 1 if differing else 0
    print("%d of %d runs differ" % (failures, len(RUNS)) if failures
          else "all %d runs match the reference" % len(RUNS))
    design_failures = compare_design_runs(cli) + compare_design_defaults(cli)
    print("%d design runs differ" % design_failures if design_failures
          else "every design run matches the reference")
    return 1 if failures or design_failures else 0


def compare_designs(driver):
    folder = os.path.join(HERE, "..", "..", "designs")
    designs = sorted(name for name in os.listdir(folder)
                     if name.endswith(".design"))
    runs = [(run, None) for run in RUNS] + [(RUNS[0], ",")]
    failures = 0
    for design in designs:
        path = os.path.join(folder, design)
        for run, sep in runs:
            seed, subjects, model, gamma, beta_e, beta_i, startalpha, lam = run
            args = [path, None, str(seed), subjects, model, gamma, beta_e,
                    beta_i, startalpha, lam] + ([] if sep is None else [sep])
            with tempfile.TemporaryDirectory() as got, \
                    tempfile.TemporaryDirectory() as want:
                subprocess.run([driver, path, got] + args[2:], check=True)
                subprocess.run(
                    [sys.executable, os.path.join(HERE, "pkhsim_reference.py"),
                     "--design", path, want] + args[2:], check=True)
                names = sorted(os.listdir(want))
                differing = [name for name in names if not os.path.exists(
                    os.path.join(got, name)) or not filecmp.cmp(
                    os.path.join(got, name), os.path.join(want, name),
                    shallow=False)]
                if sorted(os.listdir(got)) != names or not names:
                    print("%s, run %s: files %s, expected %s"
                          % (design, run, sorted(os.listdir(got)), names))
                    failures += 1
                    continue
                for name in differing:
                    print("%s, run %s: %s differs from the reference"
                          % (design, run, name))
                failures += 1 if differing else 0
    total = len(designs) * len(runs)
    print("%d of %d design runs differ" % (failures, total) if failures
          else "all %d design runs match the reference" % total)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--designs":
        sys.exit(compare_designs(sys.argv[2]))
    sys.exit(main(sys.argv[1]))
