#!/usr/bin/env python3
"""A second, deliberately plain implementation of the model and of the
results files, kept as test data: the program's files must equal these byte
for byte. It shares no code with the program; Python's floats are IEEE
doubles, and single-precision values are emulated by rounding through
struct.

Usage: pkhsim_reference.py [--design FILE] OUTDIR SEED SUBJECTS MODEL GAMMA
                           BETA_E BETA_I STARTALPHA LAMBDA [DECIMAL_SEPARATOR]

Without --design it runs the four built-in experiments; with it, the design
in FILE (see reference_design.py), one results file per group. A design that
cannot be read is reported as FILE:LINE:COLUMN: message, with exit status 2.
"""
import math
import os
import struct
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
import reference_design  # noqa: E402

MASK = (1 << 64) - 1


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


class SplitMix64:
    def __init__(self, state):
        self.state = state & MASK

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return z ^ (z >> 31)

    def uniform(self):
        return (self.next() >> 11) * 2.0 ** -53


NAMES = [None, "A", "B", "X", "Y", "A2", "B2", "X2", "Y2"]

# (blocks, [(slot1, slot2, reinforced)]) for phases 1 and 2 of each experiment.
TRANSFER = [(1, 4, True), (1, 4, True), (1, 3, False), (2, 4, False)]
EXPT1_P1 = [(1, 0, True), (1, 0, True), (2, 0, True), (2, 0, True),
            (3, 0, True), (3, 0, False), (4, 0, True), (4, 0, False)]
EXPT1_P1 = EXPT1_P1 + [(c + 4, 0, r) for (c, _, r) in EXPT1_P1]
DESIGNS = {
    1: [(120, EXPT1_P1),
        (192, [(1, 4, True), (2, 4, False), (5, 8, True), (5, 7, False)])],
    2: [(96, [(1, 2, True), (1, 2, True), (3, 4, True), (3, 4, False)]),
        (64, TRANSFER)],
    3: [(400, [(1, 3, True), (2, 4, True), (3, 0, False), (4, 0, False)]),
        (64, TRANSFER)],
    4: [(64, [(1, 3, True), (2, 4, True), (3, 0, False), (4, 0, False),
              (1, 0, True), (2, 0, True)]),
        (112, TRANSFER)],
}
COMPOUNDS = {
    1: [("AY+", 1, 4), ("BY-", 2, 4), ("A2Y2+", 5, 8), ("A2X2-", 5, 7)],
    2: [("AY+", 1, 4), ("AX-", 1, 3), ("BY-", 2, 4)],
}
COMPOUNDS[3] = COMPOUNDS[4] = COMPOUNDS[2]


def trial(ve, vi, al, c1, c2, outcome, p):
    vsum = (ve[c1] + ve[c2]) - (vi[c1] + vi[c2])
    cues = [c for c in (c1, c2) if c != 0]
    if outcome >= vsum:
        d = outcome if p["model"] == "PKH" else outcome - vsum
        for c in cues:
            ve[c] = d * al[c] * p["beta_e"] + ve[c]
    else:
        for c in cues:
            vi[c] = (vsum - outcome) * al[c] * p["beta_i"] + vi[c]
    for c in cues:
        al[c] = abs(outcome - vsum) * p["gamma"] + (1.0 - p["gamma"]) * al[c]


def experiment(number, p, rng):
    lam = round(p["lambda"])  # ties to even, like the program
    phases = [(blocks, [(a, b, lam if r else 0) for (a, b, r) in types])
              for (blocks, types) in DESIGNS[number]]
    k = max(max(a, b) for (a, b, _) in phases[0][1])
    rows = phases[0][0] + phases[1][0]
    vnet = [[0.0] * (k + 1) for _ in range(rows + 1)]
    alpha = [[0.0] * (k + 1) for _ in range(rows + 1)]
    if p["subjects"] <= 0:
        return 0, 0, vnet, alpha
    for _ in range(p["subjects"]):
        ve = [0.0] * (k + 1)
        vi = [0.0] * (k + 1)
        al = [0.0] + [p["startalpha"]] * k
        row = 1
        for blocks, types in phases:
            n = len(types)
            order = list(range(n))
            for _ in range(blocks):
                for i in range(n):
                    j = min(math.floor(rng.uniform() * n + 1), n) - 1
                    order[i], order[j] = order[j], order[i]
                for t in order:
                    trial(ve, vi, al, *types[t], p)
                for c in range(1, k + 1):
                    vnet[row][c] = (ve[c] + vnet[row][c]) - vi[c]
                    alpha[row][c] = al[c] + alpha[row][c]
                row += 1
    for r in range(1, rows + 1):
        for c in range(1, k + 1):
            vnet[r][c] /= p["subjects"]
            alpha[r][c] /= p["subjects"]
    return k, rows, vnet, alpha


def text(value, digits, sep):
    """At most `digits` significant digits without trailing zeros; fixed
    form when its digits, leading zeros after the point included, number at
    most `digits`, exponent form (1.5e-07) otherwise; 0 for either zero."""
    if math.isnan(value):
        return "nan"
    if math.isinf(value):
        return "inf" if value > 0 else "-inf"
    if value == 0:
        return "0"
    mantissa, exponent = ("%.*e" % (digits - 1, abs(value))).split("e")
    figures = mantissa.replace(".", "").rstrip("0") or "0"
    x = int(exponent)
    sign = "-" if value < 0 else ""
    shown = max(x + 1, len(figures)) if x >= 0 else -x - 1 + len(figures)
    if shown > digits:
        body = figures[0] + ("." + figures[1:] if len(figures) > 1 else "")
        return (sign + body + "e" + exponent).replace(".", sep)
    if x >= 0:
        whole = figures[:x + 1].ljust(x + 1, "0")
        rest = figures[x + 1:]
        return (sign + whole + ("." + rest if rest else "")).replace(".", sep)
    return (sign + "0." + "0" * (-x - 1) + figures).replace(".", sep)


def results_file(number, p, k, rows, vnet, alpha, sep):
    lines = ["seed\t%d" % p["seed"]]
    for name in ("gamma", "beta_e", "beta_i", "startalpha", "lambda"):
        lines.append(name + "\t" + text(p[name], 7, sep))
    lines += ["subjects\t%d" % p["subjects"], "", ""]
    out = "".join(line + "\r\n" for line in lines)
    compounds = COMPOUNDS[number]
    out += "".join("\t%s v_net" % NAMES[c] for c in range(1, k + 1)) + "\t"
    out += "".join("\t%s alpha" % NAMES[c] for c in range(1, k + 1)) + "\t"
    out += "".join("\t" + title for (title, _, _) in compounds) + "\r"
    for r in range(1, rows + 1):
        cells = [str(r)]
        cells += [text(vnet[r][c], 15, sep) for c in range(1, k + 1)]
        cells += [""]
        cells += [text(alpha[r][c], 15, sep) for c in range(1, k + 1)]
        cells += [""]
        cells += [text(vnet[r][a] + vnet[r][b], 15, sep)
                  for (_, a, b) in compounds]
        out += "\t".join(cells) + "\r"
    return out


def main(argv):
    design = None
    if len(argv) > 2 and argv[1] == "--design":
        path = argv[2]
        try:
            design = reference_design.read_design(path)
        except reference_design.DesignError as e:
            sys.stderr.write("%s:%d:%d: %s\n" % (path, e.line, e.column,
                                                 e.message))
            sys.exit(2)
        except OSError as e:
            sys.stderr.write("%s: %s\n" % (path, e.strerror))
            sys.exit(2)
        argv = argv[:1] + argv[3:]
    outdir, seed, subjects, model = argv[1], int(argv[2]), argv[3], argv[4]
    p = {"seed": seed, "model": model}
    for name, value in zip(("gamma", "beta_e", "beta_i", "startalpha",
                            "lambda"), argv[5:10]):
        p[name] = f32(float(value))
    p["subjects"] = round(f32(float(subjects)))
    sep = argv[10] if len(argv) > 10 else "."
    rng = SplitMix64(seed)
    prefix = "PKH" if model == "PKH" else "PKH+"
    if design is not None:
        reference_design.run_design(design, p, rng, outdir,
                                    prefix, text, sep)
        return
    for number in (1, 2, 3, 4):
        k, rows, vnet, alpha = experiment(number, p, rng)
        name = os.path.join(outdir, "%s Kestrovane expt%d.txt" % (prefix, number))
        with open(name, "wb") as f:
            f.write(results_file(number, p, k, rows, vnet, alpha,
                                 sep).encode("ascii"))


if __name__ == "__main__":
    main(sys.argv)
