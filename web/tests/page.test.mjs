// The page in headless Chromium, served from 127.0.0.1 by serve.mjs: it
// draws, follows a change, offers the runner's files, marks a design's
// error at its line, and takes the threaded core only where it is
// cross-origin isolated.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { unzipSync } from "fflate";
import { cli, inPageWords, launchBrowser, runnerFiles, servePage, temporaryFolder } from "./support.mjs";

const everyDefault = ["--gamma", "0.01", "--beta_i", "0.01", "--startalpha", "0.5",
                      "--lambda", "1", "--subjects", "20"];

async function openPage(t, browser, url) {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  t.after(() => assert.deepEqual(errors, [], "the page threw"));
  await page.setViewport({ width: 1300, height: 1000 });
  await page.goto(url);
  await page.waitForSelector("body[data-drawn]", { timeout: 20000 });
  return page;
}

async function downloadsTo(page, dir) {
  const session = await page.createCDPSession();
  await session.send("Browser.setDownloadBehavior", {
    behavior: "allow", downloadPath: dir, eventsEnabled: true,
  });
}

async function downloaded(dir, name) {
  const file = path.join(dir, name);
  for (let i = 0; i < 200 && !existsSync(file); ++i) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.ok(existsSync(file), `${name} was not downloaded (${readdirSync(dir)})`);
  return readFileSync(file);
}

async function drawnAfter(page, id) {
  await page.waitForFunction((before) => Number(document.body.dataset.drawn) > before,
                             { timeout: 20000 }, id);
  return Number(await page.evaluate(() => document.body.dataset.drawn));
}

// The read-out of the first chart (net strengths) at the last block.
async function lastBlockReadOut(page) {
  const chart = await page.$(".panel .chart");
  await chart.focus();
  await page.keyboard.press("End");
  return page.$eval(".panel .tooltip", (tip) => tip.innerText);
}

function tidyValue(csv, experiment, block, cue) {
  const lines = csv.toString().split("\r\n");
  const header = lines[0].split(",");
  const at = (name) => header.indexOf(name);
  const row = lines.map((l) => l.split(",")).find((cells) =>
    cells[at("experiment")] === experiment && cells[at("block")] === block &&
    cells[at("cue")] === cue);
  return Number(row[at("v_net")]);
}

test("the page in Chromium, cross-origin isolated", async (t) => {
  const address = await servePage(t);
  const browser = await launchBrowser(t);
  const page = await openPage(t, browser, `${address}#design=kestrovane&rule=PKH&seed=7`);

  await t.test("the threaded core runs", async () => {
    assert.equal(await page.evaluate(() => self.crossOriginIsolated), true);
    assert.ok(Number(await page.evaluate(() => document.body.dataset.threads)) > 1);
    assert.match(await page.$eval("#where", (e) => e.textContent), /threads/);
  });

  await t.test("a changed parameter is drawn, with the runner's numbers", async (t) => {
    const before = Number(await page.evaluate(() => document.body.dataset.drawn));
    const entry = await page.$("#param-beta_e");
    await entry.click({ clickCount: 3 });
    await entry.type("0.03");
    await drawnAfter(page, before);
    await page.waitForFunction(() =>
      document.getElementById("drawn").textContent.includes("beta_e 0.03"));
    assert.match(await page.evaluate(() => location.hash), /beta_e=0\.03/);
    const runner = runnerFiles(t, ["--seed", "7", "--beta_e", "0.03", "--tidy", ...everyDefault]);
    const readOut = await lastBlockReadOut(page);
    assert.match(readOut, /^block 312/);
    const a = tidyValue(runner["PKH Kestrovane.csv"], "1", "312", "A");
    const shown = /\nA ([-0-9.e]+)/.exec(readOut);
    assert.ok(shown, readOut);
    assert.equal(Number(shown[1]), Number(a.toPrecision(6)));
  });

  await t.test("the tidy CSV and the results files are the runner's bytes", async (t) => {
    const dir = temporaryFolder(t);
    await downloadsTo(page, dir);
    const runner = runnerFiles(t, ["--seed", "7", "--beta_e", "0.03", "--tidy", ...everyDefault]);
    await page.click("#download-tidy");
    const tidy = await downloaded(dir, "PKH Kestrovane.csv");
    assert.ok(tidy.equals(runner["PKH Kestrovane.csv"]), "the tidy CSV differs");
    await page.click("#download-results");
    const zip = unzipSync(await downloaded(dir, "PKH Kestrovane results.zip"));
    const names = Object.keys(runner).filter((n) => n.endsWith(".txt")).sort();
    assert.deepEqual(Object.keys(zip).sort(), names);
    for (const name of names) {
      assert.ok(Buffer.from(zip[name]).equals(runner[name]), `${name} differs`);
    }
  });

  await t.test("a sweep's table is the runner's", async (t) => {
    const dir = temporaryFolder(t);
    await downloadsTo(page, dir);
    await page.select("#sweep-parameter", "gamma");
    const axis = await page.$("#sweep-axis");
    await axis.click({ clickCount: 3 });
    await axis.type("0.01:0.1:3");
    await page.click("#sweep-run");
    await page.waitForFunction(() => !document.getElementById("sweep-download").disabled,
                               { timeout: 30000 });
    await page.click("#sweep-download");
    const table = await downloaded(dir, "sweep.csv");
    const runner = runnerFiles(t, ["sweep", "--gamma", "0.01:0.1:3", "--seed", "7",
      "--beta_e", "0.03", "--beta_i", "0.01", "--startalpha", "0.5", "--lambda", "1",
      "--subjects", "20"], undefined, "sweep.csv");
    assert.ok(table.equals(runner["sweep.csv"]), "the sweep table differs");
  });

  await t.test("a fit of an opened CSV is the runner's, and its values are drawn", async (t) => {
    const dir = temporaryFolder(t);
    await downloadsTo(page, dir);
    const data = path.join(dir, "means.csv");
    writeFileSync(data, "experiment,block,cue,value\n1,50,A,0.4\n1,100,A,0.5\n" +
                  "1,312,A,0.8\n1,312,B,0.7\n");
    const input = await page.$("#fit-file");
    await input.uploadFile(data);
    await page.waitForFunction(() => document.getElementById("fit-data").value.includes("1,312,B"));
    // 300 subjects: enough for a fit to share each run's subjects out.
    for (const [id, text] of [["#fit-starts", "2"], ["#fit-evaluations", "200"],
                              ["#param-subjects", "300"]]) {
      const entry = await page.$(id);
      await entry.click({ clickCount: 3 });
      await entry.type(text);
    }
    const before = Number(await page.evaluate(() => document.body.dataset.drawn));
    await page.click("#fit-run");
    await page.waitForFunction(() => !document.getElementById("fit-download").disabled,
                               { timeout: 60000 });
    await drawnAfter(page, before);

    const out = path.join(dir, "runner");
    const printed = execFileSync(cli, ["fit", "--data", data, "--free", "beta_e", "--seed", "7",
      "--starts", "2", "--max-evaluations", "200", ...everyDefault.slice(0, -2), "--subjects", "300",
      "--out", out],
    { env: { ...process.env, LC_ALL: "C" } }).toString();
    const summary = await page.$eval("#fit-summary", (e) => e.textContent);
    assert.equal(summary,
                 inPageWords(printed.split("\n").filter((l) => !l.includes(path.sep)).join("\n")));
    await page.click("#fit-download");
    const zip = unzipSync(await downloaded(dir, "fit.zip"));
    for (const name of ["fit.csv", "fit-predictions.csv"]) {
      assert.ok(Buffer.from(zip[name]).equals(readFileSync(path.join(out, name))), `${name} differs`);
    }
    // The entry holds the fitted value, which the curves now follow.
    const table = readFileSync(path.join(out, "fit.csv"), "utf8").split("\r\n");
    const fittedText = table[1].split(",")[table[0].split(",").indexOf("beta_e")];
    const entry = await page.$eval("#param-beta_e", (e) => e.value);
    assert.equal(Math.fround(Number(entry)), Math.fround(Number(fittedText)));
    await page.waitForFunction((text) =>
      document.getElementById("drawn").textContent.includes(`beta_e ${text} `), {}, entry);
    // The data over the net strengths, and its values in the read-out.
    const legend = await page.$$eval(".panel:first-child .legend-entry", (es) =>
      es.map((e) => e.textContent));
    assert.deepEqual(legend.filter((n) => n.endsWith(" data")), ["A data", "B data"]);
    assert.match(await lastBlockReadOut(page), /\nA data 0\.8\n.*B data 0\.7/s);
    await page.click("#download-svg");
    const svg = (await downloaded(dir, "PKH Kestrovane expt1.svg")).toString();
    assert.equal(svg.match(/<circle [^>]*clip-path/g).length, 4, "the data's dots in the SVG");
    assert.match(svg, />A data</);
  });

  await t.test("a design's error is marked at its line as one types", async () => {
    await page.click("#editor-box summary");
    await page.click(".cm-content");
    await page.keyboard.down("Control");
    await page.keyboard.press("a");
    await page.keyboard.up("Control");
    await page.keyboard.type("design: Mine\nG: 10A+ |\n");
    await page.waitForSelector(".cm-lintRange-error", { timeout: 10000 });
    const message = await page.$eval("#design-message", (e) => e.textContent);
    assert.equal(message, "line 2, column 10: empty phase");
    const line = await page.evaluate(() => {
      const mark = document.querySelector(".cm-lintRange-error");
      const lines = [...document.querySelectorAll(".cm-content .cm-line")];
      return lines.indexOf(mark.closest(".cm-line")) + 1;
    });
    assert.equal(line, 2);
    // Mended, the design runs and its address holds its text.
    const before = Number(await page.evaluate(() => document.body.dataset.drawn));
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("End");
    await page.keyboard.type(" 5B-");
    await drawnAfter(page, before);
    await page.waitForFunction(() => !document.querySelector(".cm-lintRange-error"));
    assert.equal(await page.$eval("#design-message", (e) => e.textContent), "");
    assert.equal(await page.evaluate(() =>
      new URLSearchParams(location.hash.slice(1)).get("text")), "design: Mine\nG: 10A+ | 5B-\n");
    assert.equal(await page.$eval("#tabs", (e) => e.textContent), "G");
  });
});

test("the page without isolation runs the one-thread core, and a link reproduces it",
  async (t) => {
    const address = await servePage(t, { isolation: false });
    const browser = await launchBrowser(t);
    const text = "design: Mine\ncues: A X\nreport: AX\nG: 10A+ | 8AX+\nH: 10X- | 8AX+\n";
    // beta_i 1e99 is refused, and the default drawn.
    const hash = new URLSearchParams({ name: "mine", text, gamma: "0.05", beta_e: "0.01",
      beta_i: "1e99", startalpha: "0.5", lambda: "1", subjects: "30", rule: "Both",
      seed: "321" });
    const page = await openPage(t, browser, `${address}?isolate=no#${hash}`);
    assert.equal(await page.evaluate(() => self.crossOriginIsolated), false);
    assert.equal(await page.evaluate(() => document.body.dataset.threads), "1");
    assert.match(await page.$eval("#drawn", (e) => e.textContent),
                 /PKH and PKH\+ · gamma 0\.05 .* beta_i 0\.01 .* subjects 30 · seed 321/);
    assert.equal(await page.$eval("#param-beta_i-message", (e) => e.textContent),
                 "The link's beta_i 1e99 is beyond single precision: 0.01 is used.");
    const dir = temporaryFolder(t);
    await downloadsTo(page, dir);
    await page.click("#download-tidy");
    const runner = runnerFiles(t, ["--seed", "321", "--model", "PKH,PKH+", "--tidy",
      "--gamma", "0.05", "--beta_e", "0.01", "--beta_i", "0.01", "--startalpha", "0.5",
      "--lambda", "1", "--subjects", "30"], text);
    for (const name of ["PKH Mine.csv", "PKH+ Mine.csv"]) {
      assert.ok((await downloaded(dir, name)).equals(runner[name]), `${name} differs`);
    }
  });

test("on a host without the headers, coi-serviceworker isolates the page", async (t) => {
  const address = await servePage(t, { isolation: false });
  const browser = await launchBrowser(t);
  const page = await openPage(t, browser, `${address}#seed=5`);
  await page.waitForFunction(() => self.crossOriginIsolated === true &&
                             Number(document.body.dataset.threads) > 1, { timeout: 20000 });
});
