/*
 * Holds the database schema as an ordered list of SQL steps and brings a database up to the newest
 * one. migrate asks schema_version how many steps have been applied, then runs the rest in order,
 * each in a transaction that also records the new version. The number lives as text in the meta
 * table, which schema_version creates itself because it must be readable before the first step has
 * run. The array position is the version: the step at index i takes the database from version i to
 * i + 1, so new steps go at the end and the order must not change.
 */
#include "schema.hpp"

#include <array>
#include <string>

namespace vb {

namespace {

// Each entry moves the schema one version up. Never edit a released entry:
// add a new one.
constexpr std::array<const char*, 4> kMigrations = {
    R"SQL(
CREATE TABLE users(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  email TEXT UNIQUE COLLATE NOCASE,
  alias TEXT,
  status TEXT NOT NULL DEFAULT 'offline',
  status_text TEXT,
  is_admin INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  last_seen TEXT);
CREATE TABLE directory_users(
  id INTEGER PRIMARY KEY,
  username TEXT NOT NULL UNIQUE COLLATE NOCASE,
  name TEXT NOT NULL,
  email TEXT,
  alias TEXT,
  claimed_user_id INTEGER REFERENCES users(id) ON DELETE SET NULL);
CREATE TABLE workspaces(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  created_by INTEGER REFERENCES users(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL);
CREATE TABLE workspace_members(
  workspace_id INTEGER NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  PRIMARY KEY(workspace_id, user_id));
CREATE TABLE channels(
  id INTEGER PRIMARY KEY,
  workspace_id INTEGER NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  kind TEXT NOT NULL DEFAULT 'channel',
  is_private INTEGER NOT NULL DEFAULT 0,
  created_by INTEGER REFERENCES users(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL,
  archived_at TEXT);
CREATE INDEX channels_workspace ON channels(workspace_id);
CREATE TABLE channel_members(
  channel_id INTEGER NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  role TEXT NOT NULL DEFAULT 'member',
  joined_at TEXT NOT NULL,
  last_read_msg INTEGER,
  PRIMARY KEY(channel_id, user_id));
CREATE INDEX channel_members_user ON channel_members(user_id);
CREATE TABLE messages(
  id INTEGER PRIMARY KEY,
  channel_id INTEGER NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
  user_id INTEGER REFERENCES users(id) ON DELETE SET NULL,
  content TEXT NOT NULL,
  thread_id INTEGER REFERENCES messages(id) ON DELETE CASCADE,
  kind TEXT NOT NULL DEFAULT 'message',
  pinned INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  edited_at TEXT);
CREATE INDEX messages_channel ON messages(channel_id, id);
CREATE INDEX messages_thread ON messages(thread_id, id);
CREATE VIRTUAL TABLE messages_fts USING fts5(content, content='messages', content_rowid='id');
CREATE TRIGGER messages_fts_ai AFTER INSERT ON messages BEGIN
  INSERT INTO messages_fts(rowid, content) VALUES (new.id, new.content);
END;
CREATE TRIGGER messages_fts_ad AFTER DELETE ON messages BEGIN
  INSERT INTO messages_fts(messages_fts, rowid, content) VALUES ('delete', old.id, old.content);
END;
CREATE TRIGGER messages_fts_au AFTER UPDATE OF content ON messages BEGIN
  INSERT INTO messages_fts(messages_fts, rowid, content) VALUES ('delete', old.id, old.content);
  INSERT INTO messages_fts(rowid, content) VALUES (new.id, new.content);
END;
CREATE TABLE reactions(
  seq INTEGER PRIMARY KEY,
  message_id INTEGER NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  emoji TEXT NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE(message_id, user_id, emoji));
CREATE TABLE attachments(
  id INTEGER PRIMARY KEY,
  filename TEXT NOT NULL,
  mime_type TEXT NOT NULL,
  size_bytes INTEGER NOT NULL,
  etag TEXT NOT NULL,
  data BLOB NOT NULL,
  uploader_id INTEGER REFERENCES users(id) ON DELETE SET NULL,
  workspace_id INTEGER REFERENCES workspaces(id) ON DELETE CASCADE,
  message_id INTEGER REFERENCES messages(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL);
CREATE INDEX attachments_message ON attachments(message_id);
CREATE TABLE mentions(
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  message_id INTEGER NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
  channel_id INTEGER NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
  sender_id INTEGER REFERENCES users(id) ON DELETE SET NULL,
  is_read INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL);
CREATE INDEX mentions_user ON mentions(user_id, is_read);
CREATE TABLE canvases(
  id INTEGER PRIMARY KEY,
  workspace_id INTEGER NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  content TEXT NOT NULL DEFAULT '',
  created_by INTEGER REFERENCES users(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL);
CREATE TABLE documents(
  id INTEGER PRIMARY KEY,
  workspace_id INTEGER NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  content TEXT NOT NULL DEFAULT '',
  created_by INTEGER REFERENCES users(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL);
CREATE TABLE groups(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  description TEXT NOT NULL DEFAULT '',
  workspace_ids TEXT NOT NULL DEFAULT '[]',
  created_at TEXT NOT NULL);
CREATE TABLE group_members(
  group_id INTEGER NOT NULL REFERENCES groups(id) ON DELETE CASCADE,
  member_type TEXT NOT NULL,
  member_id INTEGER NOT NULL,
  added_at TEXT NOT NULL,
  PRIMARY KEY(group_id, member_type, member_id));
CREATE TABLE group_rights(
  group_id INTEGER NOT NULL REFERENCES groups(id) ON DELETE CASCADE,
  right_name TEXT NOT NULL,
  workspace_ids TEXT NOT NULL DEFAULT '[]',
  PRIMARY KEY(group_id, right_name));
)SQL",
    // 2: huddles (audio rooms of a channel) with their participants.
    R"SQL(
CREATE TABLE huddles(
  id INTEGER PRIMARY KEY,
  channel_id INTEGER NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
  thread_message_id INTEGER REFERENCES messages(id) ON DELETE SET NULL,
  started_by INTEGER REFERENCES users(id) ON DELETE SET NULL,
  started_at TEXT NOT NULL,
  ended_at TEXT);
CREATE INDEX huddles_channel ON huddles(channel_id, ended_at);
CREATE TABLE huddle_participants(
  huddle_id INTEGER NOT NULL REFERENCES huddles(id) ON DELETE CASCADE,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  joined_at TEXT NOT NULL,
  PRIMARY KEY(huddle_id, user_id));
)SQL",
    // 3: a page of a channel's main feed, its pinned messages and the first
    // message of a day are read from an index of exactly those rows, so that
    // neither walks past thread replies or unpinned messages.
    R"SQL(
CREATE INDEX messages_feed ON messages(channel_id, id) WHERE thread_id IS NULL;
CREATE INDEX messages_feed_time ON messages(channel_id, created_at) WHERE thread_id IS NULL;
CREATE INDEX messages_pinned ON messages(channel_id, id) WHERE pinned = 1;
)SQL",
    // 4: a message's client key (a repeated send answers with the stored
    // message), and a canvas's version and last editor.
    R"SQL(
ALTER TABLE messages ADD COLUMN client_key TEXT;
CREATE UNIQUE INDEX messages_client_key ON messages(user_id, client_key) WHERE client_key IS NOT NULL;
ALTER TABLE canvases ADD COLUMN version INTEGER NOT NULL DEFAULT 1;
ALTER TABLE canvases ADD COLUMN updated_by INTEGER REFERENCES users(id) ON DELETE SET NULL;
)SQL",
};

}  // namespace

// Returns the number of steps already applied, 0 for a new database. Asking is not purely a read:
// the first call on a new database creates the meta table.
int schema_version(Db& db) {
    // The table is made here and not in the first step, since the query below would otherwise fail
    // on a database without it. On later calls IF NOT EXISTS turns the statement into a no-op.
    db.exec("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    auto st = db.query("SELECT value FROM meta WHERE key='schema_version'");
    // No row means that no step has been recorded yet, so migrate starts at index 0.
    if (!st.step()) return 0;
    // The value column is TEXT, so a stored "4" is turned back into the number 4 here; migrate
    // writes it with to_string.
    return std::stoi(st.text(0));
}

// Can be called at each start: once the recorded version equals the number of steps, the loop has
// nothing to do. A database with a higher version than this list knows is left as it is, without
// an error.
void migrate(Db& db) {
    int v = schema_version(db);
    // With four steps, a new database runs indexes 0 to 3 and ends at version 4; one at version 2
    // runs indexes 2 and 3, which adds the feed indexes and then the client key and canvas
    // columns.
    for (int i = v; i < static_cast<int>(kMigrations.size()); ++i) {
        // A transaction for each step, not one around the loop: finished steps stay committed, so
        // if the third one fails, version 2 is on record and the next run resumes there. SQLite
        // lets CREATE and ALTER statements take part in a transaction like other writes.
        Tx tx(db);
        // A step counts on the tables of those before it, as step 4 alters messages and canvases
        // from step 1. The steps have no IF NOT EXISTS, so running one twice would fail on names
        // that are already there. Rows already stored must fit too: existing canvases get version
        // 1 from the column default, and existing messages get a null client_key, which the unique
        // index leaves out.
        db.exec(kMigrations[static_cast<std::size_t>(i)]);
        // The first step finds no row and inserts one; later steps hit the primary key on key and
        // overwrite the value, so meta keeps a single version row. The number stored is i + 1, the
        // count of steps done, which is also the index of the next one to run.
        db.run(
            "INSERT INTO meta(key, value) VALUES ('schema_version', ?) "
            "ON CONFLICT(key) DO UPDATE SET value=excluded.value",
            std::to_string(i + 1));
        // Reached after both the step and its version number have been written, so the two become
        // permanent together. If they could part, a later run would repeat a step already applied
        // or pass over one that was not.
        tx.commit();
    }
}

}  // namespace vb
