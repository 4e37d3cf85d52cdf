// What the service writes to the backend: the socket path, the two request
// heads and the internal JSON-RPC body; and the JSON-RPC path pages publish.
#include "backend/rpc_call.hpp"
#include "backend/socket_client.hpp"
#include "config/socket_paths.hpp"
#include "routes/rpc_proxy.hpp"
#include "support/scoped_env.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace {

using namespace vorn::backend;
using vorn::test::ScopedEnv;

TEST(RpcSockPath, FromEnvironment) {
    struct Case {
        const char* socket_dir;
        const char* home;
        std::string path;
    };
    // The socket directory wins over the home directory, and /root stands in when neither is
    // usable. A value that is not valid UTF-8 counts as absent, but an empty one counts as set,
    // which yields a path directly under the root. Pieces are joined as they are, so a trailing
    // slash gives a double one.
    const Case cases[] = {
        {"/run/s", "/home/a", "/run/s/vorn_assistance/rpc.sock"},
        {nullptr, "/home/a", "/home/a/vorn/var/sockets/vorn_assistance/rpc.sock"},
        {nullptr, nullptr, "/root/vorn/var/sockets/vorn_assistance/rpc.sock"},
        {"", "/home/a", "/vorn_assistance/rpc.sock"},
        {"/run/s/", nullptr, "/run/s//vorn_assistance/rpc.sock"},
        {"/bad\xFF", "/home/a", "/home/a/vorn/var/sockets/vorn_assistance/rpc.sock"},
        {nullptr, "/h\xC3", "/root/vorn/var/sockets/vorn_assistance/rpc.sock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Both variables are controlled in every case, so the result does not depend on the
        // environment of whoever runs the tests. The function must read them on each call, since a
        // remembered first answer would fail the second case.
        ScopedEnv socket_dir("VORN_SOCKET_DIR", c.socket_dir);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(vorn::rpc_sock_path(), c.path);
    }
}

TEST(RequestHeads, RpcHead) {
    // An empty body still states its length of 0, and an identity with no fields set adds no
    // header lines.
    EXPECT_EQ(head_text(rpc_request_head(0, {})),
              "POST /rpc HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: 0\r\n"
              "Connection: close\r\n\r\n");
    // A field that is set but empty is still sent, as X-Vorn-Context shows, while one left unset
    // has no line at all. The tab inside the claims is kept. In the last case each field is judged
    // alone: user and context are dropped, the claims remain.
    EXPECT_EQ(head_text(rpc_request_head(10485760,
                                         {.user = "alice", .context = "", .claims = "c\t1", .auth_method = "basic"})),
              "POST /rpc HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
              "Content-Length: 10485760\r\nConnection: close\r\nX-Vorn-User: alice\r\nX-Vorn-Context: \r\n"
              "X-Vorn-Claims: c\t1\r\nX-Proxy-Auth-Method: basic\r\n\r\n");
    // A value that is not header text never reaches the head, whoever filled the identity.
    EXPECT_EQ(head_text(rpc_request_head(2, {.user = "a\r\nX-Evil: 1", .context = "\xC3\xAB", .claims = "ok"})),
              "POST /rpc HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
              "Connection: close\r\nX-Vorn-Claims: ok\r\n\r\n");
}

TEST(RequestHeads, AttachmentHead) {
    // The identifier is the largest unsigned 64-bit number, which a signed conversion on the way
    // to the path would turn into -1.
    EXPECT_EQ(head_text(attachment_request_head(18446744073709551615u, {}, std::nullopt)),
              "GET /api/attachment/18446744073709551615 HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    // The entity tag goes out exactly as given, quotes and any W/ prefix included, after the
    // identity lines. Without one the header is left out.
    EXPECT_EQ(head_text(attachment_request_head(7, {.user = "u", .context = "ctx", .claims = "cl", .auth_method = "m"},
                                                std::string("\"v1\""))),
              "GET /api/attachment/7 HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\nX-Vorn-User: u\r\n"
              "X-Vorn-Context: ctx\r\nX-Vorn-Claims: cl\r\nX-Proxy-Auth-Method: m\r\nIf-None-Match: \"v1\"\r\n\r\n");
    EXPECT_EQ(head_text(attachment_request_head(0, {.auth_method = "m"}, std::string("W/\"x\""))),
              "GET /api/attachment/0 HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\nX-Proxy-Auth-Method: m\r\n"
              "If-None-Match: W/\"x\"\r\n\r\n");
}

// Members are sorted at every depth, also in objects inside arrays, while array elements keep
// their order. Parsed objects hold members in the order they were written, so the sorting has to
// happen in rpc_request_body. Non-ASCII text such as ë stays as UTF-8, and the largest unsigned
// 64-bit channel_id keeps all its digits.
TEST(RpcRequestBody, CompactWithMembersInNameOrder) {
    struct Case {
        std::string method;
        std::string params;  // as the caller built it, members in any order
        std::string body;
    };
    const Case cases[] = {
        {"user.me", "{}", R"({"id":1,"jsonrpc":"2.0","method":"user.me","params":{}})"},
        {"presence.mark_connection", R"({"user_id":7,"online":false,"caller_id":7})",
         R"({"id":1,"jsonrpc":"2.0","method":"presence.mark_connection","params":{"caller_id":7,"online":false,"user_id":7}})"},
        {"typing.relay", R"({"user_name":"Zoë \"Z\"","kind":"start","channel_id":18446744073709551615,"caller_id":1})",
         R"({"id":1,"jsonrpc":"2.0","method":"typing.relay","params":{"caller_id":1,"channel_id":18446744073709551615,"kind":"start","user_name":"Zoë \"Z\""}})"},
        {"x", R"({"b":[{"z":1,"a":2}],"a":{"d":null,"c":true}})",
         R"({"id":1,"jsonrpc":"2.0","method":"x","params":{"a":{"c":true,"d":null},"b":[{"a":2,"z":1}]}})"},
        {"m\"\n", "[]", R"({"id":1,"jsonrpc":"2.0","method":"m\"\n","params":[]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(rpc_request_body(c.method, boost::json::parse(c.params)), c.body);
    }
    // This is the first case above built from an empty object directly: 55 bytes with no spaces
    // between the tokens.
    EXPECT_EQ(rpc_request_body("user.me", boost::json::object()).size(), 55u);
}

TEST(RpcPathFromBase, PublishedPath) {
    // A final piece that is exactly "ui" is removed before "/rpc/rpc" is added, so "/ui" becomes
    // "/rpc/rpc". The match is case-sensitive and covers the whole piece, which leaves "/x/UI" and
    // "/x/gui" as they are. An empty base is a case of its own and gives a single "/rpc".
    const std::pair<std::string, std::string> cases[] = {
        {"", "/rpc"},
        {"/vorn_assistance/ui", "/vorn_assistance/rpc/rpc"},
        {"/ui", "/rpc/rpc"},
        {"/apps/chat", "/apps/chat/rpc/rpc"},
        {"/x/UI", "/x/UI/rpc/rpc"},
        {"/x/gui", "/x/gui/rpc/rpc"},
        {"/ui/x", "/ui/x/rpc/rpc"},
    };
    for (const auto& [base, path] : cases) EXPECT_EQ(vorn::routes::rpc_path_from_base(base), path) << base;
}

}  // namespace
