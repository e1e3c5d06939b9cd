// The page's Web Worker: it holds one instance of the compiled core and
// answers the page's requests with it, one at a time, so that a run never
// holds up the page. The threaded module is taken where the page is
// cross-origin isolated (its threads share memory through a
// SharedArrayBuffer), the one-thread module everywhere else.
//
// Messages in:  {type: "init", threaded}
//               {type: "run" | "files" | "sweep" | "fit" | "check" | "entry",
//                id, request}
// Messages out: {type: "ready", ...what the page builds its controls from}
//               {type: "done", id, kind, result, ms}
//               {type: "failed", message}

/* global createPkhsim */

let core = null;

function ready(threaded) {
  return {
    type: "ready",
    threaded,
    parameters: core.parameters(),
    shipped: core.shippedDesigns(),
    builtInName: core.builtInDesignName(),
    seeds: core.seeds(),
    // The number of the newest request lives here: the page writes it
    // into the shared memory so that a run in flight stops between its
    // batches of subjects.
    stopAddress: core.stopWordAddress(),
    memory: threaded ? core.wasmMemory : null,
  };
}

async function init(threaded) {
  const script = threaded ? "pkhsim-threads.js" : "pkhsim.js";
  const url = new URL(script, self.location.href).href;
  importScripts(url);
  core = await createPkhsim({
    mainScriptUrlOrBlob: url,
    locateFile: (path) => new URL(path, self.location.href).href,
  });
  self.postMessage(ready(threaded));
}

const calls = {
  run: (request) => core.run(request),
  files: (request) => core.runFiles(request),
  sweep: (request) => core.sweep(request),
  fit: (request) => core.fit(request),
  check: (request) => core.checkDesign(request.text, request.name),
  entry: (request) => core.readEntry(request.name, request.text),
};

self.onmessage = (event) => {
  const message = event.data;
  if (message.type === "init") {
    init(message.threaded).catch((error) =>
      self.postMessage({ type: "failed", message: String(error) }),
    );
    return;
  }
  const call = calls[message.type];
  if (!call || !core) return;
  const start = performance.now();
  let result;
  try {
    result = call(message.request);
  } catch (error) {
    result = { ok: false, message: String(error) };
  }
  self.postMessage({
    type: "done",
    id: message.id,
    kind: message.type,
    result,
    ms: performance.now() - start,
  });
};
