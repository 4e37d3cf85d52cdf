/*
 * Chat client (global `CollabChat`).
 *
 * PLACEHOLDER: the chat client itself (RPC layer, sign-in, live events,
 * messages, composer, threads, dialogs, canvases and huddles) has not been
 * written yet. This file only publishes the global the chat page starts, so
 * the page loads cleanly; init() does nothing until the client arrives.
 */
var CollabChat = (function () {
  'use strict';

  function init() {
    // Placeholder: nothing to start yet.
  }

  function destroy() {
    // Placeholder: nothing to stop yet.
  }

  return { init: init, destroy: destroy };
})();
