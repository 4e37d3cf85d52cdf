/*
 * Takes a JSON-RPC request from raw text to reply text. Dispatcher::handle parses the body, checks
 * the envelope, finds the method in the Registry and validates its params. It then opens a
 * transaction, settles who is acting, runs the method with a Ctx and commits. Methods read their
 * params through the Ctx accessors and queue events with emit; the caller receives those events
 * only after the commit. Errors thrown from validation onwards are turned into error replies by
 * the catch blocks at the end.
 */
#include "rpc.hpp"

#include "model.hpp"

#include <spdlog/spdlog.h>

#include <cctype>
#include <ctime>

namespace vb {

// UTC time with milliseconds. Each field is padded to a fixed width, so comparing two stamps as
// text also orders them by time.
std::string now_iso() {
    using namespace std::chrono;
    auto now = system_clock::now();
    auto secs = time_point_cast<seconds>(now);
    // The part lost by cutting to whole seconds: 12.345 s gives secs 12 and ms 345.
    auto ms = duration_cast<milliseconds>(now - secs).count();
    std::time_t t = system_clock::to_time_t(secs);
    std::tm tm{};
    // gmtime_r fills the caller's own tm, whereas gmtime shares a static one between threads.
    gmtime_r(&t, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return buf;
}

namespace {

// A floating-point number fails both tests, so 5.0 is not an id.
std::optional<std::int64_t> as_id(const json::value& v) {
    if (v.is_int64() && v.get_int64() >= 0) return v.get_int64();
    if (v.is_uint64() && v.get_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(v.get_uint64());
    return std::nullopt;
}

// The result points into p, so it is valid only while p is left unchanged.
const json::value* param(const json::object& p, const char* name) {
    auto it = p.find(name);
    if (it == p.end() || it->value().is_null()) return nullptr;
    return &it->value();
}

void validate(const MethodSpec& m, const json::object& params) {
    for (const auto& ps : m.params) {
        const json::value* v = param(params, ps.name.c_str());
        if (!v) {
            if (ps.required) invalid_param(ps.name, "is required");
            continue;
        }
        switch (ps.type) {
            case PT::Id:
                if (!as_id(*v)) invalid_param(ps.name, "must be a non-negative integer id");
                break;
            case PT::Int:
                if (!v->is_int64() && !v->is_uint64()) invalid_param(ps.name, "must be an integer");
                break;
            case PT::Str:
                if (!v->is_string()) invalid_param(ps.name, "must be a string");
                break;
            case PT::Bool:
                if (!v->is_bool()) invalid_param(ps.name, "must be a boolean");
                break;
            case PT::Obj:
                if (!v->is_object()) invalid_param(ps.name, "must be an object");
                break;
            case PT::Arr:
                if (!v->is_array()) invalid_param(ps.name, "must be an array");
                break;
            case PT::IdList:
                if (!v->is_array()) invalid_param(ps.name, "must be an array of ids");
                for (const auto& e : v->get_array())
                    if (!as_id(e)) invalid_param(ps.name, "must be an array of ids");
                break;
            case PT::Any:
                break;
        }
    }
}

// id is echoed so the client can match the reply to its request; handle passes null while no
// usable id has been read.
json::object error_reply(const json::value& id, int code, const std::string& msg) {
    return json::object{{"jsonrpc", "2.0"}, {"id", id}, {"error", json::object{{"code", code}, {"message", msg}}}};
}

}  // namespace

bool Ctx::has(const char* name) const { return param(params, name) != nullptr; }
// Only absence is handled here; a value of the wrong type has already thrown in opt_id.
std::int64_t Ctx::id(const char* name) const {
    auto v = opt_id(name);
    if (!v) invalid_param(name, "is required");
    return *v;
}
std::optional<std::int64_t> Ctx::opt_id(const char* name) const {
    const json::value* v = param(params, name);
    if (!v) return std::nullopt;
    auto id = as_id(*v);
    if (!id) invalid_param(name, "must be a non-negative integer id");
    return id;
}
// An empty string counts as present, so a method that needs text must test for that itself.
std::string Ctx::str(const char* name) const {
    auto v = opt_str(name);
    if (!v) invalid_param(name, "is required");
    return *v;
}
std::optional<std::string> Ctx::opt_str(const char* name) const {
    const json::value* v = param(params, name);
    if (!v) return std::nullopt;
    if (!v->is_string()) invalid_param(name, "must be a string");
    return std::string(v->get_string());
}
bool Ctx::flag(const char* name, bool fallback) const {
    const json::value* v = param(params, name);
    if (!v) return fallback;
    if (!v->is_bool()) invalid_param(name, "must be a boolean");
    return v->get_bool();
}
// An absent param gives an empty list, the same as an empty array. Order and duplicates are kept.
std::vector<std::int64_t> Ctx::id_list(const char* name) const {
    std::vector<std::int64_t> out;
    const json::value* v = param(params, name);
    if (!v) return out;
    if (!v->is_array()) invalid_param(name, "must be an array of ids");
    for (const auto& e : v->get_array()) {
        auto id = as_id(e);
        if (!id) invalid_param(name, "must be an array of ids");
        out.push_back(*id);
    }
    return out;
}
std::int64_t Ctx::require_actor() const {
    if (!actor) throw RpcError(kUnauthenticated, "authentication required: no acting user");
    return *actor;
}
// A record without an owner can be acted on only by an administrator or an unchecked call.
bool Ctx::may_act_for(std::optional<std::int64_t> owner) const {
    if (unchecked || admin) return true;
    return actor && owner && *actor == *owner;
}
// Nothing is sent here; the event waits in the context until handle passes it on.
void Ctx::emit(std::vector<std::int64_t> recipients, json::object event) {
    events.push_back(Event{std::move(recipients), std::move(event)});
}

void Registry::add(MethodSpec spec) {
    // The size before the push is the new entry's position. The name must also be read before spec
    // is moved. Adding a name twice makes find return the later spec.
    index_[spec.name] = methods_.size();
    methods_.push_back(std::move(spec));
}
const MethodSpec* Registry::find(const std::string& name) const {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &methods_[it->second];
}

// Tries id, name, email and then alias, and the first match wins. "42" means user 42 if there is
// one, and otherwise a user named "42".
std::optional<std::int64_t> resolve_user(Db& db, const std::string& who) {
    if (who.empty()) return std::nullopt;
    bool digits = std::all_of(who.begin(), who.end(), [](unsigned char c) { return std::isdigit(c); });
    // Fewer than 19 digits always fit int64, so stoll cannot throw; longer digit strings are still
    // tried as names.
    if (digits && who.size() < 19) {
        if (auto id = db.scalar("SELECT id FROM users WHERE id=?", std::stoll(who))) return id;
    }
    if (auto id = db.scalar("SELECT id FROM users WHERE name=?", who)) return id;
    if (auto id = db.scalar("SELECT id FROM users WHERE email=?", who)) return id;
    // Only the alias ignores case, and SQLite's NOCASE folds ASCII letters only.
    return db.scalar("SELECT id FROM users WHERE alias=? COLLATE NOCASE", who);
}

std::string Dispatcher::handle(std::string_view body, const Identity& ident, std::vector<Event>& events) {
    json::value req;
    {
        boost::system::error_code ec;
        // The error_code overload reports bad JSON without throwing, which matters because the try
        // block starts further down.
        req = json::parse(body, ec);
        if (ec) return json::serialize(error_reply(nullptr, kParseError, "parse error: " + ec.message()));
    }
    if (!req.is_object())
        return json::serialize(error_reply(nullptr, kInvalidRequest,
                                           req.is_array() ? "invalid request: batches are not supported"
                                                          : "invalid request: expected an object"));
    const auto& obj = req.get_object();
    // Stays null when the request has no id; such a request is still run and answered.
    json::value id = nullptr;
    if (auto it = obj.find("id"); it != obj.end()) {
        if (!(it->value().is_string() || it->value().is_number() || it->value().is_null()))
            return json::serialize(error_reply(nullptr, kInvalidRequest, "invalid request: bad id"));
        id = it->value();
    }
    auto jv = obj.find("jsonrpc");
    if (jv == obj.end() || !jv->value().is_string() || jv->value().get_string() != "2.0")
        return json::serialize(error_reply(id, kInvalidRequest, "invalid request: jsonrpc must be \"2.0\""));
    auto mv = obj.find("method");
    if (mv == obj.end() || !mv->value().is_string())
        return json::serialize(error_reply(id, kInvalidRequest, "invalid request: method must be a string"));
    std::string method(mv->value().get_string());

    // Gives params something to point at when the request has none. It is static, so the pointer
    // stays valid for the whole call.
    static const json::object kEmpty;
    const json::object* params = &kEmpty;
    if (auto pv = obj.find("params"); pv != obj.end() && !pv->value().is_null()) {
        if (!pv->value().is_object())
            return json::serialize(error_reply(id, kInvalidParams, "invalid params: params must be an object"));
        params = &pv->value().get_object();
    }

    const MethodSpec* m = registry.find(method);
    if (!m) return json::serialize(error_reply(id, kMethodNotFound, "method not found: " + method));

    Ctx ctx{db, rt, *params};
    ctx.dev = dev;
    try {
        // Runs before the transaction opens, so a call with bad params never touches the database.
        validate(*m, *params);
        // Opened before the identity is resolved, so the user lookups and the method share one
        // transaction. An exception leaves this scope without reaching commit.
        Tx tx(db);
        bool unknown_identity = false;
        if (ident.user) {
            ctx.identity = resolve_user(db, *ident.user);
            if (!ctx.identity) unknown_identity = true;
        }
        // user.me is let through with an empty identity; it then follows the same branches below
        // as a call without a user.
        if (unknown_identity && method != "user.me")
            throw RpcError(kUnauthenticated, "unknown user: " + *ident.user);

        std::optional<std::int64_t> named;
        if (!m->actor_param.empty()) named = ctx.opt_id(m->actor_param.c_str());

        if (ctx.identity) {
            ctx.actor = ctx.identity;
            ctx.admin = db.scalar("SELECT is_admin FROM users WHERE id=?", *ctx.identity).value_or(0) != 0;
            // Signed in as 5 and naming 7, an ordinary user is refused. An administrator acts as
            // 7, while identity stays 5 and admin stays true.
            if (named && *named != *ctx.identity) {
                if (!ctx.admin)
                    forbidden("'" + m->actor_param + "' must be the signed-in user");
                ctx.actor = named;  // an administrator acting for another user
            }
        } else if (m->access == Access::Trusted) {
            // Without an identity, the named param alone decides the actor, which stays empty if
            // none was named.
            ctx.actor = named;
        } else if (dev) {
            ctx.actor = named;
            // In dev mode, naming a user applies that user's access rules. Naming none sets
            // unchecked, which can_view and may_act_for both accept.
            ctx.unchecked = !named;
        } else if (m->access == Access::User) {
            throw RpcError(kUnauthenticated, "authentication required");
        }
        // An identity came from the users table already. An actor taken from the param alone has
        // not been looked up until now.
        if (ctx.actor && !ctx.identity && !db.scalar("SELECT 1 FROM users WHERE id=?", *ctx.actor))
            invalid_param(m->actor_param, "names no known user");

        json::value result = m->fn(ctx);
        // The commit precedes the handover of events, so a failed commit leaves the caller's
        // events untouched.
        tx.commit();
        events = std::move(ctx.events);
        return json::serialize(json::object{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
    } catch (const RpcError& e) {
        return json::serialize(error_reply(id, e.code, e.what()));
    } catch (const DbError& e) {
        spdlog::warn("database error in {}: {}", method, e.what());
        std::string what = e.what();
        // Matches SQLite texts such as "UNIQUE constraint failed", which become a conflict the
        // client can see. Other database errors keep their detail in the log.
        if (what.find("constraint failed") != std::string::npos)
            return json::serialize(error_reply(id, kConflict, "conflict: " + what));
        return json::serialize(error_reply(id, kInternalError, "internal error"));
    } catch (const std::exception& e) {
        spdlog::warn("error in {}: {}", method, e.what());
        return json::serialize(error_reply(id, kInternalError, "internal error"));
    }
}

}  // namespace vb
