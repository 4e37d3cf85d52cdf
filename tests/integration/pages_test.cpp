// The template pages as the running service renders them under
// different base paths: meta values, every file reference, insertion counts.
#include "support/service_process.hpp"
#include "support/unix_http.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace vorn::test;

// Counts overlapping matches, because each search resumes one character after the last hit: "{{{"
// holds "{{" twice. An empty needle matches at every position, giving text.size() + 1, so callers
// must pass a non-empty one.
std::size_t count(std::string_view text, std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t pos = text.find(needle); pos != std::string_view::npos; pos = text.find(needle, pos + 1)) ++n;
    return n;
}

// Every src and href value of the page, in document order.
std::vector<std::string> references(const std::string& page) {
    // The leading \s keeps longer attribute names such as data-src from matching, and only
    // double-quoted values are seen. The raw string needs its "re" delimiter because the pattern
    // itself contains )" and would otherwise end early. Being static, the regex is compiled once.
    static const std::regex attribute(R"re(\s(?:src|href)="([^"]*)")re");
    std::vector<std::string> found;
    // The iterator and its matches point into page, so the string must stay alive and unchanged
    // during the loop; push_back stores a copy of capture group 1, the bare value without quotes.
    for (auto it = std::sregex_iterator(page.begin(), page.end(), attribute); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1]);
    return found;
}

// What one page must contain whatever the prefix. base_count is how often the base path occurs
// apart from the rpc-path meta: once in the base-path meta and once per file under /static/. For
// /admin that is 16 entries less the bridge sheet, 15, plus 1 for the meta, giving 16. Adding or
// removing a script or style sheet therefore changes both files and base_count.
struct Page {
    const char* target;
    const char* title;
    std::size_t base_count;
    std::vector<std::string> files;  // served files in document order ("" marks the bridge style sheet)
};

// The table is built on the first call and shared afterwards, so the returned reference stays
// valid for the whole test run.
const std::vector<Page>& pages() {
    static const std::vector<Page> all = {
        {"/",
         "Vorn Collab",
         12,
         {"css/bootstrap-icons.min.css", "css/github-dark.min.css", "js/marked.min.js", "js/purify.min.js",
          "js/highlight.min.js", "js/mermaid.min.js", "js/vendor/livekit-client.min.js", "js/huddle.js",
          "js/chat-app.js", "js/bootstrap.bundle.min.js", "js/connection-status.js"}},
        {"/editor",
         "Edit Message — Vorn Collab",
         6,
         {"css/bootstrap-icons.min.css", "css/github-dark.min.css", "js/marked.min.js", "js/purify.min.js",
          "js/highlight.min.js"}},
        {"/admin",
         "Vorn Collab Dashboard",
         16,
         {"css/bootstrap.min.css", "css/bootstrap-icons.min.css", "css/unpoly.min.css", "", "css/dashboard.css",
          "css/markdown.css", "css/github-dark.min.css", "css/github.min.css", "js/bootstrap.bundle.min.js",
          "js/unpoly.min.js", "js/marked.min.js", "js/purify.min.js", "js/highlight.min.js", "js/mermaid.min.js",
          "js/connection-status.js", "js/dashboard.js"}},
        {"/canvas/7",
         "Canvas — Vorn Collab",
         6,
         {"css/bootstrap-icons.min.css", "js/marked.min.js", "js/purify.min.js", "js/vendor/collab-editor.min.js",
          "js/canvas.js"}},
    };
    return all;
}

// One service process serves the whole suite: GoogleTest calls SetUpTestSuite before the first
// test and TearDownTestSuite after the last. The tests send only GET and HEAD requests and keep no
// state between them, so they don't depend on their order.
class Pages : public ::testing::Test {
protected:
    static void SetUpTestSuite() { service_ = new ServiceProcess(); }
    static void TearDownTestSuite() { delete service_; }
    // Without a prefix no X-Forwarded-Prefix header is sent at all, which is a different request
    // from one with an empty header value.
    static HttpReply get(std::string_view target, std::optional<std::string> prefix = std::nullopt) {
        std::vector<std::string> headers;
        if (prefix) headers.push_back("X-Forwarded-Prefix: " + *prefix);
        return http_get(service_->ui_socket(), target, headers);
    }
    static ServiceProcess* service_;
};
ServiceProcess* Pages::service_ = nullptr;

// Requests each page under each prefix and checks the meta values, the number of base path
// insertions and the ordered file list against the table.
TEST_F(Pages, RenderUnderEachBasePath) {
    // header is the raw value sent, while base and rpc are the HTML-escaped texts expected in the
    // page, so they can be compared with the body directly.
    struct Prefix {
        std::optional<std::string> header;
        std::string base;  // as written into the page
        std::string rpc;
    };
    // The rows cover the derivation rules: a trailing slash is dropped, and a final /ui gives way
    // to /rpc/rpc, so /svc/ui and /svc both lead to /svc/rpc/rpc. Without a header the base is
    // empty and the RPC path is plain /rpc. The last two rows put quotes, an ampersand and angle
    // brackets in the prefix, which must arrive as numeric character references.
    const Prefix prefixes[] = {
        {std::nullopt, "", "/rpc"},
        {"/svc/ui", "/svc/ui", "/svc/rpc/rpc"},
        {"/svc/ui/", "/svc/ui", "/svc/rpc/rpc"},
        {"/svc", "/svc", "/svc/rpc/rpc"},
        {"/a\"b&c", "/a&#34;b&#38;c", "/a&#34;b&#38;c/rpc/rpc"},
        {"/x'<y>/ui", "/x&#39;&#60;y&#62;/ui", "/x&#39;&#60;y&#62;/rpc/rpc"},
    };
    for (const auto& prefix : prefixes) {
        for (const auto& page : pages()) {
            // Failures inside the loops would otherwise all point at the same lines; the trace
            // adds the page and prefix in question.
            SCOPED_TRACE(std::string(page.target) + " under " + prefix.header.value_or("(none)"));
            const HttpReply reply = get(page.target, prefix.header);
            ASSERT_EQ(reply.status, 200u);
            EXPECT_EQ(reply.header("Content-Type"), "text/html; charset=utf-8");
            const std::string& body = reply.body;
            EXPECT_NE(body.find("<title>" + std::string(page.title) + "</title>"), std::string::npos);
            EXPECT_NE(body.find("<meta name=\"base-path\" content=\"" + prefix.base + "\">"), std::string::npos);
            EXPECT_NE(body.find("<meta name=\"rpc-path\" content=\"" + prefix.rpc + "\">"), std::string::npos);
            // An empty base can't be counted, since count would match it at every position. The
            // rpc-path meta adds one more hit only when it begins with the base: under /svc the
            // value /svc/rpc/rpc does, so / has 12 + 1 = 13, but under /svc/ui it doesn't and the
            // count stays 12.
            if (!prefix.base.empty()) {
                EXPECT_EQ(count(body, prefix.base), page.base_count + (prefix.rpc.starts_with(prefix.base) ? 1 : 0));
            }
            EXPECT_EQ(count(body, "{{"), 0u);

            // Every served file, in order, under the base path; icons are inline.
            std::vector<std::string> files;
            for (const auto& ref : references(body)) {
                if (ref.starts_with("data:image/svg+xml,")) continue;
                // The bridge style sheet is referenced from the root whatever the prefix, so it
                // has to be recognised before the base path check below. The empty entry keeps its
                // place in the order.
                if (ref == "/vorn-bootstrap-bridge.css") {
                    files.push_back("");
                    continue;
                }
                // This must be an ASSERT: the substr below relies on the reference being at least
                // as long as what it cuts off.
                ASSERT_TRUE(ref.starts_with(prefix.base + "/static/")) << ref;
                // The 8 is the length of "/static/". With base /svc/ui, 7 characters,
                // "/svc/ui/static/js/canvas.js" is cut at 15 and leaves "js/canvas.js".
                files.push_back(ref.substr(prefix.base.size() + 8));
            }
            EXPECT_EQ(files, page.files);
        }
    }
}

TEST_F(Pages, AdminWithAndWithoutSlashAreTheSamePage) {
    // Both spellings must agree without a prefix and with one, so a difference in how either route
    // applies the base path shows up too.
    for (const std::optional<std::string>& prefix :
         {std::optional<std::string>(), std::optional<std::string>("/svc/ui")}) {
        const HttpReply plain = get("/admin", prefix);
        const HttpReply slash = get("/admin/", prefix);
        EXPECT_EQ(plain.status, 200u);
        EXPECT_EQ(plain.body, slash.body);
    }
    EXPECT_EQ(get("/editor/").status, 404u);  // no other trailing-slash twin
}

TEST_F(Pages, CanvasPageAnswersOnlyForANumericIdAndIgnoresIdentity) {
    const std::string page = get("/canvas/7").body;
    // This is 2^64 - 1, the largest unsigned 64-bit value. The list below has the number one
    // higher, which must answer 404, so the two together pin the upper limit of the id.
    EXPECT_EQ(get("/canvas/18446744073709551615").body, page);  // the id is read by the page's script
    const HttpReply signed_in = http_get(service_->ui_socket(), "/canvas/7", {"X-Vorn-User: alice"});
    EXPECT_EQ(signed_in.status, 200u);
    EXPECT_EQ(signed_in.body, page);
    // The whole segment must be a number in range: a sign, trailing letters, an empty or absent id
    // and a further path segment are each refused.
    for (const char* target : {"/canvas/abc", "/canvas/-1", "/canvas/7x", "/canvas/", "/canvas", "/canvas/7/edit",
                               "/canvas/18446744073709551616"}) {
        EXPECT_EQ(get(target).status, 404u) << target;
    }
    for (const char* id : {"canvas-root", "canvas-title", "canvas-status", "canvas-delete", "canvas-toolbar",
                           "canvas-body", "canvas-editor"}) {
        EXPECT_EQ(count(page, "id=\"" + std::string(id) + "\""), 1u) << id;
    }
}

// A query must leave the body byte for byte the same, and HEAD must announce the length that GET
// would send while sending no body itself.
TEST_F(Pages, QueryIsNotReadAndHeadHasNoBody) {
    EXPECT_EQ(get("/?baseline=1").body, get("/").body);
    EXPECT_EQ(get("/editor?id=42").body, get("/editor").body);
    const HttpReply head = http_request(service_->ui_socket(), "HEAD", "/admin");
    EXPECT_EQ(head.status, 200u);
    EXPECT_EQ(head.header("Content-Length"), std::to_string(get("/admin").body.size()));
    EXPECT_EQ(head.body, "");
}

// Pins ids, texts and style values in the served HTML of three pages. Renaming one in a template
// fails here, so change the template and these lists together.
TEST_F(Pages, SkeletonsCarryTheScriptsContract) {
    const std::string chat = get("/").body;
    for (const char* id : {"app",
                           "ws-header",
                           "ws-name",
                           "ws-dropdown",
                           "channel-search",
                           "sidebar-nav",
                           "channels-list",
                           "channels-list-caret",
                           "canvas-list",
                           "canvas-list-caret",
                           "dm-list",
                           "dm-list-caret",
                           "sidebar-user",
                           "main-panel",
                           "welcome-screen",
                           "channel-view",
                           "ch-header-name",
                           "ch-header-desc",
                           "huddle-btn",
                           "huddle-btn-label",
                           "notif-btn",
                           "notif-badge",
                           "members-btn",
                           "member-count",
                           "messages-container",
                           "scroll-bottom-btn",
                           "huddle-bar",
                           "huddle-bar-title",
                           "huddle-participants",
                           "huddle-mute-btn",
                           "huddle-audio-sink",
                           "typing-indicator",
                           "msg-input",
                           "send-btn",
                           "mention-popup",
                           "thread-panel",
                           "thread-messages",
                           "thread-input",
                           "thread-send-btn",
                           "emoji-picker",
                           "emoji-search",
                           "emoji-grid",
                           "user-picker",
                           "user-picker-list",
                           "conn-status-dot",
                           "conn-status-label",
                           "canvas-picker-modal",
                           "canvas-picker-search",
                           "canvas-picker-list"}) {
        // The closing quote is part of the needle, so "canvas-list" isn't also counted for
        // "canvas-list-caret". Exactly one is required, so a duplicated id fails as well as a lost
        // one.
        EXPECT_EQ(count(chat, "id=\"" + std::string(id) + "\""), 1u) << id;
    }
    // These need only occur somewhere in the page. The > and < around some of them tie the match
    // to the complete text between two tags.
    for (const char* text :
         {">Welcome to Vorn Collab<",
          "Select a channel from the sidebar to start chatting, or create a new channel to get going.",
          "placeholder=\"Search channels...\"", "placeholder=\"Message #general\"", "placeholder=\"Reply...\"",
          ">Who are you?<", ">Pick your identity to start chatting<", ">Insert Canvas<", "title=\"Search (Ctrl+K)\"",
          "--sidebar-active: #1e3a5f;", "--sidebar-active: #d0e2ff;", "grid-template-columns: 250px 1fr 380px;"}) {
        EXPECT_NE(chat.find(text), std::string::npos) << text;
    }

    const std::string editor = get("/editor").body;
    for (const char* id : {"editor-root", "save-btn", "editor-toolbar", "editor-labels", "editor-panes",
                           "editor-source", "editor-preview", "editor-status"}) {
        EXPECT_EQ(count(editor, "id=\"" + std::string(id) + "\""), 1u) << id;
    }
    for (const char* text :
         {">Markdown Source<", ">Preview<", "placeholder=\"Write your message in Markdown...\"", ">Ready<"}) {
        EXPECT_NE(editor.find(text), std::string::npos) << text;
    }

    const std::string dashboard = get("/admin").body;
    // Matched as literal text, so even reordering the attributes of the html tag fails the check.
    EXPECT_NE(dashboard.find("<html lang=\"en\" data-bs-theme=\"dark\">"), std::string::npos);
    for (const char* id : {"status-dot",       "status-label",    "theme-toggle",         "theme-icon",
                           "main-tabs",        "toast-container", "global-stats-sidebar", "hljs-theme-dark",
                           "hljs-theme-light", "createWsModal",   "editWsModal",          "createChModal",
                           "editChModal",      "createUserModal", "editUserModal",        "createDocModal",
                           "editDocModal",     "mdEditorModal",   "createGroupModal",     "editGroupModal",
                           "editMsgModal",     "ctx-menu"}) {
        EXPECT_EQ(count(dashboard, "id=\"" + std::string(id) + "\""), 1u) << id;
    }
    // Each tab name must occur once as a data-tab value and once as an id with the prefix "tab-",
    // for example data-tab="users" and id="tab-users". A new tab needs both.
    for (const char* tab :
         {"overview", "workspaces", "channels", "users", "messages", "documents", "groups", "api-docs"}) {
        EXPECT_EQ(count(dashboard, "data-tab=\"" + std::string(tab) + "\""), 1u) << tab;
        EXPECT_EQ(count(dashboard, "id=\"tab-" + std::string(tab) + "\""), 1u) << tab;
    }
    // Unlike the ids above, this one is expected twice in the page, which is why it isn't in the
    // list.
    EXPECT_EQ(count(dashboard, "id=\"stat-uptime\""), 2u);
    // Compares offsets of first occurrences: the body tag has to open before window.__basePath is
    // first mentioned.
    EXPECT_LT(dashboard.find("<body"), dashboard.find("window.__basePath"));
}

}  // namespace
