// The open workspace's canvases, newest first, the one place that changes
// them. Ids are numbers from here on.
//   canvasList(), findCanvas(id)
//   setCanvases(list)        canvas.list's answer (anything else: none)
//   addCanvas(canvas)        a new one, first
//   removeCanvas(id)
//   updateCanvas(fields)     a save heard live: its members copied in, the
//                            canvas moved first; false when not listed
import { toId } from '../util/ids.js';

let canvases = [];

const canvasIn = (c) => ({ ...c, id: toId(c.id), created_by: c.created_by != null ? toId(c.created_by) : null });

export const canvasList = () => canvases;
export const findCanvas = (id) => canvases.find((c) => c.id === toId(id)) || null;

export function setCanvases(list) {
  canvases = Array.isArray(list) ? list.filter((c) => c && c.id != null).map(canvasIn) : [];
}

export function addCanvas(canvas) {
  const added = canvasIn(canvas);
  canvases = [added, ...canvases.filter((c) => c.id !== added.id)];
}

export function removeCanvas(id) {
  canvases = canvases.filter((c) => c.id !== toId(id));
}

export function updateCanvas(fields) {
  const known = fields && findCanvas(fields.id);
  if (!known) return false;
  const summary = { ...fields };
  delete summary.content;
  canvases = [canvasIn({ ...known, ...summary }), ...canvases.filter((c) => c !== known)];
  return true;
}
