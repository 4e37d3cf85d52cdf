// The pattern of every create, edit, archive and delete: call, and on
// success hide the dialog, toast, reload the table (and the statistics);
// on failure toast "Error: " and the message and leave the dialog open.
import { hideModal } from './dom.js';
import { showToast } from './toast.js';

let reloadStats = async () => {};

export function onStatisticsChange(loader) {
  reloadStats = loader;
}

export async function runAction(call, { done, modal, reload, stats = false }) {
  try {
    await call();
  } catch (error) {
    showToast(`Error: ${error && error.message ? error.message : error}`, 'danger');
    return false;
  }
  if (modal) hideModal(modal);
  showToast(done, 'success');
  await Promise.allSettled([reload ? reload() : null, stats ? reloadStats() : null]);
  return true;
}

// Loads a table's data: failures toast "Failed to load <plural>: <message>"
// and keep what the table showed.
export async function loadInto(plural, load) {
  try {
    await load();
  } catch (error) {
    showToast(`Failed to load ${plural}: ${error && error.message ? error.message : error}`, 'error');
  }
}
