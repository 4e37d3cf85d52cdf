/*
 * Gives method handlers typed access to the call's params and to the caller's rights. The required
 * getters build on the optional ones, and a value of the wrong type is reported through
 * invalid_param in both. Events are collected on the context, and the dispatcher hands them on
 * after the transaction commits.
 */
#include "params.hpp"

namespace vb {

bool CallContext::has(const char* name) const { return find_param(params, name) != nullptr; }

std::int64_t CallContext::id(const char* name) const {
    auto v = opt_id(name);
    // invalid_param must not return, since the next line dereferences v.
    if (!v) invalid_param(name, "is required");
    return *v;
}

std::optional<std::int64_t> CallContext::opt_id(const char* name) const {
    const json::value* v = find_param(params, name);
    if (!v) return std::nullopt;
    // Params declared as plain ids never get here as text: they are checked first.
    auto id = as_id_or_text(*v);
    if (!id) invalid_param(name, "must be a non-negative integer id");
    return id;
}

std::string CallContext::str(const char* name) const {
    auto v = opt_str(name);
    if (!v) invalid_param(name, "is required");
    return *v;
}

std::optional<std::string> CallContext::opt_str(const char* name) const {
    const json::value* v = find_param(params, name);
    if (!v) return std::nullopt;
    if (!v->is_string()) invalid_param(name, "must be a string");
    return std::string(v->get_string());
}

bool CallContext::flag(const char* name, bool fallback) const {
    const json::value* v = find_param(params, name);
    if (!v) return fallback;
    if (!v->is_bool()) invalid_param(name, "must be a boolean");
    return v->get_bool();
}

// An absent list and an empty array both give an empty result, so a caller that must tell them
// apart needs has(). Order and duplicates are kept.
std::vector<std::int64_t> CallContext::id_list(const char* name) const {
    std::vector<std::int64_t> out;
    const json::value* v = find_param(params, name);
    if (!v) return out;
    if (!v->is_array()) invalid_param(name, "must be an array of ids");
    for (const auto& e : v->get_array()) {
        auto id = as_id(e);
        if (!id) invalid_param(name, "must be an array of ids");
        out.push_back(*id);
    }
    return out;
}

std::int64_t CallContext::require_actor() const {
    if (!actor) throw RpcError(kUnauthenticated, "authentication required: no acting user");
    return *actor;
}

// A missing owner matches nobody: without unchecked or admin the answer is then false.
bool CallContext::may_act_for(std::optional<std::int64_t> owner) const {
    if (unchecked || admin) return true;
    return actor && owner && *actor == *owner;
}

void CallContext::emit(std::vector<std::int64_t> recipients, json::object event) {
    events.push_back(Event{std::move(recipients), std::move(event)});
}

}  // namespace vb
