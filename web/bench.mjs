#!/usr/bin/env node
// The page's speed, a benchmark (never a test): medians of repetitions.
//   node bench.mjs module [--modules DIR]
//     the one-thread module under Node.js: 20,000 subjects of the built-in
//     design under PKH at seed 7 on one thread (engine_bench's
//     BM_ScalarRun is the native scalar kernel on the same work)
//   node bench.mjs page [--page DIR]
//     the built page in headless Chromium, served from 127.0.0.1: from
//     opening the page to the first curves drawn, with the headers
//     (threads) and without (one thread), each in a fresh browser context;
//     from a parameter change to its curves drawn (the default design, 20
//     subjects); and the bytes each page downloads, gzipped
// Each line printed names its figure.

import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";

const here = path.dirname(fileURLToPath(import.meta.url));
function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at >= 0 ? path.resolve(process.argv[at + 1]) : fallback;
}
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const ms = (value) => `${value.toFixed(value < 10 ? 2 : 0)} ms`;

async function moduleRun() {
  const modules = option("--modules", path.join(here, "..", "build", "web-wasm", "modules"));
  const factory = createRequire(import.meta.url)(path.join(modules, "pkhsim.js"));
  const core = await factory({ wasmBinary: readFileSync(path.join(modules, "pkhsim.wasm")) });
  const parameters = Object.fromEntries(core.parameters().map((p) => [p.name, p.defaultText]));
  const request = {
    id: 1, text: core.shippedDesigns().find((d) => d.name === "kestrovane").text,
    name: "kestrovane", parameters: { ...parameters, subjects: "20000" }, rules: ["PKH"],
    seed: 7, spread: false, threads: 1,
  };
  core.setNewestRequest(1);
  const times = [];
  for (let i = 0; i < 6; ++i) {
    const start = performance.now();
    if (!core.run(request).ok) throw new Error("the run failed");
    if (i > 0) times.push(performance.now() - start);
  }
  console.log(`module, 20,000 subjects of the built-in design, PKH, one thread: ` +
              `${ms(median(times))} (median of ${times.length})`);
}

function serve(root, isolation) {
  const args = [path.join(here, "serve.mjs"), "--root", root, "--port", "0"];
  if (!isolation) args.push("--no-isolation");
  const server = spawn(process.execPath, args, { stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((resolve) => {
    let text = "";
    server.stdout.on("data", (chunk) => {
      text += chunk;
      const match = /on (http:\/\/127\.0\.0\.1:\d+\/)/.exec(text);
      if (match) resolve({ server, address: match[1] });
    });
  });
}

async function pageFigures() {
  const root = option("--page", path.join(here, "..", "build", "web"));
  const { default: puppeteer } = await import("puppeteer-core");
  const servers = [await serve(root, true), await serve(root, false)];
  const profile = mkdtempSync(path.join(os.tmpdir(), "pkhsim-bench-"));
  let browser = null;
  try {
    browser = await puppeteer.launch({
      executablePath: process.env.PKHSIM_CHROMIUM ?? "/usr/bin/chromium",
      headless: true, userDataDir: profile,
      args: ["--disable-gpu", "--no-first-run",
             ...(process.getuid?.() === 0 ? ["--no-sandbox"] : [])],
    });
    const cases = [["with the headers", `${servers[0].address}#seed=7`],
                   ["without them, one thread", `${servers[1].address}?isolate=no#seed=7`]];
    const first = new Map(cases.map(([what]) => [what, []]));
    // Interleaved: each repetition opens every case once.
    for (let i = 0; i < 7; ++i) {
      for (const [what, url] of cases) {
        const context = await browser.createBrowserContext();
        const page = await context.newPage();
        await page.setViewport({ width: 1300, height: 1000 });
        await page.goto(url);
        await page.waitForSelector("body[data-first-curves-ms]", { timeout: 30000 });
        first.get(what).push(Number(await page.evaluate(() =>
          document.body.dataset.firstCurvesMs)));
        await context.close();
      }
    }
    for (const [what, times] of first) {
      console.log(`first curves from opening the page, ${what}: ${ms(median(times))} ` +
                  `(median of ${times.length}, cold cache)`);
    }

    for (const [what, url] of cases) {
      const page = await browser.newPage();
      await page.setViewport({ width: 1300, height: 1000 });
      await page.goto(url);
      await page.waitForSelector("body[data-drawn]", { timeout: 30000 });
      const changes = await page.evaluate(async () => {
        const input = document.getElementById("param-beta_e");
        const out = [];
        for (let i = 0; i < 60; ++i) {
          const before = Number(document.body.dataset.drawn);
          const asked = performance.now();
          input.value = String(0.01 + 0.0001 * (i + 1));
          input.dispatchEvent(new Event("input"));
          await new Promise((resolve) => {
            const look = () => (Number(document.body.dataset.drawn) > before
              ? resolve() : setTimeout(look, 1));
            look();
          });
          const timing = window.pkhsimPage.timings.at(-1);
          out.push({ total: timing.shownAt - asked, run: timing.runMs });
        }
        return out;
      });
      const kept = changes.slice(10);
      console.log(`a change of beta_e to its curves drawn, the default design at 20 ` +
                  `subjects, ${what}: ${ms(median(kept.map((c) => c.total)))}, of which the ` +
                  `run in the worker ${ms(median(kept.map((c) => c.run)))} ` +
                  `(median of ${kept.length})`);
      await page.close();
    }
  } finally {
    await browser?.close();
    for (const { server } of servers) process.kill(server.pid, "SIGTERM");
    rmSync(profile, { recursive: true, force: true });
  }

  const gzipped = (name) => gzipSync(readFileSync(path.join(root, name)), { level: 9 }).length;
  const page = ["index.html", "main.js", "main.css", "worker.js", "coi-serviceworker.js"];
  for (const [what, names] of [
    ["one thread", ["pkhsim.js", "pkhsim.wasm"]],
    ["threads", ["pkhsim-threads.js", "pkhsim-threads.wasm", "pkhsim-threads.worker.js"]]]) {
    const bytes = [...page, ...names].reduce((sum, name) => sum + gzipped(name), 0);
    const wasm = gzipped(names[1]);
    console.log(`the page's download, ${what}: ${(bytes / 1024).toFixed(0)} KiB gzipped ` +
                `(the module ${(wasm / 1024).toFixed(0)} KiB of it)`);
  }
}

if (process.argv[2] === "module") {
  await moduleRun();
} else if (process.argv[2] === "page") {
  await pageFigures();
} else {
  console.error("usage: node bench.mjs module [--modules DIR] | page [--page DIR]");
  process.exit(2);
}
