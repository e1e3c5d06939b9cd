// What the page's tests share: where the built files and the native runner
// are, the runner's files for a set of options, a static server of the
// page started on 127.0.0.1 and stopped by its process id, and Chromium.
//
// From the environment (./dev.sh sets them):
//   PKHSIM_CLI          the native runner, pkhsim-cli
//   PKHSIM_WEB_MODULES  the compiled modules (build/web-wasm/modules)
//   PKHSIM_WEB_PAGE     the built page (build/web)
//   PKHSIM_CHROMIUM     the browser (default: chromium on PATH)

import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { Worker } from "node:worker_threads";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "..", "..");
export const cli = process.env.PKHSIM_CLI ?? path.join(root, "build", "pkhsim-cli");
export const modules = process.env.PKHSIM_WEB_MODULES ??
  path.join(root, "build", "web-wasm", "modules");
export const pageDir = process.env.PKHSIM_WEB_PAGE ?? path.join(root, "build", "web");

export function temporaryFolder(t) {
  const dir = mkdtempSync(path.join(os.tmpdir(), "pkhsim-web-"));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// Every file the runner writes for `args` in a folder of its own, by name,
// as bytes; with `table`, the one file of that name (a sweep's table).
export function runnerFiles(t, args, designText, table) {
  const dir = temporaryFolder(t);
  const full = [...args];
  if (designText !== undefined) {
    writeFileSync(path.join(dir, "mine.design"), designText);
    full.push("--design", path.join(dir, "mine.design"));
  }
  const out = path.join(dir, "out");
  execFileSync(cli, [...full, "--quiet", "--out", table ? path.join(dir, table) : out],
               { env: { ...process.env, LC_ALL: "C" } });
  if (table) return { [table]: readFileSync(path.join(dir, table)) };
  const files = {};
  for (const name of readdirSync(out)) files[name] = readFileSync(path.join(out, name));
  return files;
}

// The runner's advice for a fit whose searches ran out of evaluations, in
// the words of the page's Fit box.
export function inPageWords(text) {
  return text.replace(/give --max-evaluations (\d+)( or --global)?/g,
    (_, more, global) => `raise Evaluations to ${more}${global ? " or tick Global search first" : ""}`)
    .replace(/give --global/g, "tick Global search first");
}

// The module `name` in a worker thread of its own, as the page holds it
// in a Web Worker: `call(name, ...args)` calls its function. Ended with
// `t` (with the threads of the threaded module, which would keep Node.js
// alive).
export async function loadModule(t, name = "pkhsim") {
  const source = `
    const { parentPort, workerData } = require("node:worker_threads");
    const { readFileSync } = require("node:fs");
    const factory = require(workerData.js);
    factory({ wasmBinary: readFileSync(workerData.wasm) }).then((core) => {
      parentPort.on("message", ({ id, name, args }) => {
        let result, error;
        try { result = core[name](...args); } catch (e) { error = String(e); }
        parentPort.postMessage({ id, result, error });
      });
      parentPort.postMessage({ ready: true });
    });`;
  const worker = new Worker(source, {
    eval: true,
    workerData: { js: path.join(modules, `${name}.js`),
                  wasm: path.join(modules, `${name}.wasm`) },
  });
  t.after(() => worker.terminate());
  const calls = new Map();
  let next = 0;
  await new Promise((resolve, reject) => {
    worker.once("error", reject);
    worker.on("message", (message) => {
      if (message.ready) return resolve();
      const call = calls.get(message.id);
      calls.delete(message.id);
      if (message.error) call.reject(new Error(message.error)); else call.resolve(message.result);
    });
  });
  return {
    call(fn, ...args) {
      next += 1;
      const id = next;
      return new Promise((resolve, reject) => {
        calls.set(id, { resolve, reject });
        worker.postMessage({ id, name: fn, args });
      });
    },
  };
}

// The page served from pageDir on a free port; stopped when `t` ends.
export async function servePage(t, { isolation = true } = {}) {
  const args = [path.join(here, "..", "serve.mjs"), "--root", pageDir, "--port", "0"];
  if (!isolation) args.push("--no-isolation");
  const server = spawn(process.execPath, args, { stdio: ["ignore", "pipe", "inherit"] });
  t.after(() => { if (server.exitCode === null) process.kill(server.pid, "SIGTERM"); });
  const address = await new Promise((resolve, reject) => {
    let text = "";
    server.stdout.on("data", (chunk) => {
      text += chunk;
      const match = /on (http:\/\/127\.0\.0\.1:\d+\/)/.exec(text);
      if (match) resolve(match[1]);
    });
    server.on("exit", (code) => reject(new Error(`the server ended (${code})`)));
  });
  return address;
}

function chromiumPath() {
  if (process.env.PKHSIM_CHROMIUM) return process.env.PKHSIM_CHROMIUM;
  for (const dir of (process.env.PATH ?? "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(dir, name);
      try {
        execFileSync(candidate, ["--version"], { stdio: "ignore" });
        return candidate;
      } catch {
        // not there
      }
    }
  }
  throw new Error("no chromium on PATH (Debian: apt-get install chromium)");
}

// Headless Chromium, closed when `t` ends and then ended by its process id
// should it still run. Its sandbox stays on but for root, for whom
// Chromium will not start with it.
export async function launchBrowser(t) {
  const { default: puppeteer } = await import("puppeteer-core");
  const args = ["--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync"];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const userDataDir = mkdtempSync(path.join(os.tmpdir(), "pkhsim-chromium-"));
  const browser = await puppeteer.launch({
    executablePath: chromiumPath(), headless: true, args, userDataDir,
  });
  const pid = browser.process().pid;
  t.after(async () => {
    await Promise.race([browser.close().catch(() => {}),
                        new Promise((resolve) => setTimeout(resolve, 5000))]);
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // already ended
    }
    rmSync(userDataDir, { recursive: true, force: true });
  });
  return browser;
}
