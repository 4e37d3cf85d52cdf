// Canvases and documents: titled texts of a workspace, stored alike in a
// table with workspace_id, title, content, created_by, created_at and
// updated_at. The methods both families share are written once here.
#pragma once

#include "rpc.hpp"

#include <string_view>

namespace vb {

struct WorkspaceItemTable {
    std::string_view table;       // fixed in the code, never taken from a request
    std::string_view list_order;  // ORDER BY of the list
    // The row as JSON (with its content when asked); kNotFound when missing.
    json::object (*to_json)(Db& db, std::int64_t id, bool content);
};

// The items of params.workspace_id, without their content.
json::value list_items(Ctx& ctx, const WorkspaceItemTable& table);
// Inserts an item into `workspace_id` (checked by the caller) created by the actor now.
json::value create_item(Ctx& ctx, const WorkspaceItemTable& table, std::int64_t workspace_id, const std::string& title);
// Changes params.title and params.content when given, and updated_at always.
json::value update_item(Ctx& ctx, const WorkspaceItemTable& table);
// Deletes the item (checked by the caller) and answers {deleted, id}.
json::value delete_item(Ctx& ctx, const WorkspaceItemTable& table, std::int64_t id);

}  // namespace vb
