#!/usr/bin/env python3
"""Checks the reference model's reading and running of designs:

- designs/kestrovane.design, run as a design, gives the files of the built-in
  experiments byte for byte, for every run of compare_with_reference.py;
- small designs give the cue columns, compound titles and per-block values
  worked by hand below;
- a fixed phase draws nothing from the run's one source;
- a probe trial changes nothing;
- every design in BAD_DESIGNS is refused with exit status 2 at its line and
  column, and writes no file.

Usage: check_designs.py
"""
import filecmp
import os
import subprocess
import sys
import tempfile
from fractions import Fraction as F

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source tree clean
from compare_with_reference import RUNS  # noqa: E402

REFERENCE = os.path.join(HERE, "pkhsim_reference.py")
failures = []


def fail(message):
    failures.append(message)
    print(message)


def reference(outdir, run, design=None, sep=None):
    """Runs the reference; returns its exit status and stderr."""
    seed, subjects, model, gamma, beta_e, beta_i, startalpha, lam = run
    args = [sys.executable, REFERENCE]
    args += [] if design is None else ["--design", design]
    args += [outdir, str(seed), subjects, model, gamma, beta_e, beta_i,
             startalpha, lam]
    args += [] if sep is None else [sep]
    done = subprocess.run(args, stderr=subprocess.PIPE, text=True)
    return done.returncode, done.stderr


def check_built_in_design():
    design = os.path.join(HERE, "..", "..", "designs", "kestrovane.design")
    runs = [(run, None) for run in RUNS] + [(RUNS[0], ",")]
    for run, sep in runs:
        with tempfile.TemporaryDirectory() as got, \
                tempfile.TemporaryDirectory() as want:
            reference(want, run, sep=sep)
            status, err = reference(got, run, design, sep)
            names = sorted(os.listdir(want))
            if status != 0 or sorted(os.listdir(got)) != names:
                fail("built-in design, run %s: status %d, files %s, expected "
                     "%s %s" % (run, status, sorted(os.listdir(got)), names,
                                err))
                continue
            for name in names:
                if not filecmp.cmp(os.path.join(got, name),
                                   os.path.join(want, name), shallow=False):
                    fail("built-in design, run %s: %s differs" % (run, name))


def run_design(text, run, name="hand.design"):
    """Runs a design given as text; returns {file name: rows}, each row the
    list of its cells, the title line first."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, name)
        out = os.path.join(tmp, "out")
        os.mkdir(out)
        with open(path, "w") as f:
            f.write(text)
        status, err = reference(out, run, path)
        if status != 0:
            fail("design %r: status %d: %s" % (text, status, err))
            return {}
        files = {}
        for file_name in os.listdir(out):
            with open(os.path.join(out, file_name), "rb") as f:
                data = f.read().decode("ascii")
            body = data.split("\r\n")[-1]
            files[file_name] = [line.split("\t")
                                for line in body.split("\r")[:-1]]
        return files


def check_rows(what, rows, titles, expected):
    """Compares a file's title line and its first rows with values worked
    by hand; `expected` holds one list per row of v_net values, alpha values
    and compound values, in the order of the titles."""
    if not rows:
        fail("%s: no file" % what)
        return
    if rows[0] != titles:
        fail("%s: titles %s, expected %s" % (what, rows[0], titles))
    for number, values in enumerate(expected, start=1):
        row = rows[number]
        cells = [row[0]] + [c for c in row[1:] if c != ""]
        want = [str(number)] + list(values)
        if cells[0] != want[0] or len(cells) != len(want) or any(
                F(c) != w for c, w in zip(cells[1:], want[1:])):
            fail("%s, row %d: %s, expected %s" % (what, number, cells,
                                                  [str(w) for w in want]))


# Exact binary fractions make every value below exact: gamma, beta_e,
# beta_i and startalpha 1/2, lambda 1, one subject.
HALVES = (1, "1", "PKH", "0.5", "0.5", "0.5", "0.5", "1")


def check_three_phases():
    # Cue columns in order of first appearance: tone, light, X. The report
    # names a compound never trained (X with tone) and titles cues without
    # their parentheses.
    text = ("# three phases\n"
            "report: X(tone) (light)X-\n"
            "G: fixed 2 (tone)+ / (tone)(light)-  |  2X+ | fixed X-/(light)+"
            "  # the last phase\n")
    files = run_design(text, HALVES)
    # PKH with these parameters: an excitatory trial adds 1 * alpha * 1/2
    # to v_e, an inhibitory one adds (v_sum - outcome) * alpha * 1/2 to v_i;
    # then alpha = |outcome - v_sum| / 2 + alpha / 2.
    #
    # Phase 1, fixed, one block: tone+, tone+, tone light-.
    #   tone+: v_sum 0: tone v_e = 1/4; tone alpha = 1/2 + 1/4 = 3/4.
    #   tone+: v_sum 1/4: tone v_e = 3/8 + 1/4 = 5/8; alpha 3/8 + 3/8 = 3/4.
    #   tone light-: v_sum 5/8 > 0, inhibitory: tone v_i = 5/8 * 3/4 / 2
    #     = 15/64; light v_i = 5/8 * 1/2 / 2 = 5/32; tone alpha = 5/16 + 3/8
    #     = 11/16; light alpha = 5/16 + 1/4 = 9/16.
    #   tone v_net 5/8 - 15/64 = 25/64, light v_net -5/32, X 0 (alpha 1/2).
    # Phase 2, two blocks of X+:
    #   X+: v_sum 0: X v_e = 1/4, alpha 3/4.
    #   X+: v_sum 1/4: X v_e = 3/8 + 1/4 = 5/8, alpha 3/8 + 3/8 = 3/4.
    # Phase 3, fixed, one block: X-, light+.
    #   X-: v_sum 5/8: X v_i = 5/8 * 3/4 / 2 = 15/64, v_net 25/64; alpha
    #     5/16 + 3/8 = 11/16.
    #   light+: v_sum -5/32: light v_e = 9/16 / 2 = 9/32, v_net 9/32 - 5/32
    #     = 1/8; alpha |1 + 5/32| / 2 + 9/32 = 37/64 + 18/64 = 55/64.
    # Compounds: Xtone = X + tone, lightX- = light + X.
    tone, light = F(25, 64), F(-5, 32)
    expected = [
        [tone, light, 0, F(11, 16), F(9, 16), F(1, 2), tone, light],
        [tone, light, F(1, 4), F(11, 16), F(9, 16), F(3, 4),
         F(1, 4) + tone, light + F(1, 4)],
        [tone, light, F(5, 8), F(11, 16), F(9, 16), F(3, 4),
         F(5, 8) + tone, light + F(5, 8)],
        [tone, F(1, 8), F(25, 64), F(11, 16), F(55, 64), F(11, 16),
         F(25, 64) + tone, F(1, 8) + F(25, 64)],
    ]
    titles = ["", "tone v_net", "light v_net", "X v_net", "", "tone alpha",
              "light alpha", "X alpha", "", "Xtone", "lightX-"]
    check_rows("three phases", files.get("PKH hand G.txt"), titles, expected)
    if sorted(files) != ["PKH hand G.txt"]:
        fail("three phases: files %s" % sorted(files))


def check_cue_columns():
    # Each group's cue columns are the cues that occur in it, in the order
    # of the cues: line (not the group's own order, B before A in Control);
    # the reported compound is the same for both groups. Row 1 after one
    # A+ (or B+) from fresh: v_e = 1 * 1/2 * 1/2 = 1/4, alpha = 1/2 + 1/4.
    text = ("# Blocking: pretraining A+ weakens what X learns in AX+\n"
            "design: Blocking\n"
            "cues: A B X\n"
            "report: AX\n"
            "Blocking: 20A+ | 10AX+\n"
            "Control:  20B+ | 10AX+\n")
    files = run_design(text, HALVES, "ignored.design")
    check_rows("Blocking group", files.get("PKH Blocking Blocking.txt"),
               ["", "A v_net", "X v_net", "", "A alpha", "X alpha", "", "AX"],
               [[F(1, 4), 0, F(3, 4), F(1, 2), F(1, 4)]])
    check_rows("Control group", files.get("PKH Blocking Control.txt"),
               ["", "A v_net", "B v_net", "X v_net", "", "A alpha", "B alpha",
                "X alpha", "", "AX"],
               [[0, F(1, 4), 0, F(1, 2), F(3, 4), F(1, 2), 0]])
    for name, rows in files.items():
        if len(rows) != 1 + 30:
            fail("%s: %d rows, expected 30" % (name, len(rows) - 1))


def check_default_report():
    # Without report:, the distinct compounds of the last phase with their
    # sign, in order of first appearance; (A) is the cue A, single cues and
    # earlier phases report nothing.
    text = "G: AX+ | 2AB+/B-/(A)B+/BA-/AB-/X+\n"
    files = run_design(text, HALVES)
    check_rows("default report", files.get("PKH hand G.txt"),
               ["", "A v_net", "X v_net", "B v_net", "", "A alpha", "X alpha",
                "B alpha", "", "AB+", "BA-", "AB-"], [])


def check_sum_order():
    # PKH+, gamma 0 (alpha stays 1), beta_e 1, beta_i 2^53, lambda 1.
    # Phase 1, fixed: B+ and C+ give B and C v_e = 1. A+ gives A v_e = 1;
    # A- (v_sum 1) gives A v_i = 1 * 1 * 2^53 = 2^53; A- (v_sum 1 - 2^53)
    # gives A v_e = (2^53 - 1) + 1 = 2^53, so A v_net = 0.
    # Phase 2, ABC-: the v_e sum left to right is (2^53 + 1) + 1, and
    # 2^53 + 1 rounds to the even 2^53 both times, so v_sum = 2^53 - 2^53
    # = 0: excitatory with d = 0, nothing changes. Summed in any order that
    # does not start with A (the cue columns are B C A) it would be 2^53 + 2,
    # and v_sum 2 would add 2 * 2^53 to every v_i.
    text = ("design: order\n"
            "G: fixed B+/C+/A+/2A- | ABC-\n")
    run = (1, "1", "PKH+", "0", "1", "9007199254740992", "1", "1")
    files = run_design(text, run)
    expected = [[1, 1, 0, 1, 1, 1, 2], [1, 1, 0, 1, 1, 1, 2]]
    titles = ["", "B v_net", "C v_net", "A v_net", "", "B alpha", "C alpha",
              "A alpha", "", "ABC-"]
    check_rows("sum order", files.get("PKH+ order G.txt"), titles, expected)


def check_probes():
    # A probe (?) is presented and recorded but changes nothing: the rows
    # are those of the same run with the probe's update left out. Its
    # compound is titled without the mark.
    #   G: A+ from fresh gives A v_e 1/4, alpha 3/4; the probe phase's one
    #   block of ?A- and ?AB+ leaves every value so, B at its start.
    #   H: A+ as in G; ?B+ nothing; A+ with v_sum 1/4 gives A v_e 3/8 + 1/4
    #   = 5/8, alpha 3/8 + 3/8 = 3/4.
    text = ("design: probes\n"
            "G: fixed A+ | ?A-/?AB+\n"
            "H: fixed A+/?B+/A+\n")
    files = run_design(text, HALVES)
    check_rows("probes, G", files.get("PKH probes G.txt"),
               ["", "A v_net", "B v_net", "", "A alpha", "B alpha", "",
                "AB+"],
               [[F(1, 4), 0, F(3, 4), F(1, 2), F(1, 4)],
                [F(1, 4), 0, F(3, 4), F(1, 2), F(1, 4)]])
    check_rows("probes, H", files.get("PKH probes H.txt"),
               ["", "A v_net", "B v_net", "", "A alpha", "B alpha", ""],
               [[F(5, 8), 0, F(3, 4), F(1, 2)]])


def check_fixed_draws_nothing():
    # Group S draws the same shuffles whether or not a fixed group runs
    # before it; a shuffled group before it moves its draws on.
    run = (4242, "2", "PKH", "0.3", "0.2", "0.1", "0.5", "1")
    shuffled = "S: 2A+/AB-/B+ | 3AB+/B-\n"
    alone = run_design("design: D\n" + shuffled, run)
    after_fixed = run_design("design: D\nF: fixed A+/B-/AB+\n" + shuffled,
                             run)
    after_shuffled = run_design("design: D\nF: A+/B-/AB+\n" + shuffled, run)
    name = "PKH D S.txt"
    if name not in alone or alone[name] != after_fixed.get(name):
        fail("a fixed group changes the next group's draws")
    if alone.get(name) == after_shuffled.get(name):
        fail("a shuffled group leaves the next group's draws as they were")


# (design, line, column) of the first fault.
BAD_DESIGNS = [
    ("G: 0A+\n", 1, 4),                      # count zero
    ("G: 2147483648A+\n", 1, 4),             # count beyond 32 bits
    ("G: A+ | \n", 1, 9),                    # empty phase
    ("G: A+ | B+ |\n", 1, 13),               # empty last phase
    ("G: A+ //B+\n", 1, 8),                  # empty trial type
    ("G: 20+\n", 1, 6),                      # count without cues
    ("G: AXA+\n", 1, 6),                     # a cue twice in a trial type
    ("G: (A2)X(A2)-\n", 1, 9),
    ("G: A(tone+\n", 1, 10),                 # unclosed name
    ("G: A()+\n", 1, 6),                     # empty name
    ("G: (to ne)+\n", 1, 7),                 # space inside a name
    ("G: A+ / B\n", 1, 10),                  # no sign
    ("G: fixed\n", 1, 9),                    # 'fixed' read as five cues
    ("G: 20A+ 10B+\n", 1, 9),                # missing '/'
    ("G: A+ x\n", 1, 7),
    ("G: A*\n", 1, 5),
    ("G A+\n", 1, 3),                        # no colon
    ("+: A+\n", 1, 1),                       # no name
    ("G.1: A+\n", 1, 2),
    ("G: A+\nG: B+\n", 2, 1),                # two groups of one name
    ("g: A+\nG: B+\n", 2, 1),                # ... but for case
    ("design: A\ndesign: B\nG: A+\n", 2, 1),  # a keyword line twice
    ("G: A+\ncues: A\ncues: A\n", 3, 1),
    ("design:\nG: A+\n", 1, 8),              # design without a name
    ("design: A+\nG: A+\n", 1, 10),
    ("design: two words\nG: A+\n", 1, 13),
    ("cues: A B\nG: A+/X-\n", 2, 7),         # cue used but not listed
    ("cues: A B A\nG: A+\n", 1, 11),         # cue listed twice
    ("cues: A+\nG: A+\n", 1, 8),
    ("cues:\nG: A+\n", 1, 6),
    ("report: AX\nG: A+ | B+\n", 1, 10),     # reported cue not in the group
    ("report: AB\nG: AB+\nH: A+\n", 1, 10),  # ... not in the second group
    ("report: AB AB\nG: AB+\n", 1, 12),      # reported twice
    ("report: A+B\nG: AB+\n", 1, 11),
    ("report: AA\nG: A+\n", 1, 10),
    ("report:\nG: A+\n", 1, 8),
    ("# only a comment\n\n", 3, 1),          # no group
    ("", 1, 1),
    ("\n# c", 2, 4),
    ("# c\n\n  G: A+ # fine\nH: A+ | B\n", 4, 10),
    ("G: A+\r\nH: B\r\n", 2, 5),             # CR LF line ends
    ("G:\tA+/\tB\n", 1, 9),                  # a tab is one column
    ("G: A+\x01\n", 1, 6),                   # control byte
    ("G: \u00c4+\n", 1, 4),                  # a letter beyond ASCII
    ("G: A+\rB+\n", 1, 6),                   # a lone CR
    ("\ufeffG: A+ x\n", 1, 7),               # after a byte order mark
]


def check_bad_designs():
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "bad.design")
        for number, (text, line, column) in enumerate(BAD_DESIGNS):
            out = os.path.join(tmp, "out%d" % number)
            os.mkdir(out)
            with open(path, "wb") as f:
                f.write(text.encode("utf-8"))
            status, err = reference(out, HALVES, path)
            where = "%s:%d:%d: " % (path, line, column)
            if status != 2 or not err.startswith(where) or \
                    len(err.splitlines()) != 1 or os.listdir(out):
                fail("bad design %r: status %d, files %s, stderr %r, "
                     "expected %s..." % (text, status, os.listdir(out), err,
                                         where))


def main():
    check_built_in_design()
    check_three_phases()
    check_cue_columns()
    check_default_report()
    check_sum_order()
    check_probes()
    check_fixed_draws_nothing()
    check_bad_designs()
    print("%d failures" % len(failures) if failures
          else "all design checks pass")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
