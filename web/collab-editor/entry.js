// The collaborative rich-text editor bundle: Tiptap over a shared Yjs document
// kept in sync through a y-websocket provider. Built into one minified IIFE that
// publishes the single global `CollabEditor`.
import { Editor } from '@tiptap/core';
import StarterKit from '@tiptap/starter-kit';
import Collaboration from '@tiptap/extension-collaboration';
import * as Y from 'yjs';
import { WebsocketProvider } from 'y-websocket';

// Builds an editor on `element` whose content is the shared document `room`
// served at `serverUrl`. Undo history comes from Yjs, so Tiptap's own is off.
export function create({ element, serverUrl, room, field = 'default', params = {}, editable = true }) {
  if (!element) throw new Error('CollabEditor.create needs an element');
  const doc = new Y.Doc();
  const provider = serverUrl ? new WebsocketProvider(serverUrl, room, doc, { params }) : null;
  const editor = new Editor({
    element,
    editable,
    extensions: [
      StarterKit.configure({ undoRedo: false }),
      Collaboration.configure({ document: doc, field }),
    ],
  });
  return {
    editor,
    doc,
    provider,
    destroy() {
      editor.destroy();
      if (provider) provider.destroy();
      doc.destroy();
    },
  };
}

export { Editor, StarterKit, Collaboration, Y, WebsocketProvider };
