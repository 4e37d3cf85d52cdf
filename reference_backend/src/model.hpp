// Rows as JSON objects, and the access rules shared by the method families.
#pragma once

#include "rpc.hpp"

namespace vb {

struct ChannelRow {
    std::int64_t id = 0;
    std::int64_t workspace_id = 0;
    std::string name;
    std::string kind;
    bool is_private = false;
    std::optional<std::string> archived_at;
};

struct MessageRow {
    std::int64_t id = 0;
    std::int64_t channel_id = 0;
    std::optional<std::int64_t> user_id;
    std::optional<std::int64_t> thread_id;
    std::string content;
};

// The value, or JSON null when absent.
json::value nullable(const std::optional<std::string>& s);
json::value nullable(const std::optional<std::int64_t>& v);

json::object user_json(Db& db, std::int64_t id);
json::object workspace_json(Db& db, std::int64_t id);
json::object channel_json(Db& db, std::int64_t id);
json::object message_json(Db& db, std::int64_t id);
json::array messages_json(Db& db, const std::vector<std::int64_t>& ids);
json::array reactions_json(Db& db, std::int64_t message_id);
json::object mention_json(Db& db, std::int64_t id);

std::optional<ChannelRow> find_channel(Db& db, std::int64_t id);
ChannelRow load_channel(Db& db, std::int64_t id);  // kNotFound when missing
MessageRow load_message(Db& db, std::int64_t id);  // kNotFound when missing
void require_user(Db& db, std::int64_t id, const char* param);
void require_workspace(Db& db, std::int64_t id);

bool is_member(Db& db, std::int64_t channel_id, std::int64_t user_id);
std::vector<std::int64_t> channel_member_ids(Db& db, std::int64_t channel_id);
// Users who share at least one workspace with `user_id` (the user included).
std::vector<std::int64_t> workspace_peers(Db& db, std::int64_t user_id);

// Public channels are visible to everyone; private channels and direct
// messages only to their members (and to administrators).
bool can_view(const Ctx& ctx, const ChannelRow& ch);
ChannelRow require_view(Ctx& ctx, std::int64_t channel_id);
// Adds a user to a channel (and its workspace); false when already a member.
bool add_member(Db& db, std::int64_t channel_id, std::int64_t user_id, const std::string& role);
// The text without leading and trailing white space.
std::string trimmed(const std::string& s);

}  // namespace vb
