// Where floating boxes go, from rectangles and the window's size.

// The context menu at the pointer, moved left or up so that a 200 by 200 px
// box fits in the window with an 8 px margin.
export function menuPosition(x, y, viewport) {
  const margin = 8, box = 200;
  return {
    left: Math.max(margin, Math.min(x, viewport.width - box - margin)),
    top: Math.max(margin, Math.min(y, viewport.height - box - margin)),
  };
}

// The emoji picker (size w by h) by the button whose rectangle is `rect`:
// above it, left-aligned, 4 px away; below it when that leaves less than
// 4 px at the top; right-aligned with it when it would cross the right edge
// (at least 4 px from the left); pulled up to end 4 px above the bottom.
export function pickerPosition(rect, size, viewport) {
  const m = 4;
  let top = rect.top - size.height - m;
  if (top < m) top = rect.bottom + m;
  let left = rect.left;
  if (left + size.width > viewport.width - m) left = Math.max(m, rect.right - size.width);
  if (top + size.height > viewport.height - m) top = viewport.height - m - size.height;
  return { left, top: Math.max(m, top) };
}
