// The browser storage the editor shares with the chat tab. Without storage
// (private modes, blocked) reads find nothing and writes are lost.
export const storageGet = (key) => {
  try { return window.localStorage.getItem(key); } catch { return null; }
};

export const storageSet = (key, value) => {
  try { window.localStorage.setItem(key, value); } catch { /* the chat tab will not see it */ }
};

export const storageRemove = (key) => {
  try { window.localStorage.removeItem(key); } catch { /* nothing to clean */ }
};

// The text to edit arrives under the input key; the saved text goes back under the result key.
export const inputKey = (messageId) => `vorn-edit-msg-${messageId}`;
export const resultKey = (messageId) => `vorn-edit-saved-${messageId}`;
