// system.*, rpc.* and the OpenRPC description.
#include "model.hpp"
#include "result_schema.hpp"

namespace vb {

namespace {

// Both rpc.health and the info block of the OpenRPC document report this value, so they agree.
constexpr const char* kVersion = "0.5.0";

// Gives the JSON Schema that openrpc_document publishes for a parameter type. The switch has no
// default, so a compiler that warns about unhandled enum values can point at a new type; the
// return after it would give an empty schema, which accepts any value.
json::value type_schema(PT t) {
    switch (t) {
    case PT::Id: return json::object{{"type", "integer"}, {"minimum", 0}};
    // An id as a number or as text. In JSON Schema minimum applies to numbers only and pattern to
    // strings only, so the two rules do not disturb each other. 18 digits always fit a signed
    // 64-bit integer, whose maximum has 19.
    case PT::IdText:
        return json::object{{"type", json::array{"integer", "string"}}, {"minimum", 0}, {"pattern", "^[0-9]{1,18}$"}};
    case PT::Int: return json::object{{"type", "integer"}};
    case PT::Str: return json::object{{"type", "string"}};
    case PT::Bool: return json::object{{"type", "boolean"}};
    case PT::Obj: return json::object{{"type", "object"}};
    case PT::Arr: return json::object{{"type", "array"}};
    case PT::IdList:
        return json::object{{"type", "array"}, {"items", json::object{{"type", "integer"}, {"minimum", 0}}}};
    case PT::Any: return json::object{};
    }
    return json::object{};
}

json::value metrics(Ctx& ctx) {
    // SQLite cannot bind a table name, so it is pasted into the SQL; the argument has to stay a
    // fixed literal, as in the calls below.
    auto count = [&](const char* table) {
        return ctx.db.scalar(std::string("SELECT COUNT(*) FROM ") + table).value_or(0);
    };
    return json::object{
        {"workspaces", count("workspaces")},  {"channels", count("channels")},   {"users", count("users")},
        {"messages", count("messages")},      {"documents", count("documents")}, {"groups", count("groups")},
        {"attachments", count("attachments")}};
}

}  // namespace

// Everything under methods comes from the registry entries, so a newly registered method appears
// here without further work.
json::object openrpc_document(const Registry& r) {
    json::array methods;
    for (const auto& m : r.all()) {
        json::array params;
        for (const auto& p : m.params) {
            json::object po{{"name", p.name}, {"required", p.required}, {"schema", type_schema(p.type)}};
            // A parameter registered with an empty text, such as name in user.update, gets no
            // description key.
            if (!p.doc.empty()) po["description"] = p.doc;
            params.push_back(std::move(po));
        }
        std::string access = m.access == Access::Open ? "open" : m.access == Access::User ? "user" : "trusted";
        // The result notation of a method serves twice: as it stands for the description, and
        // through result_schema for the schema.
        methods.push_back(json::object{
            {"name", m.name},
            {"summary", m.summary},
            {"paramStructure", "by-name"},
            {"params", std::move(params)},
            {"result",
             json::object{{"name", "result"}, {"description", m.result}, {"schema", result_schema(m.result)}}},
            {"x-access", access}});
    }
    return json::object{
        {"openrpc", "1.2.6"},
        {"info",
         json::object{{"title", "vorn_assistance reference backend"},
                      {"version", kVersion},
                      {"description",
                       "JSON-RPC 2.0 over HTTP/1.1 on rpc.sock (POST /rpc). Identity: X-Vorn-User (name, e-mail, "
                       "alias or id). x-access: open (no identity needed), user (acts for a user), trusted "
                       "(called by the service without an identity)."}}},
        {"servers", json::array{json::object{{"name", "rpc.sock"}, {"url", "/rpc"}}}},
        {"methods", std::move(methods)}};
}

void register_system_methods(Registry& r) {
    r.add({"system.ping", "Liveness check.", Access::Open, "", {}, "{pong: bool, time: time}", [](Ctx&) -> json::value {
               return json::object{{"pong", true}, {"time", now_iso()}};
           }});
    r.add({"system.metrics",
           "Counts of the stored objects.",
           Access::Open,
           "",
           {},
           "{workspaces: int, channels: int, users: int, messages: int, documents: int, groups: int, attachments: int}",
           metrics});
    r.add({"rpc.health",
           "Health and uptime.",
           Access::Open,
           "",
           {},
           "{status: str, uptime_secs: int, version: str}",
           [](Ctx& c) -> json::value {
               // The steady clock does not follow changes of the system time, so the uptime cannot
               // run backwards. The cast drops fractions: 59.9 seconds are reported as 59.
               auto up =
                   std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - c.rt.started);
               return json::object{{"status", "ok"}, {"uptime_secs", up.count()}, {"version", kVersion}};
           }});
    // The handler keeps a pointer and reads the registry at call time, so methods added after this
    // one are listed too. The registry must therefore stay alive, and at the same address, as long
    // as the handler can be called.
    const Registry* reg = &r;
    r.add({"rpc.discover",
           "This OpenRPC description.",
           Access::Open,
           "",
           {},
           "{openrpc: str, info: {title: str, version: str, description: str}, servers: [{name: str, url: str}], "
           "methods: [obj]}",
           [reg](Ctx&) -> json::value { return openrpc_document(*reg); }});
}

}  // namespace vb
