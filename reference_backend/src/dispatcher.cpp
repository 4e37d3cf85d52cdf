/*
 * Turns one JSON-RPC request body into one serialized reply and hands back the events of a call
 * that succeeded. The envelope is checked first, field by field, and a bad one is answered without
 * touching the database. Then the parameters are validated, a transaction is opened, the acting
 * user is worked out from the identity and the method's actor parameter, and the method runs with
 * the resulting Ctx. Failures in that part are thrown and become error replies in the handlers at
 * the end, by which time leaving the try block has rolled back an uncommitted transaction.
 */
#include "group_rights.hpp"
#include "params.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>

namespace vb {

namespace {

json::object error_reply(const json::value& id, int code, const std::string& msg) {
    return json::object{{"jsonrpc", "2.0"}, {"id", id}, {"error", json::object{{"code", code}, {"message", msg}}}};
}

}  // namespace

// Tries id, name, email and alias in that order; the first match wins. A string of digits that is
// no id still goes on to the other lookups. Fewer than 19 digits keeps std::stoll in range: the
// largest, 999999999999999999, is below 2^63-1, while a 19-digit number may not be.
std::optional<std::int64_t> resolve_user(Db& db, const std::string& who) {
    if (who.empty()) return std::nullopt;
    bool digits = std::all_of(who.begin(), who.end(), [](unsigned char c) { return std::isdigit(c); });
    if (digits && who.size() < 19) {
        if (auto id = db.scalar("SELECT id FROM users WHERE id=?", std::stoll(who))) return id;
    }
    if (auto id = db.scalar("SELECT id FROM users WHERE name=?", who)) return id;
    if (auto id = db.scalar("SELECT id FROM users WHERE email=?", who)) return id;
    return db.scalar("SELECT id FROM users WHERE alias=? COLLATE NOCASE", who);
}

std::string Dispatcher::handle(std::string_view body, const Identity& ident, std::vector<Event>& events) {
    json::value req;
    {
        boost::system::error_code ec;
        req = json::parse(body, ec);
        if (ec) return json::serialize(error_reply(nullptr, kParseError, "parse error: " + ec.message()));
    }
    if (!req.is_object())
        return json::serialize(error_reply(
            nullptr, kInvalidRequest,
            req.is_array() ? "invalid request: batches are not supported" : "invalid request: expected an object"));
    const auto& obj = req.get_object();
    json::value id = nullptr;
    if (auto it = obj.find("id"); it != obj.end()) {
        if (!(it->value().is_string() || it->value().is_number() || it->value().is_null()))
            return json::serialize(error_reply(nullptr, kInvalidRequest, "invalid request: bad id"));
        // From here on errors carry the caller's id; earlier ones answer with null.
        id = it->value();
    }
    auto jv = obj.find("jsonrpc");
    if (jv == obj.end() || !jv->value().is_string() || jv->value().get_string() != "2.0")
        return json::serialize(error_reply(id, kInvalidRequest, "invalid request: jsonrpc must be \"2.0\""));
    auto mv = obj.find("method");
    if (mv == obj.end() || !mv->value().is_string())
        return json::serialize(error_reply(id, kInvalidRequest, "invalid request: method must be a string"));
    std::string method(mv->value().get_string());

    // Missing and null params both count as an empty object. Otherwise the pointer leads into req,
    // which has to stay alive and unchanged while ctx uses it.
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
        validate_params(*m, *params);
        Tx tx(db);
        bool unknown_identity = false;
        if (ident.user) {
            ctx.identity = resolve_user(db, *ident.user);
            if (!ctx.identity) unknown_identity = true;
        }
        if (unknown_identity && method != "user.me") throw RpcError(kUnauthenticated, "unknown user: " + *ident.user);

        std::optional<std::int64_t> named;
        if (!m->actor_param.empty()) named = ctx.opt_id(m->actor_param.c_str());

        if (ctx.identity) {
            ctx.actor = ctx.identity;
            ctx.admin = is_administrator(db, *ctx.identity);
            if (named && *named != *ctx.identity) {
                if (!ctx.admin) forbidden("'" + m->actor_param + "' must be the signed-in user");
                ctx.actor = named;  // an administrator acting for another user
            }
        } else if (m->access == Access::Trusted) {
            ctx.actor = named;
        } else if (dev) {
            ctx.actor = named;
            // With no actor named there is nobody whose rights could be looked up, so holds_right
            // lets the call through.
            ctx.unchecked = !named;
        } else if (m->access == Access::User) {
            throw RpcError(kUnauthenticated, "authentication required");
        }
        if (ctx.actor && !ctx.identity && !db.scalar("SELECT 1 FROM users WHERE id=?", *ctx.actor))
            invalid_param(m->actor_param, "names no known user");

        expire_presence_leases(ctx);
        json::value result = m->fn(ctx);
        tx.commit();
        // Reached only after the commit went through: when a call fails, the caller's vector is
        // left as it was, so rolled-back work announces nothing.
        events = std::move(ctx.events);
        return json::serialize(json::object{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
    } catch (const RpcErrorWithData& e) {
        auto reply = error_reply(id, e.code, e.what());
        reply["error"].as_object()["data"] = e.data;
        return json::serialize(reply);
    } catch (const RpcError& e) {
        return json::serialize(error_reply(id, e.code, e.what()));
    } catch (const DbError& e) {
        spdlog::warn("database error in {}: {}", method, e.what());
        std::string what = e.what();
        // SQLite words a broken constraint like "UNIQUE constraint failed: users.name". Such text
        // is reported as a conflict; other database errors go to the log and the caller sees only
        // a general message.
        if (what.find("constraint failed") != std::string::npos)
            return json::serialize(error_reply(id, kConflict, "conflict: " + what));
        return json::serialize(error_reply(id, kInternalError, "internal error"));
    } catch (const std::exception& e) {
        // DbError is a std::runtime_error, so its handler has to stand before this one, or
        // conflicts would be answered as internal errors.
        spdlog::warn("error in {}: {}", method, e.what());
        return json::serialize(error_reply(id, kInternalError, "internal error"));
    }
}

}  // namespace vb
