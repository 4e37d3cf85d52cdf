// @ts-check
// File names as people read them. A name may carry the characters that
// reorder text: with U+202E, "invoice\u202Egpj.exe" reads "invoiceexe.jpg".
// They are shown as a visible mark instead, and the name is isolated from
// the text around it, so the extension one reads is the file's own.
import { escapeHtml } from './escape.js';

// Arabic letter mark, LRM/RLM, the embeddings and overrides, the isolates.
const BIDI_CONTROLS = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/g;

export function plainFileName(name, fallback = 'attachment') {
  const text = typeof name === 'string' ? name.replace(BIDI_CONTROLS, '\uFFFD') : '';
  return text || fallback;
}

// Element text: the name in its own direction, whatever surrounds it.
export function fileNameHtml(name, fallback = 'attachment') {
  return '<bdi>' + escapeHtml(plainFileName(name, fallback)) + '</bdi>';
}
