import { byId } from '../../shared/dom.js';

export { logError } from '../../shared/dom.js';

export const $ = byId;

// Where floating layers (toasts, menus, dialogs) go: into the element that
// scopes the client's style sheet, the host's `app` element when the client
// is embedded in another page, else the body.
export const layerRoot = () => {
  const app = $('app');
  return (app && app.parentElement && app.parentElement.closest('app')) || document.body;
};
