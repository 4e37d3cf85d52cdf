// First-run setup: a signed-in user with no workspace at all names the
// workspace and its first channel. The overlay cannot be dismissed; Escape
// only clears the form's error line.
import { rpc } from '../core/rpc.js';
import { state } from '../state.js';
import { layerRoot, logError } from '../ui/dom.js';
import { closeOverlay, trapFocus } from '../ui/overlay.js';
import { showToast } from '../ui/toast.js';
import { escapeHtml } from '../../shared/escape.js';
import { channelNameError, workspaceNameError } from '../util/names.js';
import { openWorkspace } from '../channels/workspace.js';

const CHANNEL_HINT = 'Lowercase letters, digits, "-" and "_". Must start with a letter or digit.';

// `switchUser` (development mode only) is called after the overlay is gone.
export function showFirstRunSetup({ switchUser } = {}) {
  const old = document.getElementById('first-run-overlay');
  if (old) closeOverlay(old);
  const name = state.currentUser ? state.currentUser.name : '';
  const overlay = document.createElement('div');
  overlay.id = 'first-run-overlay';
  overlay.className = 'first-run-overlay';
  overlay.innerHTML =
    '<div class="first-run-box" role="dialog" aria-modal="true" aria-labelledby="first-run-title">' +
    '<div class="first-run-icon" aria-hidden="true"><i class="bi bi-rocket-takeoff"></i></div>' +
    '<h2 id="first-run-title">Welcome, ' + escapeHtml(name) + '</h2>' +
    '<p class="first-run-lead">Let\'s set up your workspace. One-time step.</p>' +
    field('fr-ws-name', 'Workspace name', 'e.g. Acme Inc, Design Team, My Project', '') +
    field('fr-ch-name', 'First channel', 'general', CHANNEL_HINT) +
    '<p id="fr-error" class="form-error" role="alert"></p>' +
    '<button type="button" id="fr-submit" class="modal-btn primary first-run-submit">Create workspace</button>' +
    (switchUser ? '<button type="button" id="fr-switch" class="link-btn">Switch user</button>' : '') +
    '</div>';
  layerRoot().appendChild(overlay);

  const wsInput = overlay.querySelector('#fr-ws-name');
  const chInput = overlay.querySelector('#fr-ch-name');
  const submit = overlay.querySelector('#fr-submit');
  const error = overlay.querySelector('#fr-error');
  wsInput.value = name + "'s Workspace";
  chInput.value = 'general';
  const checks = [
    { input: wsInput, check: workspaceNameError, hint: '' },
    { input: chInput, check: channelNameError, hint: CHANNEL_HINT },
  ];

  function validate() {
    let ok = true;
    checks.forEach(({ input, check, hint }) => {
      const problem = check(input.value);
      const hintEl = overlay.querySelector('#' + input.id + '-hint');
      hintEl.textContent = problem || hint;
      hintEl.classList.toggle('invalid', !!problem);
      input.setAttribute('aria-invalid', problem ? 'true' : 'false');
      if (problem) ok = false;
    });
    submit.disabled = !ok;
    return ok;
  }

  function setBusy(busy) {
    wsInput.disabled = chInput.disabled = submit.disabled = busy;
    if (busy) submit.innerHTML = '<span class="spinner" aria-hidden="true"></span> Creating…';
    else submit.textContent = 'Create workspace';
  }

  async function create() {
    if (submit.disabled || !validate()) return;
    const wsName = wsInput.value.trim();
    const chName = chInput.value.trim();
    error.textContent = '';
    setBusy(true);
    try {
      const workspace = await rpc('workspace.create', { name: wsName, description: '' });
      state.workspaces = [workspace];
      try {
        await rpc('channel.create', {
          workspace_id: workspace.id, name: chName, description: '', kind: 'channel', created_by: state.currentUser.id,
        });
      } catch (err) {
        logError('Creating the first channel failed:', err);
      }
      closeOverlay(overlay);
      showToast('Welcome to ' + workspace.name);
      await openWorkspace(workspace);
    } catch (err) {
      setBusy(false);
      validate();
      error.textContent = 'Failed: ' + (err && err.message ? err.message : 'Unknown error');
    }
  }

  [wsInput, chInput].forEach((input) => {
    input.addEventListener('input', validate);
    input.addEventListener('blur', validate);
  });
  wsInput.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.ctrlKey && !e.metaKey) { e.preventDefault(); chInput.focus(); }
  });
  chInput.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.ctrlKey && !e.metaKey) { e.preventDefault(); create(); }
  });
  overlay.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) { e.preventDefault(); create(); }
    if (e.key === 'Escape') { e.stopPropagation(); error.textContent = ''; }
  });
  submit.addEventListener('click', create);
  const switchBtn = overlay.querySelector('#fr-switch');
  if (switchBtn) switchBtn.addEventListener('click', () => { closeOverlay(overlay); switchUser(); });

  trapFocus(overlay);
  wsInput.focus();
  wsInput.select();
  validate();
}

function field(id, label, placeholder, hint) {
  return '<div class="form-field"><label for="' + id + '">' + escapeHtml(label) + '</label>' +
    '<input type="text" id="' + id + '" maxlength="80" placeholder="' + escapeHtml(placeholder) + '"' +
    ' aria-describedby="' + id + '-hint" autocomplete="off">' +
    '<div id="' + id + '-hint" class="form-hint">' + escapeHtml(hint) + '</div></div>';
}
