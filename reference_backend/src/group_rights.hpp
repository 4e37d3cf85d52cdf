// Security rights that users hold through the groups they belong to, directly
// or through groups nested in groups (cycles of groups are allowed).
#pragma once

#include "rpc.hpp"

#include <set>

namespace vb {

// An administrator: the user's own flag, or the "admin" right through a group.
bool is_administrator(Db& db, std::int64_t user_id);

// The groups that hand their rights to the members of `group_id`: the group
// itself and every group that contains it, however deeply.
std::set<std::int64_t> enclosing_groups(Db& db, std::int64_t group_id);

// The users of a group: its own user members and those of the groups nested
// in it, however deeply (each group is visited once, so cycles end).
std::set<std::int64_t> group_users(Db& db, std::int64_t group_id);

// True for administrators and unchecked calls, and for an actor holding
// `right` through a group. With `workspace`, the group must apply there (be
// global or list it) and the right's own workspace list must be empty or list it.
bool holds_right(const Ctx& ctx, const std::string& right, std::optional<std::int64_t> workspace = std::nullopt);

}  // namespace vb
