#!/usr/bin/env python3
"""Checks a run's spread across subjects and its subjects' own curves against
the reference model, which computes every subject plainly:

- every row of --subject-curves holds the reference subject's v_e, v_i and
  alpha exactly (17 digits read back to the same doubles);
- those rows, summed in subject order as the program sums them, give the
  run's own means in the tidy CSV exactly;
- the tidy CSV's v_net_sd and alpha_sd are the sample standard deviations
  of the reference subjects' values, computed here exactly in fractions
  (within a few dozen units in the last place of the program's double);
- its compounds' rows hold the sums of their cues' means as the results file
  forms them, no alpha, and the spread of the subjects' own sums;
- every row holds its block within the phase, the run's parameters as the
  results header writes them, and the seed.

Usage: check_spread.py PATH_TO_PKHSIM_CLI
"""
import csv
import math
import os
import statistics
import subprocess
import sys
import tempfile
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source tree clean
import pkhsim_reference as ref  # noqa: E402

# seed, subjects, model, gamma, beta_e, beta_i, startalpha, lambda
RUNS = [
    (4242, 3, "PKH", "0.01", "0.01", "0.01", "0.5", "1"),
    (99999, 20, "PKH+", "0.3", "0.2", "0.15", "0.7", "2.5"),
]
failures = []


def fail(message):
    failures.append(message)
    print(message)


def subjects_of(number, p, rng):
    """Each subject's [row][cue] = (v_e, v_i, alpha), as the reference's
    experiment() runs them."""
    lam = round(p["lambda"])
    phases = [(blocks, [(a, b, lam if r else 0) for (a, b, r) in types])
              for (blocks, types) in ref.DESIGNS[number]]
    k = max(max(a, b) for (a, b, _) in phases[0][1])
    everyone = []
    for _ in range(p["subjects"]):
        ve = [0.0] * (k + 1)
        vi = [0.0] * (k + 1)
        al = [0.0] + [p["startalpha"]] * k
        rows = [None]
        for blocks, types in phases:
            n = len(types)
            order = list(range(n))
            for _ in range(blocks):
                for i in range(n):
                    j = min(math.floor(rng.uniform() * n + 1), n) - 1
                    order[i], order[j] = order[j], order[i]
                for t in order:
                    ref.trial(ve, vi, al, *types[t], p)
                rows.append([None] + [(ve[c], vi[c], al[c])
                                      for c in range(1, k + 1)])
        everyone.append(rows)
    return k, everyone


def close(got, exact):
    """Within 64 units in the last place of the exact value: the program's
    sums of 20 subjects' squares round some twenty times, each by up to half
    a unit of a larger number."""
    want = float(exact)
    return abs(got - want) <= 64 * math.ulp(max(abs(want), 1e-300))


def check(cli, run):
    seed, subjects, model, gamma, beta_e, beta_i, startalpha, lam = run
    p = {"seed": seed, "model": model, "subjects": subjects}
    for name, value in zip(("gamma", "beta_e", "beta_i", "startalpha",
                            "lambda"), run[3:]):
        p[name] = ref.f32(float(value))
    with tempfile.TemporaryDirectory() as out:
        curves_path = os.path.join(out, "subjects.csv")
        subprocess.run(
            [cli, "--seed", str(seed), "--subjects", str(subjects), "--model",
             model, "--gamma", gamma, "--beta_e", beta_e, "--beta_i", beta_i,
             "--startalpha", startalpha, "--lambda", lam, "--spread",
             "--tidy", "--quiet", "--out", out, "--subject-curves",
             curves_path], check=True)
        tidy_name = "%s Kestrovane.csv" % ("PKH" if model == "PKH" else "PKH+")
        with open(os.path.join(out, tidy_name), newline="") as f:
            tidy = list(csv.DictReader(f))
        with open(curves_path, newline="") as f:
            curves = list(csv.DictReader(f))
    rng = ref.SplitMix64(seed)
    reference = {}
    for number in (1, 2, 3, 4):
        k, everyone = subjects_of(number, p, rng)
        reference[number] = (k, everyone)
    where = "run %s" % (run,)
    # The subjects' rows, in order.
    expected_rows = [(str(number), s + 1, r, ref.NAMES[c], everyone[s][r][c])
                     for number, (k, everyone) in reference.items()
                     for s in range(subjects)
                     for r in range(1, len(everyone[s]))
                     for c in range(1, k + 1)]
    if len(curves) != len(expected_rows):
        fail("%s: %d subject rows, expected %d" % (where, len(curves),
                                                   len(expected_rows)))
        return
    for row, (experiment, s, r, cue, state) in zip(curves, expected_rows):
        got = (row["experiment"], int(row["subject"]), int(row["block"]),
               row["cue"], (float(row["v_e"]), float(row["v_i"]),
                            float(row["alpha"])))
        if got != (experiment, s, r, cue, state):
            fail("%s: subject row %s, expected %s" % (
                where, got, (experiment, s, r, cue, state)))
            return
    # The means of the rows, and the spread of the subjects.
    sums = {}
    for row in curves:
        key = (row["experiment"], row["block"], row["cue"])
        v, a = sums.get(key, (0.0, 0.0))
        sums[key] = ((float(row["v_e"]) + v) - float(row["v_i"]),
                     float(row["alpha"]) + a)
    for row in tidy:
        number = int(row["experiment"])
        block = int(row["block"])
        # The run's own cells: where the block stands in its phase, the
        # parameters as the results header writes them, and the seed.
        first_phase = ref.DESIGNS[number][0][0]
        in_phase = block if block <= first_phase else block - first_phase
        run_cells = [str(in_phase)] + [
            ref.text(p[name], 7, ".") for name in
            ("gamma", "beta_e", "beta_i", "startalpha", "lambda")] + [
            str(subjects), str(seed)]
        got_cells = [row[name] for name in (
            "block_in_phase", "gamma", "beta_e", "beta_i", "startalpha",
            "lambda", "subjects", "seed")]
        if got_cells != run_cells:
            fail("%s: tidy row %s has %s, expected %s" % (
                where, row, got_cells, run_cells))
            return
        compound = [c for c in ref.COMPOUNDS[number] if c[0] == row["cue"]]
        if compound:
            check_compound(where, row, compound[0], sums, reference, subjects)
            continue
        key = (row["experiment"], row["block"], row["cue"])
        v, a = sums[key]
        if (float(row["v_net"]), float(row["alpha"])) != (v / subjects,
                                                          a / subjects):
            fail("%s: tidy %s means %s %s, the rows' %r %r" % (
                where, key, row["v_net"], row["alpha"], v / subjects,
                a / subjects))
            return
        k, everyone = reference[int(row["experiment"])]
        c = ref.NAMES.index(row["cue"])
        r = int(row["block"])
        states = [everyone[s][r][c] for s in range(subjects)]
        # A subject's v_net is the double v_e - v_i.
        v_net = statistics.stdev([Fraction(e - i) for (e, i, _) in states])
        alpha = statistics.stdev([Fraction(a) for (_, _, a) in states])
        if row["n"] != str(subjects) or not close(
                float(row["v_net_sd"]), v_net) or not close(
                float(row["alpha_sd"]), alpha):
            fail("%s: tidy %s spread %s %s n %s, expected %r %r n %d "
                 "(%g, %g ulps)" % (
                where, key, row["v_net_sd"], row["alpha_sd"], row["n"],
                float(v_net), float(alpha), subjects,
                (float(row["v_net_sd"]) - float(v_net)) / math.ulp(float(v_net)),
                (float(row["alpha_sd"]) - float(alpha)) / math.ulp(float(alpha))))
            return


def check_compound(where, row, compound, sums, reference, subjects):
    """A compound's row: the sum of its cues' means, as the results file
    forms it, no alpha, and the spread of the subjects' own sums."""
    title, first, second = compound
    number = int(row["experiment"])
    block = int(row["block"])
    means = [sums[(row["experiment"], row["block"], ref.NAMES[c])][0]
             / subjects for c in (first, second)]
    if float(row["v_net"]) != means[0] + means[1] or row["alpha"] != "":
        fail("%s: tidy %s block %d: %s %r, expected %r and no alpha" % (
            where, title, block, row["v_net"], row["alpha"],
            means[0] + means[1]))
        return
    k, everyone = reference[number]
    values = [Fraction((everyone[s][block][first][0]
                        - everyone[s][block][first][1])
                       + (everyone[s][block][second][0]
                          - everyone[s][block][second][1]))
              for s in range(subjects)]
    if row["n"] != str(subjects) or row["alpha_sd"] != "" or not close(
            float(row["v_net_sd"]), statistics.stdev(values)):
        fail("%s: tidy %s block %d spread %s %r n %s, expected %r, none, %d"
             % (where, title, block, row["v_net_sd"], row["alpha_sd"],
                row["n"], float(statistics.stdev(values)), subjects))


def main(argv):
    for run in RUNS:
        check(argv[1], run)
    if failures:
        sys.exit(1)
    print("%d passed, 0 failed" % len(RUNS))


if __name__ == "__main__":
    main(sys.argv)
