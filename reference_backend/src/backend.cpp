/*
 * Ties the database, the method registry and the runtime state together behind plain calls. The
 * constructor brings the schema up to date, fills the registry and creates the media object if
 * configured; after that, rpc builds a Dispatcher over these shared members for each request,
 * while attachment goes straight to the database.
 */
#include "backend.hpp"

#include "huddles.hpp"
#include "schema.hpp"

namespace vb {

// opts_ is declared before db_, so the path is read from the member after the move. Migration must
// come before the status update, which needs the users table.
Backend::Backend(BackendOptions opts) : opts_(std::move(opts)), db_(opts_.db_path) {
    migrate(db_);
    register_system_methods(registry_);
    register_user_methods(registry_);
    register_channel_methods(registry_);
    register_message_methods(registry_);
    register_search_methods(registry_);
    register_attachment_methods(registry_);
    register_canvas_methods(registry_);
    register_document_methods(registry_);
    register_group_methods(registry_);
    register_huddle_methods(registry_);
    // Nobody is connected to a process that just started.
    db_.run("UPDATE users SET status='offline' WHERE status='online'");
    if (opts_.huddle_media) {
        media_ = std::make_unique<HuddleMedia>(*opts_.huddle_media);
        // rt_ borrows this pointer; media_ keeps ownership and, being declared earlier, is
        // destroyed after rt_.
        rt_.huddle_media = media_.get();
    }
}

// The vb:: prefix is needed because the member of the same name hides the free function.
std::vector<Event> Backend::sweep_huddles() { return vb::sweep_huddles(db_, rt_); }

std::optional<std::chrono::milliseconds> Backend::sweep_period() const {
    if (!media_) return std::nullopt;
    return std::chrono::milliseconds(1000);
}

std::string Backend::rpc(std::string_view body, const Identity& ident, std::vector<Event>& events) {
    Dispatcher d{db_, rt_, registry_, opts_.dev};
    return d.handle(body, ident, events);
}

HttpReply Backend::attachment(const std::string& id, const Identity& ident,
                              const std::optional<std::string>& if_none_match) {
    return attachment_http(db_, opts_.dev, ident, id, if_none_match);
}

std::string Backend::openrpc() const { return json::serialize(openrpc_document(registry_)); }

std::vector<std::string> Backend::user_names() {
    std::vector<std::string> out;
    auto st = db_.query("SELECT name FROM users ORDER BY id");
    while (st.step()) out.push_back(st.text(0));
    return out;
}

std::string envelope_json(const Event& e) {
    json::array r;
    for (auto id : e.recipients) r.push_back(id);
    return json::serialize(json::object{{"recipients", std::move(r)}, {"event", e.event}});
}

}  // namespace vb
