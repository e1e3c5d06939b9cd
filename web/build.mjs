#!/usr/bin/env node
// Builds the page into one folder that any static host can serve:
//   node build.mjs --modules DIR --out DIR
// DIR of --modules holds the compiled core (pkhsim.js, pkhsim.wasm and the
// threaded pkhsim-threads.js, .wasm and .worker.js, built from
// web/CMakeLists.txt); the page's own scripts are bundled with esbuild
// from src/, with CodeMirror and uPlot, and coi-serviceworker is copied
// beside them.

import { build } from "esbuild";
import { promises as fs } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));

function option(name) {
  const at = process.argv.indexOf(name);
  if (at < 0 || at + 1 >= process.argv.length) {
    console.error(`usage: node build.mjs --modules DIR --out DIR (missing ${name})`);
    process.exit(2);
  }
  return path.resolve(process.argv[at + 1]);
}

const modules = option("--modules");
const out = option("--out");
await fs.rm(out, { recursive: true, force: true });
await fs.mkdir(out, { recursive: true });

const common = {
  bundle: true,
  minify: true,
  target: ["es2020"],
  legalComments: "none",
  logLevel: "warning",
};
await build({
  ...common,
  entryPoints: { main: path.join(here, "src", "main.js") },
  outdir: out,
  format: "esm",
});
await build({
  ...common,
  entryPoints: { worker: path.join(here, "src", "worker.js") },
  outdir: out,
  format: "iife",
});

const copies = [
  [path.join(here, "src", "index.html"), "index.html"],
  [path.join(here, "node_modules", "coi-serviceworker", "coi-serviceworker.min.js"),
   "coi-serviceworker.js"],
];
for (const name of ["pkhsim.js", "pkhsim.wasm", "pkhsim-threads.js",
                    "pkhsim-threads.wasm", "pkhsim-threads.worker.js"]) {
  copies.push([path.join(modules, name), name]);
}
for (const [from, to] of copies) await fs.copyFile(from, path.join(out, to));
console.log(`the page is in ${out}`);
