// Ids are numbers; ids that come as text (map keys, the address bar, element
// attributes) are converted before they are compared.

// A finite number from an id that may come as text; NaN otherwise.
export function toId(value) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : NaN;
  if (typeof value === 'string' && /^\s*\d+\s*$/.test(value)) return Number(value);
  return NaN;
}

export function sameId(a, b) {
  const x = toId(a), y = toId(b);
  return !Number.isNaN(x) && x === y;
}
