// The JSON-RPC core as the method families see it: the per-call context, the
// method table and the dispatcher that validates params, resolves the acting
// user, runs each call in one transaction and publishes its events after the
// commit. Error codes are in rpc_errors.hpp, time stamps in clock.hpp.
#pragma once

#include "clock.hpp"
#include "db.hpp"
#include "rpc_errors.hpp"

#include <boost/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vb {

namespace json = boost::json;

// An error answered with a `data` member beside its message (a refused
// update carries the current state, so the caller need not ask again).
struct RpcErrorWithData : RpcError {
    json::value data;
    RpcErrorWithData(int c, const std::string& msg, json::value d) : RpcError(c, msg), data(std::move(d)) {}
};

// One live event and the users who receive it.
struct Event {
    std::vector<std::int64_t> recipients;
    json::object event;
};

// The identity headers of a request.
struct Identity {
    std::optional<std::string> user;
    std::optional<std::string> context;
    std::optional<std::string> claims;
    std::optional<std::string> auth_method;
};

class HuddleMedia;

// State kept in memory for the life of the process.
// One service instance's hold on its users' presence (presence.lease).
struct PresenceLease {
    std::chrono::steady_clock::time_point expires;
    std::set<std::int64_t> users;  // reported online by that instance
};

struct RuntimeState {
    HuddleMedia* huddle_media = nullptr;  // the media server's rooms, when one is configured
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    // Open user WebSockets by user id: one per instance that holds the user,
    // plus the reports of services that name no instance.
    std::map<std::int64_t, int> connections;
    std::map<std::string, PresenceLease> leases;  // by instance name
};

struct CallContext;
// Ends the leases that have run out: their users' connections go (called before every call).
void expire_presence_leases(CallContext& ctx);

enum class Access {
    Open,     // no identity needed (reads of public data, discovery)
    User,     // acts on behalf of a user
    Trusted,  // called by the service itself without an identity line
};

// IdText: an id as a number or as its decimal text (callers that hold ids as strings).
enum class ParamType { Id, IdText, Int, Str, Bool, Obj, Arr, IdList, Any };
using PT = ParamType;

struct ParamSpec {
    std::string name;
    ParamType type;
    bool required;
    std::string doc;
};

struct CallContext;
using Ctx = CallContext;
using Handler = std::function<json::value(CallContext&)>;

struct MethodSpec {
    std::string name;
    std::string summary;
    Access access;
    // The param that names the acting user (development mode takes it as the
    // actor; with an identity it must name the signed-in user).
    std::string actor_param;
    std::vector<ParamSpec> params;
    std::string result;
    Handler fn;
};

// What a method sees of one call.
struct CallContext {
    Db& db;
    RuntimeState& rt;
    const json::object& params;
    bool dev = false;
    std::optional<std::int64_t> identity;  // the signed-in user, if any
    std::optional<std::int64_t> actor;     // the user the call acts for
    bool admin = false;                    // the actor is an administrator
    bool unchecked = false;                // development mode without a named actor
    std::vector<Event> events;

    // Param readers (params have been validated against the method's spec).
    bool has(const char* name) const;
    std::int64_t id(const char* name) const;
    std::optional<std::int64_t> opt_id(const char* name) const;
    std::string str(const char* name) const;
    std::optional<std::string> opt_str(const char* name) const;
    bool flag(const char* name, bool fallback) const;
    std::vector<std::int64_t> id_list(const char* name) const;

    std::int64_t require_actor() const;
    // True when the actor may act as owner of something created by `owner`.
    bool may_act_for(std::optional<std::int64_t> owner) const;
    void emit(std::vector<std::int64_t> recipients, json::object event);
};

class Registry {
public:
    void add(MethodSpec spec);
    const MethodSpec* find(const std::string& name) const;
    const std::vector<MethodSpec>& all() const { return methods_; }

private:
    std::vector<MethodSpec> methods_;
    std::map<std::string, std::size_t> index_;
};

void register_user_methods(Registry& r);
void register_channel_methods(Registry& r);
void register_message_methods(Registry& r);
void register_search_methods(Registry& r);
void register_attachment_methods(Registry& r);
void register_canvas_methods(Registry& r);
void register_document_methods(Registry& r);
void register_group_methods(Registry& r);
void register_system_methods(Registry& r);
void register_huddle_methods(Registry& r);

// The OpenRPC description of every method in the table.
json::object openrpc_document(const Registry& r);

// Resolves an X-Vorn-User value (name, e-mail, alias or numeric id).
std::optional<std::int64_t> resolve_user(Db& db, const std::string& who);

// Runs one JSON-RPC request body; returns the reply body and fills `events`
// with what the committed call emitted.
struct Dispatcher {
    Db& db;
    RuntimeState& rt;
    const Registry& registry;
    bool dev;

    std::string handle(std::string_view body, const Identity& ident, std::vector<Event>& events);
};

}  // namespace vb
