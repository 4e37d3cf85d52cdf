// The users the page knows and their presence, the one place that changes
// them. Ids are numbers from here on.
//   userList(), findUserById(id), presenceOf(id)
//   setUsers(list)            user.list's answer (anything else: none)
//   addUser(user)             one more (or its newer copy)
//   markLocal(id)             a federated user claimed here
//   setPresence(id, status, lastSeen)  a presence.update: the record and
//                             the known user's `status`
//   presenceMap()             { id: { status, last_seen } }, as published
import { toId } from '../util/ids.js';

let users = [];
let presence = {};

// The object itself is kept, its id made a number.
const userIn = (u) => { u.id = toId(u.id); return u; };

export const userList = () => users;
export const presenceMap = () => presence;
export const findUserById = (id) => { const want = toId(id); return users.find((u) => u.id === want) || null; };
export const presenceOf = (id) => presence[toId(id)] || null;

export function setUsers(list) {
  users = Array.isArray(list) ? list.filter((u) => u && u.id != null).map(userIn) : [];
}

export function addUser(user) {
  const added = userIn(user);
  users = [...users.filter((u) => u.id !== added.id), added];
}

export function markLocal(id) {
  const known = findUserById(id);
  if (known) known.local = true;
  return !!known;
}

export function setPresence(id, status, lastSeen) {
  const uid = toId(id);
  if (Number.isNaN(uid) || !status) return false;
  presence = { ...presence, [uid]: { status, last_seen: lastSeen } };
  const known = findUserById(uid);
  if (known) known.status = status;
  return true;
}

export function forgetUsers() {
  users = [];
  presence = {};
}
