#!/usr/bin/env node
// A static file server for the built page, on 127.0.0.1 only, for a look
// and for the tests: any static host serves the same folder.
//   node serve.mjs [--root DIR] [--port N] [--no-isolation]
// With the COOP/COEP headers (Cross-Origin-Opener-Policy: same-origin,
// Cross-Origin-Embedder-Policy: require-corp) the page is cross-origin
// isolated and takes the threaded module; --no-isolation leaves them out,
// as most static hosts do. Port 0 takes a free one. Prints the address
// once it listens: "serving DIR on http://127.0.0.1:PORT/".

import { createReadStream, promises as fs } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".wasm": "application/wasm",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".txt": "text/plain; charset=utf-8",
  ".csv": "text/csv; charset=utf-8",
};

function option(args, name, fallback) {
  const at = args.indexOf(name);
  return at >= 0 && at + 1 < args.length ? args[at + 1] : fallback;
}

export function startServer({ root, port = 8000, isolation = true }) {
  const base = path.resolve(root);
  const server = createServer(async (request, response) => {
    const headers = { "Cache-Control": "no-cache" };
    if (isolation) {
      headers["Cross-Origin-Opener-Policy"] = "same-origin";
      headers["Cross-Origin-Embedder-Policy"] = "require-corp";
    }
    let name;
    try {
      name = decodeURIComponent(new URL(request.url, "http://x").pathname);
    } catch {
      response.writeHead(400, headers).end();
      return;
    }
    if (name.endsWith("/")) name += "index.html";
    const file = path.join(base, path.normalize(name));
    if (file !== base && !file.startsWith(base + path.sep)) {
      response.writeHead(403, headers).end();
      return;
    }
    try {
      const stat = await fs.stat(file);
      if (!stat.isFile()) throw new Error("not a file");
      headers["Content-Type"] =
        types[path.extname(file)] ?? "application/octet-stream";
      headers["Content-Length"] = stat.size;
      response.writeHead(200, headers);
      if (request.method === "HEAD") {
        response.end();
      } else {
        createReadStream(file).pipe(response);
      }
    } catch {
      response.writeHead(404, headers).end("not found\n");
    }
  });
  return new Promise((resolve) => {
    server.listen(port, "127.0.0.1", () => resolve(server));
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const here = path.dirname(fileURLToPath(import.meta.url));
  const root = option(args, "--root", path.join(here, "..", "build", "web"));
  const port = Number(option(args, "--port", process.env.PKHSIM_WEB_PORT ?? 8000));
  const isolation = !args.includes("--no-isolation");
  const server = await startServer({ root, port, isolation });
  const { port: bound } = server.address();
  console.log(`serving ${path.resolve(root)} on http://127.0.0.1:${bound}/` +
              (isolation ? "" : " (without the COOP/COEP headers)"));
  for (const signal of ["SIGINT", "SIGTERM"]) {
    process.on(signal, () => process.exit(0));
  }
}
