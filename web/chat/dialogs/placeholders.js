// PLACEHOLDERS for the dialogs and panels opened over the chat layout: first
// run, create channel, members, direct messages, channel details, add people,
// browse, pinned messages, search, notifications and the user profile. They
// have not been written yet; each entry point exists so that the page's
// buttons and the live-event handling call something safe, and logs that the
// dialog is not available. Each finished dialog gets its own module in this
// folder, built on ../ui/overlay.js, and replaces its line here.

export function placeholder(name) {
  console.info(name + ': not available yet');
}

export function showFirstRunSetup() { placeholder('First-run setup'); }
export function showCreateChannelModal() { placeholder('Create channel'); }
export function createChannel() { placeholder('Create channel'); }
export function showMembersPanel() { placeholder('Members'); }
export function showNewDmModal() { placeholder('New direct message'); }
export function filterDmUsers() { placeholder('New direct message'); }
export function dmSearchKey() { placeholder('New direct message'); }
export function setDmAcActive() { placeholder('New direct message'); }
export function pickDmUser() { placeholder('New direct message'); }
export function startDm() { placeholder('Direct message'); }
export function showChannelDetailsPanel() { placeholder('Channel details'); }
export function showAddPeopleModal() { placeholder('Add people'); }
export function leaveChannel() { placeholder('Leave channel'); }
export function showUserProfilePopover() { placeholder('User profile'); }
export function browseChannels() { placeholder('Browse channels'); }
export function showPinnedMessages() { placeholder('Pinned messages'); }
export function showSearchModal() { placeholder('Search'); }
export function showNotifications() { placeholder('Notifications'); }
