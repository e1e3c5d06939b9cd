// The curves of one group: three panels (net strengths, associabilities,
// the reported compounds), drawn with uPlot, for one rule, both rules
// overlaid (PKH solid, PKH+ dashed) or side by side, with the pinned run
// faint behind, the spread as bands and observed means as dots. A legend of buttons shows or hides
// each curve; hovering, or Left and Right in a focused chart, reads out
// the values at a block.

import uPlot from "uplot";

// Colour-blind safe, one colour per cue in the order of the cue columns.
export const palette = ["#000000", "#e69f00", "#0072b2", "#009e73",
                        "#d55e00", "#cc79a7", "#56b4e9", "#8c6d00"];
const dashes = { solid: [], dashed: [8, 5], dotted: [2, 4] };

export const panelKinds = [
  { key: "vNet", sd: "vNetSd", names: "cues", title: "net strength V" },
  { key: "alpha", sd: "alphaSd", names: "cues", title: "associability α" },
  { key: "compound", sd: "compoundSd", names: "compounds", title: "compound ΣV" },
];

function faint(colour) {
  return colour + "66";
}

// Column `index` of a row-major table of `columns` columns, as uPlot takes
// a series: a copy of the values, none computed.
function column(values, columns, index, rows) {
  const out = new Array(rows);
  for (let r = 0; r < rows; ++r) out[r] = values[r * columns + index];
  return out;
}

// The spread's band around a curve: ±1 standard deviation, or ±1 standard
// error (the deviation over the square root of the subjects), as the
// runner's pictures draw it.
function band(means, sds, spread, subjects) {
  const scale = spread === "sem" ? 1 / Math.sqrt(subjects) : 1;
  const low = means.map((m, r) => m - sds[r] * scale);
  const high = means.map((m, r) => m + sds[r] * scale);
  return { low, high };
}

// The lines of one panel: per run shown (and pinned), per name, its values.
export function panelLines(kind, column_, spread) {
  const lines = [];
  const add = (entry, pinned) => {
    const { run, group, style } = entry;
    const names = group[kind.names];
    const columns = names.length;
    names.forEach((name, i) => {
      const values = column(group[kind.key], columns, i, group.rows);
      const line = {
        id: `${name}|${run.rule}|${pinned ? "pinned" : "live"}`,
        name,
        rule: run.rule,
        pinned,
        colour: pinned ? faint(palette[i % 8]) : palette[i % 8],
        dash: dashes[style] ?? [],
        width: pinned ? 1 : 2,
        values,
      };
      if (!pinned && spread !== "none" && group[kind.sd]) {
        line.band = band(values, column(group[kind.sd], columns, i, group.rows),
                         spread, group.subjects);
      }
      lines.push(line);
    });
  };
  column_.pinned.forEach((entry) => add(entry, true));
  column_.live.forEach((entry) => add(entry, false));
  // The observed means of this panel's cues or compounds, as dots.
  const group = column_.live[0]?.group;
  const field = kind.names === "cues" ? "cue" : "compound";
  if (group && kind.key !== "alpha") {
    const names = group[kind.names];
    names.forEach((name, i) => {
      const rows = (column_.observed ?? []).filter((o) => o[field] === i);
      if (!rows.length) return;
      const values = new Array(group.rows).fill(null);
      for (const row of rows) values[row.block - 1] = row.value;
      lines.push({ id: `${name}|data`, name: `${name} data`, rule: "", pinned: false,
                   dots: true, colour: palette[i % 8], dash: [], width: 0, values });
    });
  }
  return lines;
}

function phaseEnds(group) {
  const ends = [];
  let at = 0;
  for (const blocks of group.phaseBlocks.slice(0, -1)) {
    at += blocks;
    ends.push(at);
  }
  return ends;
}

function phaseMarks(ends) {
  return {
    hooks: {
      draw: [(u) => {
        const { ctx } = u;
        const { top, height } = u.bbox;
        ctx.save();
        ctx.strokeStyle = "#555";
        ctx.setLineDash([4 * uPlot.pxRatio, 4 * uPlot.pxRatio]);
        ctx.lineWidth = uPlot.pxRatio;
        for (const end of ends) {
          const x = Math.round(u.valToPos(end, "x", true));
          ctx.beginPath();
          ctx.moveTo(x, top);
          ctx.lineTo(x, top + height);
          ctx.stroke();
        }
        ctx.restore();
      }],
    },
  };
}

export function formatValue(value) {
  if (!Number.isFinite(value)) return String(value);
  return Number(value.toPrecision(6)).toString();
}

// One uPlot panel with its legend and read-out.
class Panel {
  constructor(parent, kind, lines, group, options) {
    this.kind = kind;
    this.lines = lines;
    this.group = group;
    this.options = options;
    this.hidden = options.hidden;
    this.element = document.createElement("div");
    this.element.className = "panel";
    const chart = document.createElement("div");
    chart.className = "chart";
    chart.tabIndex = 0;
    chart.setAttribute("role", "img");
    chart.setAttribute("aria-label", `${kind.title}, ${group.name}` +
      `${options.title ? ", " + options.title : ""}: ` +
      "Left and Right read out a block's values");
    this.chart = chart;
    this.tooltip = document.createElement("div");
    this.tooltip.className = "tooltip";
    this.tooltip.hidden = true;
    this.legend = document.createElement("div");
    this.legend.className = "legend";
    this.legend.setAttribute("aria-label", `${kind.title}: curves`);
    this.element.append(chart, this.legend);
    parent.append(this.element);
    this.build();
    chart.addEventListener("keydown", (event) => this.key(event));
    chart.addEventListener("focus", () => {
      if (this.plot.cursor.idx == null) this.moveTo(0);
    });
    chart.addEventListener("blur", () => { this.tooltip.hidden = true; });
  }

  data() {
    const x = Array.from({ length: this.group.rows }, (_, r) => r + 1);
    const data = [x];
    for (const line of this.lines) {
      data.push(line.values);
      if (line.band) data.push(line.band.low, line.band.high);
    }
    return data;
  }

  build() {
    const series = [{ label: "block" }];
    const bands = [];
    this.seriesOf = new Map();
    for (const line of this.lines) {
      const index = series.length;
      const indices = [index];
      series.push(line.dots ? {
        label: line.name,
        stroke: line.colour,
        paths: () => null,
        points: { show: true, size: 12, width: 1.5, stroke: "#333333", fill: line.colour },
        show: !this.hidden.has(line.id),
      } : {
        label: line.name,
        stroke: line.colour,
        width: line.width,
        dash: line.dash,
        points: { show: false },
        show: !this.hidden.has(line.id),
      });
      if (line.band) {
        const style = { stroke: "transparent", width: 0, points: { show: false },
                        show: !this.hidden.has(line.id) };
        series.push({ ...style, label: `${line.name} low` });
        series.push({ ...style, label: `${line.name} high` });
        bands.push({ series: [index + 2, index + 1], fill: line.colour + "2e" });
        indices.push(index + 1, index + 2);
      }
      this.seriesOf.set(line.id, indices);
    }
    const width = Math.max(240, this.options.width);
    this.plot = new uPlot({
      width,
      height: this.options.height,
      series,
      bands,
      legend: { show: false },
      cursor: { drag: { x: false, y: false }, points: { show: false } },
      scales: { x: { time: false } },
      axes: [
        { label: this.options.last ? "block" : "", size: 40,
          labelSize: this.options.last ? 20 : 0 },
        { label: this.kind.title, size: 52, labelSize: 20 },
      ],
      plugins: [phaseMarks(phaseEnds(this.group)), this.readOut()],
    }, this.data(), this.chart);
    this.chart.append(this.tooltip);
    this.buildLegend();
  }

  readOut() {
    return {
      hooks: {
        setCursor: [(u) => this.showValues(u.cursor.idx, u.cursor.left, u.cursor.top)],
      },
    };
  }

  showValues(index, left, top) {
    if (index == null || index < 0) {
      this.tooltip.hidden = true;
      return;
    }
    const parts = [];
    for (const line of this.lines) {
      if (this.hidden.has(line.id)) continue;
      if (line.dots && line.values[index] == null) continue;
      let text = `${line.name}${this.options.ruleInNames ? " " + line.rule : ""}` +
        `${line.pinned ? " (pinned)" : ""} ${formatValue(line.values[index])}`;
      if (line.band) {
        text += ` ± ${formatValue(line.values[index] - line.band.low[index])}`;
      }
      parts.push(text);
    }
    const heading = `block ${index + 1}`;
    this.tooltip.replaceChildren();
    const title = document.createElement("strong");
    title.textContent = heading;
    this.tooltip.append(title);
    for (const part of parts) {
      const row = document.createElement("div");
      row.textContent = part;
      this.tooltip.append(row);
    }
    this.tooltip.hidden = false;
    const plotLeft = this.plot.bbox.left / uPlot.pxRatio;
    const plotTop = this.plot.bbox.top / uPlot.pxRatio;
    const chartWidth = this.chart.clientWidth;
    const x = plotLeft + (left ?? 0);
    this.tooltip.style.top = `${plotTop + Math.max(0, (top ?? 0) - 10)}px`;
    if (x > chartWidth / 2) {
      this.tooltip.style.left = "";
      this.tooltip.style.right = `${chartWidth - x + 12}px`;
    } else {
      this.tooltip.style.right = "";
      this.tooltip.style.left = `${x + 12}px`;
    }
    this.options.onReadOut?.(`${this.kind.title}, ${heading}: ${parts.join("; ")}`);
  }

  moveTo(index) {
    const rows = this.group.rows;
    const clamped = Math.min(rows - 1, Math.max(0, index));
    const left = this.plot.valToPos(clamped + 1, "x");
    this.plot.setCursor({ left, top: this.plot.bbox.height / uPlot.pxRatio / 3 });
  }

  key(event) {
    const index = this.plot.cursor.idx ?? 0;
    const step = event.shiftKey ? 10 : 1;
    const moves = {
      ArrowLeft: index - step,
      ArrowRight: index + step,
      Home: 0,
      End: this.group.rows - 1,
    };
    if (event.key in moves) {
      event.preventDefault();
      this.moveTo(moves[event.key]);
    }
  }

  buildLegend() {
    this.legend.replaceChildren();
    const seen = new Set();
    for (const line of this.lines) {
      if (line.pinned || seen.has(line.id)) continue;
      seen.add(line.id);
      const button = document.createElement("button");
      button.type = "button";
      button.className = "legend-entry";
      const shown = !this.hidden.has(line.id);
      button.setAttribute("aria-pressed", String(shown));
      const swatch = document.createElement("span");
      swatch.className = "swatch";
      swatch.style.borderTopColor = line.colour;
      swatch.style.borderTopStyle = line.dots ? "dotted" : line.dash.length ? "dashed" : "solid";
      button.append(swatch, `${line.name}${this.options.ruleInNames ? " " + line.rule : ""}`);
      button.title = `show or hide ${line.name}`;
      button.addEventListener("click", () => this.toggle(line, button));
      this.legend.append(button);
    }
  }

  toggle(line, button) {
    const show = this.hidden.has(line.id);
    const ids = [line.id, line.id.replace(/\|live$/, "|pinned")];
    for (const id of ids) {
      if (show) this.hidden.delete(id); else this.hidden.add(id);
      for (const index of this.seriesOf.get(id) ?? []) {
        this.plot.setSeries(index, { show });
      }
    }
    button.setAttribute("aria-pressed", String(show));
    this.options.onToggle?.();
  }

  // The same curves, new values: uPlot keeps its series and redraws.
  setLines(lines, group) {
    this.lines = lines;
    this.group = group;
    this.plot.setData(this.data());
  }

  setWidth(width) {
    this.plot.setSize({ width: Math.max(240, width), height: this.options.height });
  }

  destroy() {
    this.plot.destroy();
    this.element.remove();
  }
}

function signature(lines, group, spread) {
  return JSON.stringify([lines.map((l) => [l.id, !!l.band]), group.rows,
                         group.phaseBlocks, spread]);
}

// The figure of one group: its columns (one, or one per rule side by
// side) of three panels. update() redraws in place when only values
// changed, and builds anew when the curves themselves did.
export class GroupFigure {
  constructor(container, onReadOut) {
    this.container = container;
    this.onReadOut = onReadOut;
    this.columns = [];
    this.signature = null;
    this.hidden = new Set();
  }

  update(view) {
    this.view = view;
    const columns = view.columns.map((column_) =>
      panelKinds.map((kind) => panelLines(kind, column_, view.spread)));
    const sig = JSON.stringify([view.columns.map((c) => c.title),
      columns.map((panels) => panels.map((lines, k) =>
        signature(lines, view.group, view.spread) + k))]);
    if (sig === this.signature) {
      this.columns.forEach((panels, c) => panels.forEach((panel, k) =>
        panel.setLines(columns[c][k], view.group)));
      return;
    }
    this.signature = sig;
    this.clear();
    const grid = document.createElement("div");
    grid.className = `columns columns-${view.columns.length}`;
    this.container.append(grid);
    this.grid = grid;
    const width = this.columnWidth(view.columns.length);
    this.columns = view.columns.map((column_, c) => {
      const box = document.createElement("div");
      box.className = "column";
      if (column_.title) {
        const heading = document.createElement("h3");
        heading.textContent = column_.title;
        box.append(heading);
      }
      grid.append(box);
      return panelKinds.map((kind, k) => {
        if (columns[c][k].length === 0) return null;
        return new Panel(box, kind, columns[c][k], view.group, {
          width,
          height: view.height,
          last: k === panelKinds.length - 1 || columns[c][k + 1]?.length === 0,
          title: column_.title,
          ruleInNames: column_.live.length > 1,
          hidden: this.hidden,
          onReadOut: this.onReadOut,
        });
      }).filter(Boolean);
    });
  }

  columnWidth(count) {
    const width = this.container.clientWidth || 800;
    return count > 1 ? Math.floor((width - 16 * (count - 1)) / count) : width;
  }

  resize() {
    if (!this.view) return;
    const width = this.columnWidth(this.columns.length);
    this.columns.forEach((panels) => panels.forEach((p) => p.setWidth(width)));
  }

  panels() {
    return this.columns.flat();
  }

  clear() {
    this.columns.forEach((panels) => panels.forEach((p) => p.destroy()));
    this.columns = [];
    this.grid?.remove();
    this.grid = null;
  }
}

// A sweep's picture: each compound (or, without compounds, each cue)
// after its group's last block against the swept value, per rule.
export function sweepChart(container, { parameter, log, points, groups, width }) {
  container.replaceChildren();
  const charts = [];
  groups.forEach((group, g) => {
    const box = document.createElement("div");
    box.className = "panel";
    const heading = document.createElement("h3");
    heading.textContent = group.name;
    box.append(heading);
    const chart = document.createElement("div");
    chart.className = "chart";
    box.append(chart);
    container.append(box);
    const rules = [...new Set(points.map((p) => p.rule))];
    const values = [...new Set(points.map((p) => p.value))].sort((a, b) => a - b);
    const useCompounds = group.compounds.length > 0;
    const names = useCompounds ? group.compounds : group.cues;
    const series = [{ label: parameter }];
    const data = [values];
    rules.forEach((rule, r) => {
      names.forEach((name, i) => {
        series.push({ label: `${name} ${rule}`, stroke: palette[i % 8], width: 2,
                      dash: r ? dashes.dashed : [], points: { show: true, size: 5 } });
        data.push(values.map((v) => {
          const point = points.find((p) => p.rule === rule && p.value === v);
          const finals = useCompounds ? point?.finalCompounds[g] : point?.finalVNet[g];
          return finals && finals.length ? finals[i] : null;
        }));
      });
    });
    charts.push(new uPlot({
      width: Math.max(240, width),
      height: 220,
      series,
      scales: { x: { time: false, distr: log ? 3 : 1 } },
      axes: [{ label: parameter }, { label: useCompounds ? "compound ΣV" : "net strength V", size: 52 }],
      legend: { show: true, live: true },
    }, data, chart));
  });
  return charts;
}
