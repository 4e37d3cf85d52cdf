// @ts-check
// The markup of a fenced code block's parts, shared by the page's markdown
// and the formatting worker (no DOM, no libraries).
import { escapeHtml } from './escape.js';

// The block's language: the first word of its info string.
export const codeLanguage = (token) => String(token.lang || '').trim().split(/\s+/)[0];

const codeClass = (lang) => (lang ? ` class="hljs language-${escapeHtml(lang)}"` : ' class="hljs"');

// Plain text now, marked with data-highlight for highlighting once it nears the view.
export const deferredCodeHtml = (text, lang) =>
  `<pre><code${codeClass(lang)} data-highlight="${escapeHtml(lang)}">${escapeHtml(text)}</code></pre>\n`;

// `highlighted`: the highlighter's markup of the text.
export const highlightedCodeHtml = (highlighted, lang) => `<pre><code${codeClass(lang)}>${highlighted}</code></pre>\n`;
