// The dashboard's client state: the configuration read at load, the caches of
// what each tab last loaded, and the tab on screen.
import { readConfig } from '../shared/config.js';

export const config = readConfig(document);

export const cache = {
  workspaces: [],
  channels: [],
  users: [],
  messages: [],
  documents: [],
  groups: [],
};

export const view = {
  currentTab: 'overview',
};
