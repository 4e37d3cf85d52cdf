export function $(id) { return document.getElementById(id); }

export function logError(what, err) { console.error(what, err && err.message ? err.message : err); }

// Where floating layers (toasts, menus, dialogs) go: into the element that
// scopes the client's style sheet, the host's `app` element when the client
// is embedded in another page, else the body.
export function layerRoot() {
  const app = $('app');
  return (app && app.parentElement && app.parentElement.closest('app')) || document.body;
}
