// The design's text in a CodeMirror editor, its errors marked at their
// line and column as one types: the lint source asks the core's reader.

import { minimalSetup } from "codemirror";
import { EditorView, lineNumbers, highlightActiveLine } from "@codemirror/view";
import { linter, lintGutter, forceLinting } from "@codemirror/lint";

// The offset in `doc` of the reader's line and column (from 1; the column
// counts bytes of UTF-8, after a byte order mark on the first line).
export function offsetOf(doc, lineNumber, column) {
  const number = Math.min(Math.max(1, lineNumber), doc.lines);
  const line = doc.line(number);
  let text = line.text;
  let base = line.from;
  if (number === 1 && text.startsWith("\uFEFF")) {
    text = text.slice(1);
    base += 1;
  }
  const encoder = new TextEncoder();
  let bytes = 0;
  let at = 0;
  for (const character of text) {
    if (bytes >= column - 1) break;
    bytes += encoder.encode(character).length;
    at += character.length;
  }
  return Math.min(base + at, line.to);
}

// An editor in `parent`. `check(text)` resolves to the core's answer
// ({ok} or {ok: false, line, column, message}); `onChange(text)` hears
// every change.
export function createEditor(parent, { text, check, onChange, label, describedBy }) {
  const lint = linter(async (view) => {
    const doc = view.state.doc;
    const result = await check(doc.toString());
    if (!result || result.ok || result.stale) return [];
    let from = offsetOf(doc, result.line, result.column);
    const line = doc.lineAt(from);
    // An unexpected end of line is marked on the line's last character.
    if (from === line.to && from > line.from) from -= 1;
    return [{
      from,
      to: Math.min(from + 1, line.to),
      severity: "error",
      message: `line ${result.line}, column ${result.column}: ${result.message}`,
    }];
  }, { delay: 120 });
  const view = new EditorView({
    doc: text,
    parent,
    extensions: [
      minimalSetup,
      lineNumbers(),
      highlightActiveLine(),
      lintGutter(),
      lint,
      EditorView.lineWrapping,
      EditorView.contentAttributes.of({
        "aria-label": label,
        "aria-describedby": describedBy,
      }),
      EditorView.updateListener.of((update) => {
        if (update.docChanged) onChange(update.state.doc.toString());
      }),
    ],
  });
  return {
    view,
    text: () => view.state.doc.toString(),
    setText(newText) {
      if (newText === view.state.doc.toString()) return;
      view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: newText } });
    },
    relint: () => forceLinting(view),
  };
}
