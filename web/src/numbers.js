// Numbers as the page's entries show them.

// The shortest decimal text that reads back (as the core reads an entry:
// to double, then to single precision) as `value`, itself a single: the
// entry a fitted value is given, which the next run reads as that value.
export function singleText(value) {
  const single = Math.fround(value);
  for (let digits = 1; digits < 9; ++digits) {
    const text = String(Number(single.toPrecision(digits)));
    if (Math.fround(Number(text)) === single) return text;
  }
  return String(Number(single.toPrecision(9)));
}
