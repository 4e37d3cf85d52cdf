// The page the worker answers a page load with when the service does not
// answer: the router's error (502, 503, 504) or no answer at all. It loads
// the same address again every few seconds, so the real page returns by
// itself once the service is back: by a script, since a refresh <meta> of
// an address with a fragment (the chat's routes) only scrolls the page.
import { escapeHtml } from '../shared/escape.js';

export const OFFLINE_TITLE = 'Vorn Collab is unreachable — retrying';
export const RETRY_SECONDS = 5;
// What the router answers when the service behind it is down or overloaded.
const UNREACHABLE = new Set([502, 503, 504]);

const RETRY_SCRIPT = `setTimeout(function () { location.reload(); }, ${RETRY_SECONDS * 1000});`;

// The retry script's hash, for the page's policy: nothing else may run.
const scriptHash = async () => {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(RETRY_SCRIPT));
  return `'sha256-${btoa(String.fromCharCode(...new Uint8Array(digest)))}'`;
};

export const isUnreachable = (answer) => !answer || UNREACHABLE.has(answer.status);

export const offlinePageHtml = (url) => `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(OFFLINE_TITLE)}</title>
<style>
  body { margin: 0; min-height: 100vh; display: grid; place-items: center; font: 16px system-ui, sans-serif;
         background: #1a1a2e; color: #e0e0e0; }
  main { text-align: center; padding: 24px; }
  a { color: #8ab4ff; }
  @media (prefers-color-scheme: light) { body { background: #f8f9fa; color: #212529; } a { color: #0b5ed7; } }
</style>
</head>
<body>
<main>
<h1>${escapeHtml(OFFLINE_TITLE)}</h1>
<p>The page loads again by itself every ${RETRY_SECONDS} seconds. <a href="${escapeHtml(url)}">Retry now</a></p>
</main>
<script>${RETRY_SCRIPT}</script>
</body>
</html>
`;

// The page as an answer of its own: never stored, and allowed nothing but
// its style and its retry.
export const offlinePage = async (url) => new Response(offlinePageHtml(url), {
  status: 503,
  headers: {
    'Content-Type': 'text/html; charset=utf-8',
    'Cache-Control': 'no-store',
    'Content-Security-Policy': `default-src 'none'; style-src 'unsafe-inline'; script-src ${await scriptHash()}; base-uri 'none'; form-action 'none'`,
    'Retry-After': String(RETRY_SECONDS),
  },
});
