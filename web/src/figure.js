// The figure of the tab shown, as an SVG file (and a PNG made from it):
// the panels as uPlot has scaled them, each curve shown, its band, the
// phases' marks, the legends, a title and the run it shows.

const width = 1000;
const panelHeight = 250;
const margin = { left: 64, right: 130, top: 14, bottom: 40 };

function escape(text) {
  return String(text).replace(/[&<>"]/g, (c) =>
    ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]);
}

function ticks(min, max) {
  const span = max - min || 1;
  const step0 = span / 5;
  const power = 10 ** Math.floor(Math.log10(step0));
  const step = [1, 2, 2.5, 5, 10].map((m) => m * power).find((s) => s >= step0);
  const out = [];
  for (let t = Math.ceil(min / step) * step; t <= max + step * 1e-9; t += step) {
    out.push(Number(t.toPrecision(12)));
  }
  return out;
}

function dashOf(line) {
  return line.dash.length ? ` stroke-dasharray="${line.dash.join(" ")}"` : "";
}

function colourOf(colour) {
  // #rrggbbaa as SVG 1.1 readers take it: the colour and an opacity.
  if (colour.length === 9) {
    return `"${colour.slice(0, 7)}" stroke-opacity="${(parseInt(colour.slice(7), 16) / 255).toFixed(2)}"`;
  }
  return `"${colour}"`;
}

function panelSvg(panel, x0, y0, w, h, showXLabel) {
  const u = panel.plot;
  const px = { left: x0 + margin.left, top: y0 + margin.top,
               width: w - margin.left - margin.right,
               height: h - margin.top - margin.bottom };
  const xs = u.scales.x;
  const ys = u.scales.y;
  const X = (v) => px.left + ((v - xs.min) / (xs.max - xs.min)) * px.width;
  const Y = (v) => px.top + (1 - (v - ys.min) / (ys.max - ys.min)) * px.height;
  const parts = [];
  parts.push(`<rect x="${px.left}" y="${px.top}" width="${px.width}" height="${px.height}" fill="none" stroke="#888"/>`);
  for (const t of ticks(ys.min, ys.max)) {
    parts.push(`<line x1="${px.left}" x2="${px.left + px.width}" y1="${Y(t).toFixed(2)}" y2="${Y(t).toFixed(2)}" stroke="#e4e4e4"/>`);
    parts.push(`<text x="${px.left - 6}" y="${(Y(t) + 4).toFixed(2)}" text-anchor="end" font-size="12">${escape(t)}</text>`);
  }
  for (const t of ticks(xs.min, xs.max)) {
    parts.push(`<line x1="${X(t).toFixed(2)}" x2="${X(t).toFixed(2)}" y1="${px.top + px.height}" y2="${px.top + px.height + 5}" stroke="#888"/>`);
    parts.push(`<text x="${X(t).toFixed(2)}" y="${px.top + px.height + 18}" text-anchor="middle" font-size="12">${escape(t)}</text>`);
  }
  if (showXLabel) {
    parts.push(`<text x="${px.left + px.width / 2}" y="${px.top + px.height + 34}" text-anchor="middle" font-size="13">block</text>`);
  }
  parts.push(`<text transform="translate(${x0 + 16} ${px.top + px.height / 2}) rotate(-90)" text-anchor="middle" font-size="13" font-weight="bold">${escape(panel.kind.title)}</text>`);
  parts.push(`<clipPath id="clip${x0}-${y0}"><rect x="${px.left}" y="${px.top}" width="${px.width}" height="${px.height}"/></clipPath>`);
  const clip = `clip-path="url(#clip${x0}-${y0})"`;
  let at = 0;
  for (const blocks of panel.group.phaseBlocks.slice(0, -1)) {
    at += blocks;
    parts.push(`<line x1="${X(at).toFixed(2)}" x2="${X(at).toFixed(2)}" y1="${px.top}" y2="${px.top + px.height}" stroke="#555" stroke-dasharray="4 4"/>`);
  }
  const legend = [];
  for (const line of panel.lines) {
    if (panel.hidden.has(line.id)) continue;
    const path = (values) => values.map((v, r) =>
      Number.isFinite(v) ? `${X(r + 1).toFixed(2)},${Y(v).toFixed(2)}` : null)
      .filter(Boolean);
    if (line.dots) {
      line.values.forEach((v, r) => {
        if (v != null && Number.isFinite(v)) {
          parts.push(`<circle ${clip} cx="${X(r + 1).toFixed(2)}" cy="${Y(v).toFixed(2)}" r="5" fill="${line.colour}" stroke="#333" stroke-width="1.5"/>`);
        }
      });
      legend.push(line);
      continue;
    }
    if (line.band) {
      const high = path(line.band.high);
      const low = path(line.band.low).reverse();
      parts.push(`<polygon ${clip} points="${high.concat(low).join(" ")}" fill="${line.colour.slice(0, 7)}" fill-opacity="0.18" stroke="none"/>`);
    }
    parts.push(`<polyline ${clip} points="${path(line.values).join(" ")}" fill="none" stroke=${colourOf(line.colour)} stroke-width="${line.width}"${dashOf(line)}/>`);
    if (!line.pinned) legend.push(line);
  }
  legend.forEach((line, i) => {
    const ly = px.top + 8 + i * 17;
    const lx = px.left + px.width + 12;
    parts.push(line.dots
      ? `<circle cx="${lx + 13}" cy="${ly}" r="4" fill="${line.colour}"/>`
      : `<line x1="${lx}" x2="${lx + 26}" y1="${ly}" y2="${ly}" stroke=${colourOf(line.colour)} stroke-width="2"${dashOf(line)}/>`);
    parts.push(`<text x="${lx + 32}" y="${ly + 4}" font-size="12">${escape(line.name + (panel.options.ruleInNames ? " " + line.rule : ""))}</text>`);
  });
  return parts.join("\n");
}

// The SVG text of `figure` (a GroupFigure), titled `title`, with `caption`
// (the run drawn) below.
export function figureSvg(figure, title, caption) {
  const columns = figure.columns;
  const columnWidth = width / columns.length;
  const rows = Math.max(...columns.map((c) => c.length));
  const head = 40;
  const height = head + rows * panelHeight + 36;
  const parts = [
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}" font-family="Liberation Sans, Arial, Helvetica, sans-serif">`,
    `<rect width="${width}" height="${height}" fill="#fff"/>`,
    `<text x="${width / 2}" y="26" text-anchor="middle" font-size="18" font-weight="bold">${escape(title)}</text>`,
  ];
  columns.forEach((panels, c) => {
    const columnTitle = figure.view.columns[c].title;
    if (columnTitle) {
      parts.push(`<text x="${c * columnWidth + columnWidth / 2}" y="${head}" text-anchor="middle" font-size="14">${escape(columnTitle)}</text>`);
    }
    panels.forEach((panel, k) => {
      parts.push(panelSvg(panel, c * columnWidth, head + k * panelHeight,
                          columnWidth, panelHeight, k === panels.length - 1));
    });
  });
  parts.push(`<text x="${width / 2}" y="${height - 12}" text-anchor="middle" font-size="13">${escape(caption)}</text>`);
  parts.push("</svg>\n");
  return parts.join("\n");
}

// A PNG of the SVG text, at twice its size.
export function pngOf(svg) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    const url = URL.createObjectURL(new Blob([svg], { type: "image/svg+xml" }));
    image.onload = () => {
      const canvas = document.createElement("canvas");
      canvas.width = image.width * 2;
      canvas.height = image.height * 2;
      const context = canvas.getContext("2d");
      context.scale(2, 2);
      context.drawImage(image, 0, 0);
      URL.revokeObjectURL(url);
      canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error("no PNG"))),
                    "image/png");
    };
    image.onerror = () => reject(new Error("the figure could not be drawn"));
    image.src = url;
  });
}
