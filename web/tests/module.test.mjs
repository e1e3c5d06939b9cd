// The compiled core, loaded in Node.js as the page's worker loads it,
// against the native runner: the same design, rules, parameters and seed
// give the runner's bytes, for both modules (one thread and threaded).

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { singleText } from "../src/numbers.js";
import { cli, inPageWords, loadModule, runnerFiles, temporaryFolder } from "./support.mjs";

const defaults = { gamma: "0.01", beta_e: "0.01", beta_i: "0.01",
                   startalpha: "0.5", lambda: "1", subjects: "20" };
const mine = "# a design of one's own\ndesign: Mine\ncues: A B X\nreport: AX BX+\n" +
  "Pre: 12A+ / 4B- | fixed 6AX+ / 2?X-\nControl: 8B+ | 6AX+\n";

// Each case: the page's request and the runner's options for the same run.
const cases = [
  { what: "the built-in design, both rules", design: "kestrovane", rules: ["PKH", "PKH+"],
    seed: 7, spread: false, parameters: {} },
  { what: "blocking under PKH+, with the spread", design: "blocking", rules: ["PKH+"],
    seed: 4242, spread: true, parameters: { beta_e: "0.03", subjects: "50" } },
  { what: "latent inhibition, both rules", design: "latent_inhibition",
    rules: ["PKH", "PKH+"], seed: 99999, spread: false,
    parameters: { gamma: "0.05", startalpha: "0.3" } },
  { what: "a design of one's own, lambda 2, with the spread", text: mine, name: "mine",
    rules: ["PKH", "PKH+"], seed: 1, spread: true,
    parameters: { lambda: "2", beta_i: "0.02", subjects: "7" } },
];

async function requestOf(core, c) {
  const shipped = (await core.call("shippedDesigns")).find((d) => d.name === c.design);
  return {
    id: 1, text: shipped ? shipped.text : c.text, name: c.design ?? c.name,
    parameters: { ...defaults, ...c.parameters }, rules: c.rules, seed: c.seed,
    spread: c.spread, threads: 1,
  };
}

function runnerArgs(c) {
  const args = ["--seed", String(c.seed), "--model", c.rules.join(","), "--tidy"];
  if (c.spread) args.push("--spread");
  if (c.design) args.push("--design", c.design);
  // Every parameter given, as the page's request gives each.
  for (const [name, text] of Object.entries({ ...defaults, ...c.parameters })) {
    args.push(`--${name}`, text);
  }
  return args;
}

function bytesOf(files) {
  return Object.fromEntries(files.map((f) => [f.name, Buffer.from(f.text, "utf8")]));
}

for (const moduleName of ["pkhsim", "pkhsim-threads"]) {
  test(`${moduleName}: the runner's results files and tidy CSV`, async (t) => {
    const core = await loadModule(t, moduleName);
    for (const c of cases) {
      await t.test(c.what, async (t) => {
        const request = await requestOf(core, c);
        request.threads = moduleName === "pkhsim" ? 1 : 3;
        const files = await core.call("runFiles", request);
        assert.ok(files.ok, files.message);
        const page = { ...bytesOf(files.results), ...bytesOf(files.tidy) };
        const runner = runnerFiles(t, runnerArgs(c), c.text);
        assert.deepEqual(Object.keys(page).sort(), Object.keys(runner).sort());
        for (const name of Object.keys(runner)) {
          assert.ok(page[name].equals(runner[name]), `${name} differs from the runner's`);
        }
      });
    }
  });
}

test("the curves handed to the page are the numbers of the tidy CSV", async (t) => {
  const core = await loadModule(t);
  const request = await requestOf(core, cases[1]);
  const run = await core.call("run", request);
  assert.ok(run.ok);
  const group = run.runs[0].groups[0];
  const tidy = (await core.call("runFiles", request)).tidy[0].text.split("\r\n");
  const header = tidy[0].split(",");
  const [block, cue, vNet, vNetSd] = ["block", "cue", "v_net", "v_net_sd"].map((n) => header.indexOf(n));
  const row = tidy.find((line) => {
    const cells = line.split(",");
    return cells[block] === String(group.rows) && cells[cue] === group.cues[0] &&
      cells[1] === group.label;
  }).split(",");
  assert.equal(group.vNet[(group.rows - 1) * group.cues.length], Number(row[vNet]));
  assert.equal(group.vNetSd[(group.rows - 1) * group.cues.length], Number(row[vNetSd]));
  assert.ok(group.vNet instanceof Float64Array);
  assert.deepEqual(group.phaseBlocks.reduce((a, b) => a + b, 0), group.rows);
});

test("a sweep's table is the runner's sweep.csv", async (t) => {
  for (const moduleName of ["pkhsim", "pkhsim-threads"]) {
    const core = await loadModule(t, moduleName);
    const request = {
      ...await requestOf(core, { design: "blocking", rules: ["PKH", "PKH+"], seed: 7,
                           spread: false, parameters: { subjects: "30" } }),
      threads: moduleName === "pkhsim" ? 1 : 4,
      sweep: { parameter: "beta_e", axis: "log:0.001:0.1:4", blocks: "last", maxPoints: 100 },
    };
    const sweep = await core.call("sweep", request);
    assert.ok(sweep.ok, sweep.message);
    assert.equal(sweep.points.length, 8);
    const runner = runnerFiles(t, ["sweep", "--design", "blocking", "--model", "PKH,PKH+",
      "--beta_e", "log:0.001:0.1:4", "--subjects", "30", "--seed", "7", "--blocks", "last",
      "--gamma", "0.01", "--beta_i", "0.01", "--startalpha", "0.5", "--lambda", "1"],
      undefined, "sweep.csv");
    assert.ok(Buffer.from(sweep.table, "utf8").equals(runner["sweep.csv"]), moduleName);
  }
});

test("design errors come back at their line and column, as the runner tells them", async (t) => {
  const core = await loadModule(t);
  const errors = [
    ["design: Mine\nA: 10A+ |\n", 2, 10, "empty phase"],
    ["cues: A B\nG: 10A+ | 5C-\n", 2, 12],
    ["G: 10A+\nG: 5B-\n", 2, 1],
  ];
  for (const [text, line, column, message] of errors) {
    const result = await core.call("checkDesign", text, "mine");
    assert.equal(result.ok, false, text);
    assert.deepEqual([result.line, result.column], [line, column], text);
    if (message) assert.equal(result.message, message);
  }
  const good = await core.call("checkDesign", "parameters: gamma=0.05 subjects = 40\nG: 10A+\n", "mine");
  assert.ok(good.ok);
  assert.deepEqual(good.parameters, [{ name: "gamma", text: "0.05" }, { name: "subjects", text: "40" }]);
  assert.equal(good.name, "mine");
});

test("entries are read as the runner reads its options", async (t) => {
  const core = await loadModule(t);
  const table = [
    ["gamma", "0.05", true, ""],
    ["gamma", " 1e-3 ", true, ""],
    ["gamma", "abc", false, "is not a number"],
    ["gamma", "1e99", false, "is beyond single precision"],
    ["gamma", "0,05", false, "is not a number"],
    ["lambda", "0.5", true, "note: lambda 0.5 is used as 0 (lambda is rounded to a whole number)"],
    ["subjects", "1e12", false, "is beyond the whole-number range"],
  ];
  for (const [name, text, ok, said] of table) {
    const result = await core.call("readEntry", name, text);
    assert.equal(result.ok, ok, `${name} ${text}`);
    assert.equal(ok ? result.note : result.message, said, `${name} ${text}`);
  }
});

test("a run learns of a newer request between its batches and stops", async (t) => {
  const core = await loadModule(t);
  const request = { ...await requestOf(core, cases[0]), id: 3,
                    parameters: { ...defaults, subjects: "2000" } };
  await core.call("setNewestRequest", 3);
  assert.ok((await core.call("run", request)).ok);
  await core.call("setNewestRequest", 4);
  const stopped = await core.call("run", request);
  assert.equal(stopped.ok, false);
  assert.equal(stopped.stopped, true);
});

// Observed means of the blocking design's two groups, with their errors.
const blockingData = "experiment,block,cue,value,sem\r\n" +
  "Blocking,20,A,0.85,0.05\r\nBlocking,30,X,0.08,0.04\r\n" +
  "Control,20,B,0.8,0.05\r\nControl,30,X,0.45,0.06\r\nControl,30,AX,0.9,0.1\r\n";

// The runner's fit of `data` for the page's `request` (its fit given as
// the page gives it): its files by name and the lines it prints.
function runnerFit(t, request, data) {
  const dir = temporaryFolder(t);
  writeFileSync(path.join(dir, "data.csv"), data);
  const asked = request.fit;
  const args = ["fit", "--data", path.join(dir, "data.csv"), "--design", request.name,
    "--model", request.rules.join(","), "--seed", String(request.seed),
    "--free", asked.free.map((f) => f.name).join(","),
    "--bounds", asked.free.map((f) => `${f.name}=${f.lower}:${f.upper}`).join(","),
    "--response", asked.response, "--starts", String(asked.starts),
    "--max-evaluations", String(asked.maxEvaluations), "--out", path.join(dir, "out"),
    "--format", "svg"];
  if (asked.global) args.push("--global");
  for (const [name, text] of Object.entries(request.parameters)) {
    if (!asked.free.some((f) => f.name === name)) args.push(`--${name}`, text);
  }
  const printed = execFileSync(cli, args, { env: { ...process.env, LC_ALL: "C" } }).toString();
  const files = {};
  for (const name of readdirSync(path.join(dir, "out"))) {
    files[name] = readFileSync(path.join(dir, "out", name));
  }
  return { files, printed };
}

function fitRequest(core, overrides) {
  return core.call("shippedDesigns").then((designs) => ({
    id: 1, text: designs.find((d) => d.name === "blocking").text, name: "blocking",
    parameters: { ...defaults, gamma: "0.1", beta_i: "0.1" }, rules: ["PKH", "PKH+"],
    seed: 7, spread: false, threads: 1,
    fit: { data: blockingData, dataName: "data.csv",
           free: [{ name: "beta_e", lower: "0.001", upper: "1" }],
           response: "identity", starts: 4, maxEvaluations: 400, global: false },
    ...overrides,
  }));
}

test("a fit gives the runner's fit.csv, fit-predictions.csv and summary", async (t) => {
  const cases = [
    { what: "beta_e under both rules", fit: {} },
    { what: "gamma and lambda, a linear response, a global search, PKH+",
      rules: ["PKH+"], parameters: { ...defaults, beta_e: "0.2" },
      fit: { free: [{ name: "gamma", lower: "0.01", upper: "0.5" },
                    { name: "lambda", lower: "1", upper: "3" }],
             response: "linear", global: true, maxEvaluations: 200 } },
  ];
  // The page fits with the one-thread module (see main.js).
  const core = await loadModule(t);
  for (const c of cases) {
    await t.test(c.what, async (t) => {
      const base = await fitRequest(core, {});
      const request = { ...base, ...c, fit: { ...base.fit, ...c.fit } };
      delete request.what;
      const fitted = await core.call("fit", request);
      assert.ok(fitted.ok, fitted.message);
      const runner = runnerFit(t, request, blockingData);
      assert.ok(Buffer.from(fitted.fitCsv).equals(runner.files["fit.csv"]), "fit.csv differs");
      assert.ok(Buffer.from(fitted.predictionsCsv).equals(runner.files["fit-predictions.csv"]),
                "fit-predictions.csv differs");
      // The runner's lines after "seed 7", up to the names of its files
      // (the page's advice, when a search ran out, in its own words).
      const lines = runner.printed.split("\n").slice(1)
        .filter((line) => line && !line.includes(path.sep));
      assert.deepEqual(fitted.summary.trimEnd().split("\n"), lines.map(inPageWords));
      // The best rule's values, given to its entries as the page gives
      // them, run to the fit's results files.
      const entries = { ...request.parameters };
      for (const [name, value] of Object.entries(fitted.best.values)) {
        entries[name] = singleText(value);
      }
      const files = await core.call("runFiles", { ...request, parameters: entries,
                                                  rules: [fitted.best.rule] });
      for (const file of files.results) {
        assert.ok(Buffer.from(file.text).equals(runner.files[file.name]), `${file.name} differs`);
      }
    });
  }
});

test("a fit's faults are told as the runner tells them", async (t) => {
  const core = await loadModule(t);
  const table = [
    [{ data: "experiment,block,cue,value\nBlocking,20,A,0.8\nBlocking,99,A,0.9\n" },
     /^data\.csv:3:10: /],
    [{ data: "experiment,blok,cue,value\nBlocking,20,A,0.8\n" }, /^data\.csv:1:12: .*block/],
    [{ free: [{ name: "gamma", lower: "1", upper: "0.5" }] },
     /^gamma bounds 1 to 0\.5: not two numbers, lower below upper$/],
    [{ free: [{ name: "lambda", lower: "0.1", upper: "0.4" }] }, /^lambda bounds 0\.1 to 0\.4 hold no whole number/],
    [{ free: [{ name: "subjects", lower: "1", upper: "9" }] }, /subjects is not a parameter that can be fitted/],
  ];
  for (const [fit, message] of table) {
    const base = await fitRequest(core, {});
    const result = await core.call("fit", { ...base, fit: { ...base.fit, ...fit } });
    assert.equal(result.ok, false, JSON.stringify(fit));
    assert.match(result.message, message);
  }
});

test("a fit learns of a newer request and stops", async (t) => {
  const core = await loadModule(t);
  const request = { ...await fitRequest(core, {}), id: 5 };
  await core.call("setNewestRequest", 6);
  const stopped = await core.call("fit", request);
  assert.equal(stopped.ok, false);
  assert.equal(stopped.stopped, true);
});
