// Checks on workspace and channel names typed by the user: the message to
// show, or '' when the name is fine.
const MAX_NAME = 80;
const CHANNEL_NAME = /^[a-z0-9][a-z0-9_-]*$/;

export function workspaceNameError(value) {
  const name = String(value || '').trim();
  if (!name) return 'Workspace name is required.';
  if (name.length > MAX_NAME) return 'Max 80 characters.';
  return '';
}

export function channelNameError(value) {
  const name = String(value || '').trim();
  if (!name) return 'Channel name is required.';
  if (name.length > MAX_NAME) return 'Max 80 characters.';
  if (!CHANNEL_NAME.test(name)) return 'Lowercase letters, digits, "-" and "_" only. Must start with a letter or digit.';
  return '';
}

// A typed channel name as stored: lower case, runs of white space as "-".
export function channelSlug(value) {
  return String(value || '').trim().toLowerCase().replace(/\s+/g, '-');
}
