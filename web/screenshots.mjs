#!/usr/bin/env node
// Takes the pictures of the page in docs/ with headless Chromium: the
// built page (build/web) served from 127.0.0.1 by serve.mjs.
//   node screenshots.mjs [--page DIR] [--out DIR]
// web-page.png: the built-in design under both rules, side by side;
// web-fit.png: a fit of blocking to observed means; web-narrow.png: a
// design of one's own with its standard-deviation bands on a narrow
// screen; web-design-error.png: a design's error marked in the editor.

import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import puppeteer from "puppeteer-core";

const here = path.dirname(fileURLToPath(import.meta.url));
function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at >= 0 ? path.resolve(process.argv[at + 1]) : fallback;
}
const pageDir = option("--page", path.join(here, "..", "build", "web"));
const out = option("--out", path.join(here, "..", "docs"));

const server = spawn(process.execPath, [path.join(here, "serve.mjs"), "--root", pageDir,
  "--port", "0"], { stdio: ["ignore", "pipe", "inherit"] });
const address = await new Promise((resolve) => {
  let text = "";
  server.stdout.on("data", (chunk) => {
    text += chunk;
    const match = /on (http:\/\/127\.0\.0\.1:\d+\/)/.exec(text);
    if (match) resolve(match[1]);
  });
});
const profile = mkdtempSync(path.join(os.tmpdir(), "pkhsim-shots-"));
let browser = null;

async function open(hash, width, height) {
  const page = await browser.newPage();
  await page.setViewport({ width, height, deviceScaleFactor: 1 });
  await page.goto(`${address}#${hash}`);
  await page.waitForSelector("body[data-drawn]", { timeout: 30000 });
  return page;
}
const settle = () => new Promise((resolve) => setTimeout(resolve, 400));

try {
  browser = await puppeteer.launch({
    executablePath: process.env.PKHSIM_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    userDataDir: profile,
    args: ["--disable-gpu", "--no-first-run", "--font-render-hinting=none",
           ...(process.getuid?.() === 0 ? ["--no-sandbox"] : [])],
  });
  let page = await open("design=kestrovane&rule=Both&seed=7&layout=side&tab=1", 1400, 1100);
  await settle();
  await page.screenshot({ path: path.join(out, "web-page.png") });
  await page.close();

  page = await open("design=blocking&rule=Both&seed=7", 1400, 1500);
  const data = path.join(profile, "blocking-means.csv");
  writeFileSync(data, "experiment,block,cue,value,sem\nBlocking,20,A,0.85,0.05\n" +
    "Blocking,30,X,0.08,0.04\nControl,20,B,0.8,0.05\nControl,30,X,0.45,0.06\n" +
    "Control,30,AX,0.9,0.1\n");
  await (await page.$("#fit-file")).uploadFile(data);
  await page.waitForFunction(() => document.getElementById("fit-data").value.length > 0);
  const drawn = Number(await page.evaluate(() => document.body.dataset.drawn));
  await page.click("#fit-run");
  await page.waitForFunction((before) => Number(document.body.dataset.drawn) > before &&
    !document.getElementById("fit-download").disabled, { timeout: 120000 }, drawn);
  await settle();
  await page.screenshot({ path: path.join(out, "web-fit.png"), fullPage: true });
  await page.close();

  // A design whose subjects differ enough for their spread to show.
  const chance = new URLSearchParams({ name: "chance", text: "design: Chance\ncues: A X\n" +
    "report: AX\nTraining: 30A+/30A-/30AX+/30X- | 20AX-\n", gamma: "0.3", beta_e: "0.2",
    beta_i: "0.2", startalpha: "0.5", lambda: "1", subjects: "20", rule: "PKH+", seed: "7",
    spread: "sd" });
  page = await open(chance.toString(), 420, 900);
  await settle();
  await page.evaluate(() => document.getElementById("figure").scrollIntoView());
  await settle();
  await page.screenshot({ path: path.join(out, "web-narrow.png") });
  await page.close();

  const mine = "# Blocking, and a control that pretrains B\ndesign: Mine\ncues: A B X\n" +
    "report: AX\nBlocking: 20A+ | 10AX+\nControl: 20B+ | 10AX+\n";
  page = await open(`name=mine&text=${encodeURIComponent(mine)}&rule=PKH&seed=7`, 1400, 900);
  await page.click(".cm-content");
  await page.keyboard.down("Control");
  await page.keyboard.press("End");
  await page.keyboard.up("Control");
  await page.keyboard.type("Probe: 10A+ | 5Z-");
  await page.waitForSelector(".cm-lintRange-error", { timeout: 10000 });
  await settle();
  await (await page.$('section[aria-labelledby="design-heading"]'))
    .screenshot({ path: path.join(out, "web-design-error.png") });
  console.log(`the pictures are in ${out}`);
} finally {
  await browser?.close();
  process.kill(server.pid, "SIGTERM");
  rmSync(profile, { recursive: true, force: true });
}
