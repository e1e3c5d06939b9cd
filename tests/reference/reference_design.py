"""Reads an experiment design written in the notation and runs it, as plainly
as the reference runs the built-in experiments: its own scanner, its own
runner, and results files in the same format.

A design is a text file of lines; `#` starts a comment that runs to the end
of the line, and blank lines are ignored:

    design: NAME                 optional; else the file's name without its
                                 extension
    cues: CUE CUE ...            optional; the order of the cue columns,
                                 else the order of first appearance in the
                                 file; a group's columns are the cues that
                                 occur in it, in that order
    report: COMPOUND ...         optional; the compounds reported as extra
                                 columns, separated by spaces, each one or
                                 more cues with an optional + or -, each
                                 cue occurring in every group; else each
                                 group reports the distinct compound trial
                                 types of its last phase
    parameters: NAME=VALUE ...   optional; values of gamma, beta_e, beta_i,
                                 startalpha, lambda and subjects that a run
                                 of the design takes unless given others
    GROUP: PHASE | PHASE | ...   one line per group, at least one group

A phase is `[fixed ]TRIAL/TRIAL/...`, a trial type `[COUNT][?]CUES+` or
`[COUNT][?]CUES-`; a cue is one letter or `(NAME)`, so `(A)` is the cue `A`.
A trial type marked `?` is a probe: its trials take their places in the
block's order and draw as any other, but change nothing.
Names of the design and of groups are letters, digits, `_` and `-`. Each of
the four keyword lines may come once, anywhere in the file.

Positions in messages are LINE:COLUMN, both counted from 1, the column in
bytes (a tab is one column).
"""
import math
import os
import struct

KEYWORDS = ("design", "cues", "report", "parameters")
PARAMETERS = ("gamma", "beta_e", "beta_i", "startalpha", "lambda", "subjects")
LETTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
DIGITS = "0123456789"
NAME_CHARS = LETTERS + DIGITS + "_-"
CUE_NAME_CHARS = LETTERS + DIGITS + "_"
SPACE = " \t"
# Counts beyond the program's 32-bit whole numbers are refused.
MAX_COUNT = 2 ** 31 - 1


class DesignError(Exception):
    def __init__(self, line, column, message):
        super().__init__(message)
        self.line = line
        self.column = column
        self.message = message


class TrialType:
    def __init__(self, count, cues, reinforced, probe=False):
        self.count = count            # copies over the whole phase
        self.cues = cues              # cue names, in written order
        self.reinforced = reinforced  # True for +, False for -
        self.probe = probe            # presented, but learns nothing


class Phase:
    def __init__(self, fixed, types):
        self.fixed = fixed
        self.types = types


class Group:
    def __init__(self, name, phases):
        self.name = name
        self.phases = phases


class Design:
    def __init__(self, name, cues, groups, report, parameters=None):
        self.name = name
        self.cues = cues      # every cue, in column order
        self.groups = groups
        self.report = report  # [(title, cue names)], or None for the default
        self.parameters = parameters or {}  # {name: value as written}


class Line:
    """One line of the file with a cursor; columns count from 1."""

    def __init__(self, number, text, length):
        self.number = number
        self.text = text      # the line without its comment
        self.length = length  # of the whole line, comment included
        self.pos = 0

    def fail(self, message, pos=None):
        raise DesignError(self.number, (self.pos if pos is None else pos) + 1,
                          message)

    def peek(self):
        """The character at the cursor, "" at the end of the line."""
        return self.text[self.pos] if self.pos < len(self.text) else ""

    def at(self, chars):
        """Whether the character at the cursor is one of `chars`."""
        return self.pos < len(self.text) and self.text[self.pos] in chars

    def skip_space(self):
        while self.at(SPACE):
            self.pos += 1

    def at_end(self):
        self.skip_space()
        return self.pos == len(self.text)

    def take(self, chars):
        start = self.pos
        while self.at(chars):
            self.pos += 1
        return self.text[start:self.pos]

    def what(self):
        c = self.peek()
        return "the end of the line" if c == "" else "'%s'" % c


def split_lines(data):
    """The file's lines with their comments removed; refuses a byte that is
    neither printable ASCII nor a tab outside a comment."""
    lines = []
    # A UTF-8 byte order mark is no part of the first line.
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    for number, raw in enumerate(data.split(b"\n"), start=1):
        if raw.endswith(b"\r"):
            raw = raw[:-1]
        hash_at = raw.find(b"#")
        body = raw if hash_at < 0 else raw[:hash_at]
        for i, byte in enumerate(body):
            if byte != 9 and not 32 <= byte < 127:
                raise DesignError(number, i + 1,
                                  "unexpected byte 0x%02x" % byte)
        lines.append(Line(number, body.decode("ascii"), len(raw)))
    return lines


def read_cue(line):
    """One cue at the cursor: a letter or a parenthesised name."""
    if line.at(LETTERS):
        line.pos += 1
        return line.text[line.pos - 1]
    if line.peek() == "(":
        start = line.pos
        line.pos += 1
        name = line.take(CUE_NAME_CHARS)
        if name == "":
            line.fail("expected a cue name of letters, digits and '_' after "
                      "'(', found %s" % line.what())
        if line.peek() != ")":
            line.fail("expected ')' to close the cue name begun at column %d,"
                      " found %s" % (start + 1, line.what()))
        line.pos += 1
        return name
    line.fail("expected a cue (a letter or a name in parentheses), found %s"
              % line.what())


def read_cues(line, stop):
    """Cues up to (not including) a character of `stop`, spaces allowed
    between them; returns [(name, column index)]."""
    cues = []
    while True:
        line.skip_space()
        if cues and line.at(stop):
            return cues
        if cues and not line.at(LETTERS + "("):
            line.fail("expected another cue, or %s, found %s"
                      % (" or ".join(stop), line.what()))
        at = line.pos
        name = read_cue(line)
        for other, _ in cues:
            if other == name:
                line.fail("cue %s appears twice in one compound" % name, at)
        cues.append((name, at))


def read_trial_type(line):
    line.skip_space()
    label = line.pos
    while label < len(line.text) and line.text[label] in NAME_CHARS:
        label += 1
    if label > line.pos and line.text[label:].lstrip(SPACE).startswith(":"):
        line.fail("%s: is a label, and phases have none"
                  % line.text[line.pos:label])
    count = 1
    if line.at(DIGITS):
        at = line.pos
        count = int(line.take(DIGITS))
        if count == 0:
            line.fail("a count must be a positive whole number", at)
        if count > MAX_COUNT:
            line.fail("the count is larger than %d" % MAX_COUNT, at)
    line.skip_space()
    probe = line.at("?")
    if probe:
        line.pos += 1
    cues = read_cues(line, "+-")
    sign = line.peek()
    line.pos += 1
    return TrialType(count, cues, sign == "+", probe)


def read_phase(line):
    line.skip_space()
    fixed = False
    if line.text.startswith("fixed", line.pos) and \
            line.text[line.pos + 5:line.pos + 6] in ("\t", " "):
        fixed = True
        line.pos += 5
    types = [read_trial_type(line)]
    while True:
        line.skip_space()
        c = line.peek()
        if c == "/":
            line.pos += 1
            types.append(read_trial_type(line))
        elif c in ("|", ""):
            return Phase(fixed, types)
        else:
            line.fail("expected '/', '|' or the end of the line after a "
                      "trial type, found %s" % line.what())


def read_cue_list(line):
    """The cues of a `cues:` line: [(name, column index)]."""
    listed = []
    while not (listed and line.at_end()):
        at = line.pos
        cue = read_cue(line)
        for other, other_at in listed:
            if other == cue:
                line.fail("cue %s is listed twice (first at column %d)"
                          % (cue, other_at + 1), at)
        listed.append((cue, at))
    return listed


def read_report(line):
    """The compounds of a `report:` line, separated by spaces:
    [(title, [(cue name, column index)])]."""
    report = []
    while not (report and line.at_end()):
        item_at = line.pos
        cues = []
        while not cues or line.peek() != "" and not line.at(SPACE + "+-"):
            at = line.pos
            cue = read_cue(line)
            if cue in [c for c, _ in cues]:
                line.fail("cue %s appears twice in one compound" % cue, at)
            cues.append((cue, at))
        sign = ""
        if line.at("+-"):
            sign = line.peek()
            line.pos += 1
        if line.peek() != "" and not line.at(SPACE):
            line.fail("expected a space or the end of the line after a "
                      "reported compound, found %s" % line.what())
        title = "".join(cue for cue, _ in cues) + sign
        if title in [other for other, _ in report]:
            line.fail("%s is reported twice" % title, item_at)
        report.append((title, cues))
    return report


def read_parameters(line):
    """The settings of a `parameters:` line: {name: value text}."""
    settings = {}
    while not (settings and line.at_end()):
        at = line.pos
        name = line.take(NAME_CHARS)
        if name not in PARAMETERS:
            line.fail("%r is not a parameter" % name, at)
        if name in settings:
            line.fail("%s is set twice" % name, at)
        line.skip_space()
        if line.peek() != "=":
            line.fail("expected '=' after %s, found %s" % (name, line.what()))
        line.pos += 1
        line.skip_space()
        value_at = line.pos
        value = line.take("0123456789.eE+-")
        try:
            number = float(value)
        except ValueError:
            line.fail("%s needs a number" % name, value_at)
        try:
            single = struct.unpack("<f", struct.pack("<f", number))[0]
        except OverflowError:
            single = math.inf
        if not math.isfinite(single) or (
                name in ("lambda", "subjects")
                and not -2 ** 31 <= round(single) < 2 ** 31):
            line.fail("%s %s is out of range" % (name, value), value_at)
        if line.peek() != "" and not line.at(SPACE):
            line.fail("%s needs a number" % name, value_at)
        settings[name] = value
    return settings


def read_design_text(data, default_name):
    """Reads the bytes of a design file; raises DesignError at the first
    fault."""
    lines = split_lines(data)
    name = None
    listed = None      # [(cue name, column index)] from `cues:`
    report = None      # [(title, [(cue name, column index)])]
    parameters = None  # {name: value text}
    keyword_lines = {}
    groups = []        # [(name, line number, [phase])]
    for line in lines:
        if line.at_end():
            continue
        at = line.pos
        word = line.take(NAME_CHARS)
        if word == "":
            line.fail("expected a group name or one of design:, cues:, "
                      "report:, found %s" % line.what())
        line.skip_space()
        if line.peek() != ":":
            line.fail("expected ':' after %s, found %s" % (word, line.what()))
        line.pos += 1
        if word in keyword_lines:
            line.fail("a second %s: line (the first is line %d)"
                      % (word, keyword_lines[word]), at)
        if word in KEYWORDS:
            keyword_lines[word] = line.number
            line.skip_space()
        if word == "design":
            name = line.take(NAME_CHARS)
            if name == "":
                line.fail("expected the design's name (letters, digits, '_' "
                          "and '-'), found %s" % line.what())
            if not line.at_end():
                line.fail("expected the end of the line after the design's "
                          "name, found %s" % line.what())
        elif word == "cues":
            listed = read_cue_list(line)
        elif word == "report":
            report = (line.number, read_report(line))
        elif word == "parameters":
            parameters = read_parameters(line)
        else:
            if word in [g[0] for g in groups]:
                line.fail("a second group named %s" % word, at)
            # Their files would be one where case is ignored.
            if word.lower() in [g[0].lower() for g in groups]:
                line.fail("a second group named %s but for case" % word, at)
            phases = [read_phase(line)]
            while line.peek() == "|":
                line.pos += 1
                phases.append(read_phase(line))
            groups.append((word, line.number, phases))
    if not groups:
        raise DesignError(len(lines), lines[-1].length + 1,
                          "the design has no group (a line GROUP: PHASE | "
                          "PHASE | ...)")
    check_lowercase_runs(lines, groups, report, listed)
    # Cue columns: the `cues:` order, else the order of first appearance in
    # the file.
    used = []
    for _, number, phases in groups:
        for phase in phases:
            for t in phase.types:
                for cue, at in t.cues:
                    if listed is not None and \
                            cue not in [c for c, _ in listed]:
                        raise DesignError(number, at + 1,
                                          "cue %s is not in the cues: line"
                                          % cue)
                    if cue not in used:
                        used.append(cue)
    order = used if listed is None else [c for c, _ in listed]
    built = []
    for group_name, _, phases in groups:
        built.append(Group(group_name, [
            Phase(p.fixed, [TrialType(t.count, [c for c, _ in t.cues],
                                      t.reinforced, t.probe)
                            for t in p.types])
            for p in phases]))
    compounds = None
    if report is not None:
        number, report = report
        for group in built:
            present = group_cues(group)
            for _, cues in report:
                for cue, at in cues:
                    if cue not in present:
                        raise DesignError(
                            number, at + 1, "reported cue %s does not occur "
                            "in group %s" % (cue, group.name))
        compounds = [(title, [c for c, _ in cues]) for title, cues in report]
    return Design(default_name if name is None else name, order, built,
                  compounds, parameters)


def check_lowercase_runs(lines, groups, report, listed):
    """Refuses three or more lowercase letters written together (light in
    10light+, the name of a cue without its parentheses) unless the cues:
    line lists every one of them."""
    declared = set() if listed is None else {c for c, _ in listed}

    def check(number, cues):
        text = lines[number - 1].text
        run = []
        for name, at in cues + [("", -2)]:
            lower = at >= 0 and text[at] != "(" and name.islower()
            if lower and run and run[-1][1] + 1 == at:
                run.append((name, at))
                continue
            if len(run) >= 3 and not all(c in declared for c, _ in run):
                raise DesignError(number, run[0][1] + 1,
                                  "%s is not %d cues: write (%s)"
                                  % ("".join(c for c, _ in run), len(run),
                                     "".join(c for c, _ in run)))
            run = [(name, at)] if lower else []

    for _, number, phases in groups:
        for phase in phases:
            for t in phase.types:
                check(number, t.cues)
    if report is not None:
        number, compounds = report
        for _, cues in compounds:
            check(number, cues)


def read_design(path):
    """Reads the design file at `path`; raises DesignError or OSError."""
    with open(path, "rb") as f:
        data = f.read()
    return read_design_text(data, os.path.splitext(os.path.basename(path))[0])


def group_cues(group):
    return {c for phase in group.phases for t in phase.types for c in t.cues}


def default_compounds(group):
    """The distinct compound trial types of the group's last phase, in order
    of first appearance, titled with their sign."""
    compounds = []
    for t in group.phases[-1].types:
        if len(t.cues) < 2:
            continue
        title = "".join(t.cues) + ("+" if t.reinforced else "-")
        if (t.cues, title) not in compounds:
            compounds.append((t.cues, title))
    return [(title, cues) for cues, title in compounds]


def trial(ve, vi, al, cues, outcome, p):
    """One trial of the cues (indices, in written order)."""
    se = ve[cues[0]]
    si = vi[cues[0]]
    for c in cues[1:]:
        se = se + ve[c]
    for c in cues[1:]:
        si = si + vi[c]
    vsum = se - si
    if outcome >= vsum:
        d = outcome if p["model"] == "PKH" else outcome - vsum
        for c in cues:
            ve[c] = d * al[c] * p["beta_e"] + ve[c]
    else:
        for c in cues:
            vi[c] = (vsum - outcome) * al[c] * p["beta_i"] + vi[c]
    for c in cues:
        al[c] = abs(outcome - vsum) * p["gamma"] + (1.0 - p["gamma"]) * al[c]


def run_group(design, group, p, rng):
    """Runs every subject through the group; returns its cue names, row
    count and the mean v_net and alpha tables, [row][cue] from row 0."""
    present = group_cues(group)
    names = [c for c in design.cues if c in present]
    index = {name: i for i, name in enumerate(names)}
    lam = round(p["lambda"])  # ties to even, like the program
    phases = []
    for phase in group.phases:
        blocks = 0
        for t in phase.types:
            blocks = math.gcd(blocks, t.count)
        trials = []
        for t in phase.types:
            cues = [index[c] for c in t.cues]
            outcome = lam if t.reinforced else 0
            trials += [(cues, outcome, t.probe)] * (t.count // blocks)
        phases.append((blocks, phase.fixed, trials))
    rows = sum(blocks for blocks, _, _ in phases)
    k = len(names)
    if p["subjects"] <= 0:
        return [], 0, [], []
    vnet = [[0.0] * k for _ in range(rows)]
    alpha = [[0.0] * k for _ in range(rows)]
    for _ in range(p["subjects"]):
        ve = [0.0] * k
        vi = [0.0] * k
        al = [p["startalpha"]] * k
        row = 0
        for blocks, fixed, trials in phases:
            n = len(trials)
            order = list(range(n))
            for _ in range(blocks):
                if not fixed:
                    for i in range(n):
                        j = min(math.floor(rng.uniform() * n + 1), n) - 1
                        order[i], order[j] = order[j], order[i]
                for t in order:
                    cues, outcome, probe = trials[t]
                    if not probe:
                        trial(ve, vi, al, cues, outcome, p)
                for c in range(k):
                    vnet[row][c] = (ve[c] + vnet[row][c]) - vi[c]
                    alpha[row][c] = al[c] + alpha[row][c]
                row += 1
    for r in range(rows):
        for c in range(k):
            vnet[r][c] /= p["subjects"]
            alpha[r][c] /= p["subjects"]
    return names, rows, vnet, alpha


def results_file(p, names, rows, vnet, alpha, compounds, text, sep):
    """The results file of one group; compounds are [(title, cue names)]."""
    lines = ["seed\t%d" % p["seed"]]
    for name in ("gamma", "beta_e", "beta_i", "startalpha", "lambda"):
        lines.append(name + "\t" + text(p[name], 7, sep))
    lines += ["subjects\t%d" % p["subjects"], "", ""]
    out = "".join(line + "\r\n" for line in lines)
    out += "".join("\t%s v_net" % name for name in names) + "\t"
    out += "".join("\t%s alpha" % name for name in names) + "\t"
    out += "".join("\t" + title for title, _ in compounds) + "\r"
    column = {name: i for i, name in enumerate(names)}
    for r in range(rows):
        cells = [str(r + 1)]
        cells += [text(v, 15, sep) for v in vnet[r]]
        cells += [""]
        cells += [text(a, 15, sep) for a in alpha[r]]
        cells += [""]
        for _, cues in compounds:
            total = vnet[r][column[cues[0]]]
            for c in cues[1:]:
                total = total + vnet[r][column[c]]
            cells.append(text(total, 15, sep))
        out += "\t".join(cells) + "\r"
    return out


def run_design(design, p, rng, outdir, prefix, text, sep):
    """Runs the groups in written order, writing one file per group."""
    for group in design.groups:
        names, rows, vnet, alpha = run_group(design, group, p, rng)
        compounds = design.report
        if compounds is None:
            compounds = default_compounds(group)
        name = os.path.join(outdir, "%s %s %s.txt"
                            % (prefix, design.name, group.name))
        with open(name, "wb") as f:
            f.write(results_file(p, names, rows, vnet, alpha, compounds,
                                 text, sep).encode("ascii"))
