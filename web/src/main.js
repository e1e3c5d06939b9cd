// The page: the controls, the runs in Web Workers, the charts, the
// downloads and the address that reproduces what is drawn. Every number
// drawn and every file offered comes from the compiled core; the page
// only carries them.

import "uplot/dist/uPlot.min.css";
import "./style.css";
import { zipSync, strToU8 } from "fflate";
import { createEditor } from "./editor.js";
import { GroupFigure, sweepChart } from "./charts.js";
import { figureSvg, pngOf } from "./figure.js";
import { singleText } from "./numbers.js";

const $ = (id) => document.getElementById(id);
const threaded = self.crossOriginIsolated === true &&
  typeof SharedArrayBuffer !== "undefined";
const threadCount = threaded ? Math.min(navigator.hardwareConcurrency || 4, 8) : 1;
// Past this a run in flight in the one-thread module, which cannot look
// for a stop, is ended with its worker when a newer change waits.
const stopAfterMs = 250;
const maxSweepPoints = 2000;


// The calls a restart of their worker ends.
const stoppable = new Set(["run", "sweep", "fit"]);

// One Web Worker holding one instance of the core.
class CoreWorker {
  constructor(name, threadedModule = threaded) {
    this.name = name;
    this.threaded = threadedModule;
    this.calls = new Map();
    this.start();
  }

  start() {
    this.ready = new Promise((resolve, reject) => {
      this.worker = new Worker("worker.js", { name: this.name });
      this.worker.onmessage = (event) => {
        const message = event.data;
        if (message.type === "ready") {
          this.info = message;
          if (message.memory) this.memory = message.memory;
          resolve(message);
        } else if (message.type === "failed") {
          reject(new Error(message.message));
        } else if (message.type === "done") {
          const call = this.calls.get(message.id);
          if (!call) return;
          this.calls.delete(message.id);
          call.resolve(message);
        }
      };
      this.worker.onerror = (event) => reject(new Error(event.message));
      this.worker.postMessage({ type: "init", threaded: this.threaded });
    });
    // Calls made before a restart are sent again, but for runs, which the
    // page asks for anew, and the sweeps and fits that the restart ended.
    for (const [id, call] of this.calls) {
      if (stoppable.has(call.type)) {
        this.calls.delete(id);
        call.resolve({ id, kind: call.type, result: { ok: false, stopped: true } });
      } else {
        this.ready.then(() => this.post(call.type, id, call.request));
      }
    }
  }

  post(type, id, request) {
    this.worker.postMessage({ type, id, request });
  }

  call(type, request, id = nextId()) {
    return new Promise((resolve) => {
      this.calls.set(id, { type, request, resolve });
      this.ready.then(() => this.post(type, id, request));
    });
  }

  // Tells a threaded run in flight that request `id` is the newest.
  setNewest(id) {
    if (!this.memory || !this.info) return;
    const words = new Int32Array(this.memory.buffer);
    Atomics.store(words, this.info.stopAddress >> 2, id);
  }

  restart() {
    this.worker.terminate();
    this.start();
  }
}

let lastId = 0;
function nextId() {
  lastId += 1;
  return lastId;
}
// Never stopped by a newer live run.
const unstoppable = 2 ** 31 - 1;

const live = new CoreWorker("runs");
const jobs = new CoreWorker("jobs");

// What the page holds.
const state = {
  parameters: [],          // descriptors, in the core's order
  entries: {},             // name -> accepted text
  designName: "kestrovane",
  designText: "",
  shippedName: "kestrovane", // the shipped design shown, "" once edited
  designOk: true,
  rule: "PKH",
  layout: "overlaid",
  spread: "none",
  seed: 1,
  tab: 0,
  drawn: null,             // {request, result}
  pinned: null,            // {request, result}
  sweep: null,             // {request, result}
  observed: null,          // the last fit's data: {text, name, rows}
  appliedSettings: "",
};
const timings = [];
window.pkhsimPage = { timings, state, threaded, threadCount };

function rulesOf(rule) {
  return rule === "Both" ? ["PKH", "PKH+"] : [rule];
}

function request(extra = {}) {
  return {
    id: 0,
    text: state.designText,
    name: state.designName,
    parameters: { ...state.entries },
    rules: rulesOf(state.rule),
    seed: state.seed,
    spread: state.spread !== "none",
    threads: threadCount,
    ...extra,
  };
}

function describe(req) {
  const params = state.parameters.map((p) => `${p.name} ${req.parameters[p.name]}`);
  return `${req.rules.join(" and ")} · ${params.join(" · ")} · seed ${req.seed}`;
}

// ---- the live runs: the newest change wins ----

let inFlight = null;
let pending = null;
let stopTimer = 0;

function scheduleRun() {
  if (!state.designOk) return;
  pending = { ...request(), id: nextId(), asked: performance.now() };
  if (inFlight) {
    live.setNewest(pending.id);
    if (!threaded && !stopTimer) {
      stopTimer = setTimeout(() => {
        stopTimer = 0;
        if (inFlight && pending) {
          inFlight = null;
          live.restart();
          sendPending();
        }
      }, stopAfterMs);
    }
    return;
  }
  sendPending();
}

function sendPending() {
  if (!pending) return;
  const req = pending;
  pending = null;
  inFlight = req;
  live.setNewest(req.id);
  live.call("run", req, req.id).then((message) => {
    if (inFlight !== req) return;
    inFlight = null;
    clearTimeout(stopTimer);
    stopTimer = 0;
    const result = message.result;
    if (result.ok && !pending) {
      draw(req, result, message.ms);
    } else if (!result.ok && !result.stopped) {
      $("design-message").textContent = result.message;
    }
    sendPending();
  });
}

// ---- drawing ----

const figure = new GroupFigure($("panels"), (text) => { $("readout").textContent = text; });

function groupTitle(group) {
  return state.drawn?.result.runs[0].design === window.pkhsimPage.builtInName
    ? `Experiment ${group.label}` : group.name;
}

function matchingGroup(run, group) {
  return run.groups.find((g) => g.name === group.name &&
    g.rows === group.rows && g.cues.join() === group.cues.join() &&
    g.compounds.join() === group.compounds.join());
}

function viewOf(tab) {
  const runs = state.drawn.result.runs;
  const group = runs[0].groups[tab];
  const both = runs.length > 1;
  const styleOf = (rule) => (rule === "PKH+" && both ? "dashed" : "solid");
  const pinnedEntries = (rules) => {
    if (!state.pinned) return [];
    const all = state.pinned.result.runs
      .map((run) => ({ run, group: matchingGroup(run, group), style: styleOf(run.rule) }))
      .filter((e) => e.group);
    const same = all.filter((e) => rules.includes(e.run.rule));
    return same.length ? same : all;
  };
  let columns;
  if (both && state.layout === "side") {
    columns = runs.map((run) => ({
      title: run.rule,
      live: [{ run, group: run.groups[tab], style: "solid" }],
      pinned: pinnedEntries([run.rule]).map((e) => ({ ...e, style: "solid" })),
    }));
  } else {
    columns = [{
      title: both ? "PKH solid, PKH+ dashed" : "",
      live: runs.map((run) => ({ run, group: run.groups[tab], style: styleOf(run.rule) })),
      pinned: pinnedEntries(runs.map((r) => r.rule)),
    }];
  }
  // The fit's data, drawn over the curves of the design it was read
  // against, on the curves' scale (the identity response).
  const observed = state.observed && state.observed.text === state.drawn.request.text &&
    state.observed.name === state.drawn.request.name
    ? state.observed.rows.filter((o) => o.group === tab) : [];
  for (const column_ of columns) column_.observed = observed;
  const narrow = window.matchMedia("(max-width: 700px)").matches;
  return { group, columns, spread: state.spread, height: narrow ? 190 : 230 };
}

function phaseLine(group) {
  return group.phaseBlocks.map((blocks, i) =>
    `phase ${i + 1}: ${blocks} blocks of ${group.phaseTexts[i] ?? ""}`).join("; ");
}

function buildTabs() {
  const tabs = $("tabs");
  const groups = state.drawn.result.runs[0].groups;
  const titles = groups.map(groupTitle);
  if (tabs.dataset.titles === JSON.stringify(titles)) return;
  tabs.dataset.titles = JSON.stringify(titles);
  tabs.replaceChildren();
  if (state.tab >= groups.length) state.tab = 0;
  titles.forEach((title, i) => {
    const tab = document.createElement("button");
    tab.type = "button";
    tab.setAttribute("role", "tab");
    tab.id = `tab-${i}`;
    tab.setAttribute("aria-controls", "panels");
    tab.textContent = title;
    tab.addEventListener("click", () => selectTab(i, false));
    tab.addEventListener("keydown", (event) => {
      const moves = { ArrowRight: i + 1, ArrowLeft: i - 1, Home: 0, End: titles.length - 1 };
      if (event.key in moves) {
        event.preventDefault();
        selectTab((moves[event.key] + titles.length) % titles.length, true);
      }
    });
    tabs.append(tab);
  });
  markTabs();
}

function markTabs() {
  [...$("tabs").children].forEach((tab, i) => {
    const selected = i === state.tab;
    tab.setAttribute("aria-selected", String(selected));
    tab.tabIndex = selected ? 0 : -1;
  });
  $("panels").setAttribute("aria-labelledby", `tab-${state.tab}`);
}

function selectTab(i, focus) {
  state.tab = i;
  markTabs();
  if (focus) $(`tab-${i}`).focus();
  render();
  saveAddress();
}

function render() {
  if (!state.drawn) return;
  buildTabs();
  const view = viewOf(state.tab);
  $("phases").textContent = phaseLine(view.group);
  figure.update(view);
}

function draw(req, result, ms) {
  state.drawn = { request: req, result };
  window.pkhsimPage.builtInName = live.info.builtInName;
  render();
  $("drawn").textContent = `Drawn: ${describe(req)}` +
    (state.pinned ? `. Pinned, faint: ${describe(state.pinned.request)}` : "");
  requestAnimationFrame(() => {
    const shown = performance.now();
    timings.push({ id: req.id, runMs: ms, toFrameMs: shown - req.asked, shownAt: shown });
    if (timings.length > 500) timings.shift();
    document.body.dataset.drawn = String(req.id);
    document.body.dataset.drawnSeed = String(req.seed);
    if (!document.body.dataset.firstCurvesMs) {
      document.body.dataset.firstCurvesMs = String(shown);
    }
  });
}

// ---- the address ----

function saveAddress() {
  const params = new URLSearchParams();
  if (state.shippedName) {
    params.set("design", state.shippedName);
  } else {
    params.set("name", state.designName);
    params.set("text", state.designText);
  }
  for (const p of state.parameters) params.set(p.name, state.entries[p.name]);
  params.set("rule", state.rule);
  params.set("seed", String(state.seed));
  if (state.spread !== "none") params.set("spread", state.spread);
  if (state.layout !== "overlaid") params.set("layout", state.layout);
  if (state.tab) params.set("tab", String(state.tab));
  history.replaceState(null, "", `${location.pathname}${location.search}#${params}`);
}

function readAddress() {
  return new URLSearchParams(location.hash.slice(1));
}

// ---- the design ----

let checks = new Map();
function checkDesign(text) {
  const key = `${state.designName}\n${text}`;
  if (!checks.has(key)) {
    if (checks.size > 50) checks = new Map();
    checks.set(key, live.call("check", { text, name: state.designName })
      .then((m) => m.result));
  }
  return checks.get(key);
}

let editor = null;
let settingText = false;

function showDesignResult(result) {
  const message = $("design-message");
  if (result.ok) {
    message.textContent = "";
    message.classList.remove("error");
  } else {
    message.textContent = `line ${result.line}, column ${result.column}: ${result.message}`;
    message.classList.add("error");
  }
}

// Sets each parameter the design's parameters: line gives, when those
// settings are new.
function applySettings(result, force) {
  const settings = JSON.stringify(result.parameters);
  if (!force && settings === state.appliedSettings) return;
  state.appliedSettings = settings;
  for (const setting of result.parameters) {
    if (setting.text) setEntry(setting.name, setting.text);
  }
}

async function designEdited(text) {
  state.designText = text;
  const shipped = live.info.shipped.find((d) => d.name === state.shippedName);
  if (!shipped || shipped.text !== text) {
    state.shippedName = "";
    $("design-choice").value = "";
    $("design-description").textContent = "Your own design.";
  }
  const result = await checkDesign(text);
  if (text !== state.designText) return;
  showDesignResult(result);
  state.designOk = result.ok;
  if (!result.ok) return;
  applySettings(result, false);
  scheduleRun();
  saveAddress();
}

async function chooseShipped(name, keepEntries) {
  const shipped = live.info.shipped.find((d) => d.name === name);
  if (!shipped) return;
  state.shippedName = name;
  state.designName = name;
  state.designText = shipped.text;
  $("design-choice").value = name;
  $("design-description").textContent = shipped.description;
  settingText = true;
  editor.setText(shipped.text);
  settingText = false;
  const result = await checkDesign(shipped.text);
  showDesignResult(result);
  state.designOk = result.ok;
  state.tab = keepEntries ? state.tab : 0;
  if (result.ok && !keepEntries) {
    resetEntries();
    applySettings(result, true);
  }
  scheduleRun();
  saveAddress();
}

// ---- the parameters ----

const logSliders = new Set(["gamma", "beta_e", "beta_i", "startalpha"]);
const sliderSteps = 1000;

function sliderRange(p) {
  if (logSliders.has(p.name)) return { log: true, min: 1e-4, max: 1 };
  if (p.name === "lambda") return { log: false, min: 0, max: 10, step: 1 };
  return { log: false, min: 1, max: 1000, step: 1 };
}

function sliderPosition(p, value) {
  const r = sliderRange(p);
  if (!Number.isFinite(value)) return 0;
  if (r.log) {
    const v = Math.min(r.max, Math.max(r.min, value));
    return Math.round((Math.log(v / r.min) / Math.log(r.max / r.min)) * sliderSteps);
  }
  return Math.min(r.max, Math.max(r.min, value));
}

function sliderText(p, position) {
  const r = sliderRange(p);
  if (r.log) {
    const value = r.min * (r.max / r.min) ** (position / sliderSteps);
    return String(Number(value.toPrecision(2)));
  }
  return String(position);
}

const entryChecks = new Map();

function setEntry(name, text) {
  const input = $(`param-${name}`);
  input.value = text;
  return acceptEntry(name, text, false);
}

async function acceptEntry(name, text, run) {
  const p = state.parameters.find((d) => d.name === name);
  const token = {};
  entryChecks.set(name, token);
  const { result } = await live.call("entry", { name, text });
  if (entryChecks.get(name) !== token) return;
  const input = $(`param-${name}`);
  const message = $(`param-${name}-message`);
  if (!result.ok) {
    input.setAttribute("aria-invalid", "true");
    message.textContent = `${name} ${text} ${result.message}`;
    message.classList.add("error");
    return;
  }
  input.removeAttribute("aria-invalid");
  message.classList.remove("error");
  message.textContent = result.note;
  state.entries[name] = text;
  const slider = $(`param-${name}-slider`);
  if (document.activeElement !== slider) slider.value = String(sliderPosition(p, result.value));
  if (run) {
    scheduleRun();
    saveAddress();
  }
}

function buildParameters() {
  const box = $("parameters");
  box.replaceChildren();
  for (const p of state.parameters) {
    const row = document.createElement("div");
    row.className = "parameter";
    const label = document.createElement("label");
    label.htmlFor = `param-${p.name}`;
    label.textContent = p.label;
    label.title = p.effect;
    const input = document.createElement("input");
    input.type = "text";
    input.id = `param-${p.name}`;
    input.inputMode = "decimal";
    input.autocomplete = "off";
    input.spellcheck = false;
    input.setAttribute("aria-describedby", `param-${p.name}-help param-${p.name}-message`);
    input.value = state.entries[p.name];
    const r = sliderRange(p);
    const slider = document.createElement("input");
    slider.type = "range";
    slider.id = `param-${p.name}-slider`;
    slider.min = String(r.log ? 0 : r.min);
    slider.max = String(r.log ? sliderSteps : r.max);
    slider.step = "1";
    slider.setAttribute("aria-label", `${p.label} slider${r.log ? " (logarithmic)" : ""}`);
    const help = document.createElement("p");
    help.className = "hint sr-only";
    help.id = `param-${p.name}-help`;
    help.textContent = `${p.description}. ${p.effect}`;
    const message = document.createElement("p");
    message.className = "message";
    message.id = `param-${p.name}-message`;
    message.setAttribute("role", "status");
    input.addEventListener("input", () => acceptEntry(p.name, input.value, true));
    input.addEventListener("keydown", (event) => {
      if (event.key !== "ArrowUp" && event.key !== "ArrowDown") return;
      event.preventDefault();
      const position = Number(slider.value) + (event.key === "ArrowUp" ? 1 : -1) *
        (r.log ? 25 : 1);
      const clamped = Math.min(Number(slider.max), Math.max(Number(slider.min), position));
      slider.value = String(clamped);
      input.value = sliderText(p, clamped);
      acceptEntry(p.name, input.value, true);
    });
    slider.addEventListener("input", () => {
      input.value = sliderText(p, Number(slider.value));
      acceptEntry(p.name, input.value, true);
    });
    row.append(label, input, slider, help, message);
    box.append(row);
  }
}

function resetEntries() {
  for (const p of state.parameters) setEntry(p.name, p.defaultText);
}

// ---- the seed ----

function randomSeed() {
  const { min, max } = live.info.seeds;
  const word = new Uint32Array(1);
  crypto.getRandomValues(word);
  return min + (word[0] % (max - min + 1));
}

function setSeed(seed) {
  state.seed = seed;
  $("seed").value = String(seed);
  $("seed").removeAttribute("aria-invalid");
  $("seed-message").textContent = "";
}

// ---- downloads ----

function save(name, data, type) {
  const blob = data instanceof Blob ? data : new Blob([data], { type });
  const a = document.createElement("a");
  a.href = URL.createObjectURL(blob);
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 60000);
}

async function drawnFiles(spread) {
  if (!state.drawn) return null;
  const req = { ...state.drawn.request, id: unstoppable, spread };
  const { result } = await jobs.call("files", req);
  if (!result.ok) {
    $("download-message").textContent = result.message;
    return null;
  }
  return result;
}

async function downloadResults() {
  const files = await drawnFiles(false);
  if (!files) return;
  if (files.results.length === 1) {
    save(files.results[0].name, files.results[0].text, "text/plain");
  } else {
    const zip = {};
    for (const file of files.results) zip[file.name] = strToU8(file.text);
    const name = `${state.drawn.request.rules.join(" ")} ${state.drawn.result.runs[0].design} results.zip`;
    save(name, new Blob([zipSync(zip, { level: 0 })], { type: "application/zip" }));
  }
  $("download-message").textContent =
    `${files.results.length} results files: ${files.results.map((f) => f.name).join(", ")}`;
}

async function downloadTidy() {
  const files = await drawnFiles($("tidy-spread").checked);
  if (!files) return;
  for (const file of files.tidy) save(file.name, file.text, "text/csv");
  $("download-message").textContent = files.tidy.map((f) => f.name).join(", ");
}

function figureName(extension) {
  const req = state.drawn.request;
  const group = state.drawn.result.runs[0].groups[state.tab];
  return `${req.rules.join(" ")} ${state.drawn.result.runs[0].design} ${group.name}.${extension}`;
}

function currentSvg() {
  const group = state.drawn.result.runs[0].groups[state.tab];
  return figureSvg(figure, groupTitle(group), describe(state.drawn.request));
}

// ---- the sweep ----

let sweepInFlight = null;

async function runSweep() {
  if (!state.drawn) return;
  const req = {
    ...request(),
    id: unstoppable - 1,
    sweep: {
      parameter: $("sweep-parameter").value,
      axis: $("sweep-axis").value,
      blocks: $("sweep-last").checked ? "last" : "all",
      maxPoints: maxSweepPoints,
    },
  };
  const token = {};
  sweepInFlight = token;
  $("sweep-cancel").disabled = false;
  $("sweep-run").disabled = true;
  $("sweep-message").textContent = "Sweeping…";
  const started = performance.now();
  jobs.setNewest(0);
  const message = await jobs.call("sweep", req);
  if (sweepInFlight !== token) return;
  sweepInFlight = null;
  $("sweep-cancel").disabled = true;
  $("sweep-run").disabled = false;
  const result = message.result;
  if (!result.ok) {
    $("sweep-message").textContent = result.stopped ? "The sweep was cancelled."
      : `${req.sweep.parameter} ${req.sweep.axis}: ${result.message}`;
    return;
  }
  state.sweep = { request: req, result };
  $("sweep-download").disabled = false;
  const values = new Set(result.points.map((p) => p.value)).size;
  $("sweep-message").textContent =
    `${result.points.length} points (${values} values of ${req.sweep.parameter}) in ` +
    `${((performance.now() - started) / 1000).toFixed(2)} s; the table is sweep.csv.`;
  $("sweep-figure").hidden = false;
  const groups = state.drawn.result.runs[0].groups;
  sweepChart($("sweep-charts"), {
    parameter: req.sweep.parameter,
    log: req.sweep.axis.startsWith("log:"),
    points: result.points,
    groups,
    width: $("sweep-charts").clientWidth || 600,
  });
}

function cancelSweep() {
  if (!sweepInFlight) return;
  sweepInFlight = null;
  if (threaded) {
    jobs.setNewest(unstoppable);
  } else {
    jobs.restart();
  }
  $("sweep-cancel").disabled = true;
  $("sweep-run").disabled = false;
  $("sweep-message").textContent = "The sweep was cancelled.";
}

// ---- the fit ----

// The fits' worker, made at the first fit. It holds the one-thread module
// on any page: a fit of many subjects shares each run's subjects out on
// threads that its searches' threads start, and in the threaded module a
// thread started by another waits for the worker's event loop, which the
// fit holds, so such a fit would never end.
let fits = null;
let fitInFlight = null;
let fitted = null;      // the last fit's result
let dataName = "pasted data";

function fittable() {
  return state.parameters.filter((p) => p.fitLower !== undefined);
}

function buildFitControls() {
  const box = $("fit-free");
  box.replaceChildren();
  for (const p of fittable()) {
    const row = document.createElement("div");
    row.className = "free-row";
    const label = document.createElement("label");
    const free = document.createElement("input");
    free.type = "checkbox";
    free.id = `fit-free-${p.name}`;
    free.checked = p.name === "beta_e";
    label.append(free, ` ${p.label}`);
    const bound = (end, value) => {
      const input = document.createElement("input");
      input.type = "text";
      input.id = `fit-${end}-${p.name}`;
      input.inputMode = "decimal";
      input.autocomplete = "off";
      input.value = String(value);
      input.setAttribute("aria-label", `${p.label}: ${end} bound`);
      return input;
    };
    const to = document.createElement("span");
    to.textContent = "to";
    to.setAttribute("aria-hidden", "true");
    row.append(label, bound("lower", p.fitLower), to, bound("upper", p.fitUpper));
    box.append(row);
  }
}

// A whole number from `min` to `max` in the entry `id`, or null with why.
function wholeEntry(id, what, min, max) {
  const text = $(id).value.trim();
  const value = /^[0-9]+$/.test(text) ? Number(text) : NaN;
  if (value >= min && value <= max) {
    $(id).removeAttribute("aria-invalid");
    return value;
  }
  $(id).setAttribute("aria-invalid", "true");
  fitSays(`${what} ${$(id).value} is not a whole number from ${min} to ${max.toLocaleString("en")}`, true);
  return null;
}

function fitSays(text, error = false) {
  $("fit-message").textContent = text;
  $("fit-message").classList.toggle("error", error);
}

function fitBusy(busy) {
  $("fit-run").disabled = busy;
  $("fit-cancel").disabled = !busy;
}

async function runFit() {
  const data = $("fit-data").value;
  if (!data.trim()) {
    fitSays("Paste, drop or open a CSV of observed means first.", true);
    return;
  }
  if (!state.designOk) {
    fitSays("Mend the design first: the fit runs it.", true);
    return;
  }
  const free = fittable().filter((p) => $(`fit-free-${p.name}`).checked).map((p) => ({
    name: p.name,
    lower: $(`fit-lower-${p.name}`).value,
    upper: $(`fit-upper-${p.name}`).value,
  }));
  if (!free.length) {
    fitSays("Mark at least one parameter free.", true);
    return;
  }
  const starts = wholeEntry("fit-starts", "Starts", 1, 1000);
  if (starts === null) return;
  const maxEvaluations = wholeEntry("fit-evaluations", "Evaluations", 1, 10000000);
  if (maxEvaluations === null) return;
  const req = {
    ...request(),
    id: unstoppable - 2,
    spread: false,
    threads: 1,
    fit: { data, dataName, free, response: $("fit-response").value, starts,
           maxEvaluations, global: $("fit-global").checked },
  };
  if (!fits) fits = new CoreWorker("fits", false);
  const token = {};
  fitInFlight = token;
  fitBusy(true);
  fitSays(`Fitting ${req.rules.join(" and ")} at seed ${req.seed}…`);
  const started = performance.now();
  const { result } = await fits.call("fit", req);
  if (fitInFlight !== token) return;
  fitInFlight = null;
  fitBusy(false);
  if (!result.ok) {
    fitSays(result.stopped ? "The fit was cancelled." : result.message, !result.stopped);
    return;
  }
  fitted = result;
  $("fit-download").disabled = false;
  // Values fitted to another design are not put into this one's entries.
  const applies = req.text === state.designText && req.name === state.designName;
  $("fit-summary").hidden = false;
  $("fit-summary").textContent = `seed ${req.seed}\n${result.summary}`;
  const took = `Fitted in ${((performance.now() - started) / 1000).toFixed(2)} s`;
  if (!applies) {
    fitSays(`${took}; the design changed meanwhile, so its entries were left as they are.`);
    return;
  }
  fitSays(`${took}; the curves now go through ${result.best.rule}'s fitted values` +
          (req.fit.response === "identity" ? ", the data over them as dots."
            : " (the data, on the response's scale, is not drawn over them)."));
  state.observed = req.fit.response === "identity"
    ? { text: req.text, name: req.name, rows: result.observed } : null;
  // The curves go through the better rule's fitted values.
  await Promise.all(Object.entries(result.best.values)
    .map(([name, value]) => setEntry(name, singleText(value))));
  state.rule = result.best.rule;
  document.querySelector(`input[name="rule"][value="${state.rule}"]`).checked = true;
  $("layout-choice").disabled = true;
  scheduleRun();
  saveAddress();
}

function cancelFit() {
  if (!fitInFlight) return;
  fitInFlight = null;
  fits.restart();
  fitBusy(false);
  fitSays("The fit was cancelled.");
}

function downloadFit() {
  if (!fitted) return;
  const zip = { "fit.csv": strToU8(fitted.fitCsv),
                "fit-predictions.csv": strToU8(fitted.predictionsCsv) };
  save("fit.zip", new Blob([zipSync(zip, { level: 0 })], { type: "application/zip" }));
  fitSays("fit.zip: fit.csv and fit-predictions.csv, as pkhsim-cli fit writes them.");
}

async function takeDataFile(file) {
  if (!file) return;
  $("fit-data").value = await file.text();
  dataName = file.name;
  fitSays(`${file.name}: ${$("fit-data").value.split("\n").filter((l) => l.trim()).length} lines`);
}

function wireFit() {
  $("fit-run").addEventListener("click", runFit);
  $("fit-cancel").addEventListener("click", cancelFit);
  $("fit-download").addEventListener("click", downloadFit);
  $("fit-file").addEventListener("change", (event) => {
    takeDataFile(event.target.files[0]);
    event.target.value = "";
  });
  const area = $("fit-data");
  area.addEventListener("input", () => {
    if (!area.value) dataName = "pasted data";
  });
  area.addEventListener("dragover", (event) => {
    event.preventDefault();
    area.classList.add("dropping");
  });
  area.addEventListener("dragleave", () => area.classList.remove("dropping"));
  area.addEventListener("drop", (event) => {
    area.classList.remove("dropping");
    const file = event.dataTransfer?.files?.[0];
    if (!file) return;
    event.preventDefault();
    takeDataFile(file);
  });
}

// ---- start ----

function wire() {
  $("design-choice").addEventListener("change", (event) => {
    if (event.target.value) chooseShipped(event.target.value, false);
  });
  for (const radio of document.querySelectorAll('input[name="rule"]')) {
    radio.addEventListener("change", () => {
      state.rule = radio.value;
      $("layout-choice").disabled = state.rule !== "Both";
      scheduleRun();
      saveAddress();
    });
  }
  for (const radio of document.querySelectorAll('input[name="layout"]')) {
    radio.addEventListener("change", () => {
      state.layout = radio.value;
      render();
      saveAddress();
    });
  }
  $("spread").addEventListener("change", (event) => {
    state.spread = event.target.value;
    scheduleRun();
    saveAddress();
  });
  $("seed").addEventListener("input", (event) => {
    const text = event.target.value.trim();
    const { min, max } = live.info.seeds;
    const seed = /^[0-9]+$/.test(text) ? Number(text) : NaN;
    if (!(seed >= min && seed <= max)) {
      $("seed").setAttribute("aria-invalid", "true");
      $("seed-message").textContent = `a seed is a whole number from ${min} to ${max}`;
      $("seed-message").classList.add("error");
      return;
    }
    $("seed").removeAttribute("aria-invalid");
    $("seed-message").textContent = "";
    state.seed = seed;
    scheduleRun();
    saveAddress();
  });
  $("new-seed").addEventListener("click", () => {
    setSeed(randomSeed());
    scheduleRun();
    saveAddress();
  });
  $("pin").addEventListener("click", () => {
    state.pinned = state.pinned ? null : state.drawn;
    $("pin").textContent = state.pinned ? "Unpin" : "Pin";
    $("pin").setAttribute("aria-pressed", String(!!state.pinned));
    if (state.drawn) draw(state.drawn.request, state.drawn.result, 0);
  });
  $("reset").addEventListener("click", async () => {
    resetEntries();
    const result = await checkDesign(state.designText);
    if (result.ok) applySettings(result, true);
    scheduleRun();
    saveAddress();
  });
  $("copy-link").addEventListener("click", async () => {
    try {
      await navigator.clipboard.writeText(location.href);
      $("download-message").textContent = "The link to this figure is on the clipboard.";
    } catch {
      $("download-message").textContent = `The link to this figure: ${location.href}`;
    }
  });
  $("download-results").addEventListener("click", downloadResults);
  $("download-tidy").addEventListener("click", downloadTidy);
  $("download-svg").addEventListener("click", () => {
    if (state.drawn) save(figureName("svg"), currentSvg(), "image/svg+xml");
  });
  $("download-png").addEventListener("click", async () => {
    if (!state.drawn) return;
    save(figureName("png"), await pngOf(currentSvg()));
  });
  $("sweep-run").addEventListener("click", runSweep);
  $("sweep-cancel").addEventListener("click", cancelSweep);
  $("sweep-download").addEventListener("click", () => {
    if (state.sweep) save("sweep.csv", state.sweep.result.table, "text/csv");
  });
  wireFit();
  new ResizeObserver(() => figure.resize()).observe($("panels"));
}

async function start() {
  wire();
  const info = await live.ready;
  state.parameters = info.parameters;
  window.pkhsimPage.builtInName = info.builtInName;
  const address = readAddress();
  for (const p of state.parameters) state.entries[p.name] = p.defaultText;
  const choice = $("design-choice");
  const own = document.createElement("option");
  own.value = "";
  own.textContent = "your own design";
  choice.append(own);
  for (const shipped of info.shipped) {
    const option = document.createElement("option");
    option.value = shipped.name;
    option.textContent = shipped.name;
    option.title = shipped.description;
    choice.append(option);
  }
  const sweepParameter = $("sweep-parameter");
  for (const p of state.parameters) {
    const option = document.createElement("option");
    option.value = p.name;
    option.textContent = p.label;
    sweepParameter.append(option);
  }
  buildParameters();
  buildFitControls();

  const shippedName = address.get("design") ?? (address.has("text") ? "" : "kestrovane");
  const shipped = info.shipped.find((d) => d.name === shippedName);
  state.shippedName = shipped ? shipped.name : "";
  state.designName = shipped ? shipped.name : (address.get("name") || "design");
  state.designText = shipped ? shipped.text : (address.get("text") ?? "");
  editor = createEditor($("editor"), {
    text: state.designText,
    check: (text) => checkDesign(text),
    onChange: (text) => { if (!settingText) designEdited(text); },
    label: "Design text",
    describedBy: "editor-help design-message",
  });
  choice.value = state.shippedName;
  $("design-description").textContent = shipped ? shipped.description : "Your own design.";
  if (!shipped) $("editor-box").open = true;

  state.rule = ["PKH", "PKH+", "Both"].includes(address.get("rule")) ? address.get("rule") : "PKH";
  document.querySelector(`input[name="rule"][value="${state.rule}"]`).checked = true;
  $("layout-choice").disabled = state.rule !== "Both";
  state.layout = address.get("layout") === "side" ? "side" : "overlaid";
  document.querySelector(`input[name="layout"][value="${state.layout}"]`).checked = true;
  state.spread = ["sem", "sd"].includes(address.get("spread")) ? address.get("spread") : "none";
  $("spread").value = state.spread;
  state.tab = Number(address.get("tab")) || 0;
  const seed = Number(address.get("seed"));
  setSeed(Number.isInteger(seed) && seed >= info.seeds.min && seed <= info.seeds.max
    ? seed : randomSeed());

  const result = await checkDesign(state.designText);
  showDesignResult(result);
  state.designOk = result.ok;
  if (result.ok) {
    state.appliedSettings = JSON.stringify(result.parameters);
    for (const setting of result.parameters) state.entries[setting.name] = setting.text;
  }
  // An entry of the address that the core refuses gives way to the
  // design's or the default, and says why.
  await Promise.all(state.parameters.map(async (p) => {
    const text = address.get(p.name);
    let refused = null;
    if (text !== null) {
      const { result: entry } = await live.call("entry", { name: p.name, text });
      if (entry.ok) state.entries[p.name] = text; else refused = entry.message;
    }
    await setEntry(p.name, state.entries[p.name]);
    if (refused) {
      const message = $(`param-${p.name}-message`);
      message.textContent = `The link's ${p.name} ${text} ${refused}: ` +
        `${state.entries[p.name]} is used.`;
      message.classList.add("error");
    }
  }));
  $("where").textContent = threaded
    ? `Running here, on ${threadCount} threads (the page is cross-origin isolated).`
    : "Running here, on one thread.";
  document.body.dataset.threads = String(threadCount);
  scheduleRun();
  saveAddress();
}

start().catch((error) => {
  $("where").textContent = `The simulator could not start: ${error.message}`;
});
