// /api/attachment/{id} end to end: the real service between a test client and
// a scripted fake backend on its rpc.sock.
#include "support/fake_backend.hpp"
#include "support/service_process.hpp"
#include "support/unix_http.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace vorn::test;
namespace fs = std::filesystem;

using Headers = std::vector<std::pair<std::string, std::string>>;

// GoogleTest makes a new fixture object for each test, so each has its own ServiceProcess, while
// the cases looped over inside one test share it.
class AttachmentRelay : public testing::Test {
protected:
    // Where the tests put their fake backend. The service looks for its backend here, so a test
    // that makes no FakeBackend sees it as absent.
    fs::path rpc_socket() const { return service_.service_dir() / "rpc.sock"; }
    fs::path ui() const { return service_.ui_socket(); }
    ServiceProcess service_;
};

// The response's headers apart from the framing ones the service itself writes.
Headers relayed_headers(const HttpReply& reply) {
    // Names are compared with exact case, on purpose for the checks below: a backend's
    // "CACHE-CONTROL" passed on by mistake would stay in the list and fail the comparison. Any
    // other header the service added would show up the same way.
    Headers headers;
    for (const auto& header : reply.headers)
        if (header.first != "Content-Length" && header.first != "Connection" && header.first != "Cache-Control")
            headers.push_back(header);
    return headers;
}

// The head the backend must receive for attachment `id` with these extra lines.
std::string backend_head(std::string_view id, std::string_view extra_lines) {
    // The result is compared as one string, so the order of the lines, their spelling and the
    // closing blank line are all part of what is tested.
    std::string head = "GET /api/attachment/";
    head.append(id).append(" HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n").append(extra_lines);
    return head.append("\r\n");
}

// Checks which request headers cross to the backend. The user, context, claims, auth method and
// If-None-Match lines do; Authorization and Cookie do not.
TEST_F(AttachmentRelay, ForwardsIdentityAndValidator) {
    struct Case {
        std::string method, target;
        std::vector<std::string> headers;
        std::string expected;
    };
    // The second id is the largest 64-bit number and has to pass unchanged. The third shows the id
    // being rewritten from its parsed value, 007 to 7, with the query dropped, header names put in
    // their standard spelling, a tab inside a value kept, and a validator with non-ASCII bytes
    // left out. The last shows that a client's HEAD reaches the backend as a GET.
    const Case cases[] = {
        {"GET",
         "/api/attachment/42",
         {"X-Vorn-User: alice", "X-Vorn-Context: c", "X-Vorn-Claims: k=v", "X-Proxy-Auth-Method: basic",
          "If-None-Match: \"v1\"", "Authorization: Basic YTpi", "Cookie: s=1"},
         backend_head("42",
                      "X-Vorn-User: alice\r\nX-Vorn-Context: c\r\nX-Vorn-Claims: k=v\r\nX-Proxy-Auth-Method: basic\r\n"
                      "If-None-Match: \"v1\"\r\n")},
        {"GET", "/api/attachment/18446744073709551615", {}, backend_head("18446744073709551615", "")},
        {"GET",
         "/api/attachment/007?download=1",
         {"if-none-match: W/\"\xC3\xAB\"", "x-vorn-user: a\tb"},
         backend_head("7", "X-Vorn-User: a\tb\r\n")},
        {"HEAD", "/api/attachment/5", {"If-None-Match: \"e\""}, backend_head("5", "If-None-Match: \"e\"\r\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        // A new backend for each case, so requests() holds that case's head alone. Its reply
        // states no length, so the body ends when the connection closes.
        FakeBackend backend(rpc_socket(), FakeBackend::reply("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nx"));
        auto reply = http_request(ui(), c.method, c.target, c.headers);
        EXPECT_EQ(reply.status, 200u);
        // Comparing with a list of one also catches a request sent twice.
        EXPECT_EQ(backend.requests(), std::vector<std::string>{c.expected});
    }
}

// The third id is one more than the largest 64-bit number, so it fails by overflow where the
// others fail by their form.
TEST_F(AttachmentRelay, MalformedIdsNeverReachTheBackend) {
    // It would answer 200, so an id let through by mistake shows up in the status as well as in
    // the connection count.
    FakeBackend backend(rpc_socket(), FakeBackend::reply("HTTP/1.1 200 OK\r\n\r\n"));
    for (std::string id : {"abc", "-1", "18446744073709551616", "1.5"}) {
        SCOPED_TRACE(id);
        auto reply = http_get(ui(), "/api/attachment/" + id);
        EXPECT_EQ(reply.status, 400u);
    }
    // Counted after the loop, over all the ids: the refusal has to come before the service even
    // connects.
    EXPECT_EQ(backend.connections(), 0u);
}

// Feeds raw backend replies through the relay and checks what the client gets. Well-formed replies
// keep their status, their body and only the Content-Type, ETag and Content-Disposition headers; a
// reply whose head does not parse becomes a 502 with a fixed text and nothing of the backend's.
TEST_F(AttachmentRelay, RelaysStatusKeptHeadersAndRawBody) {
    // The length is given because the text holds a zero byte, where a plain C string would end
    // after 8 of the 17 bytes. The blank line and the invalid UTF-8 inside it show that the body
    // is neither split again nor repaired.
    const std::string binary("\x89PNG\r\n\x1a\n\0\xFF\xFE\r\n\r\n\xC3(", 17);
    // The type the service puts on its own error texts; the cases that expect it are those where
    // the backend's reply was refused.
    const std::string plain = "text/plain; charset=utf-8";
    // The reply holds the exact bytes the backend sends; the other fields are what the client
    // should see, with the headers as relayed_headers leaves them.
    struct Case {
        const char* name;
        std::string reply;
        unsigned status;
        Headers headers;
        std::string body;
    };
    // Two cases differ in how they treat bytes: an invalid UTF-8 byte in the head is replaced by
    // U+FFFD, the bytes EF BF BD, while a body passes as it is. A stated length of 3 cuts
    // "0123456789" to "012", and a chunked body arrives joined, without its Transfer-Encoding
    // header.
    const Case cases[] = {
        {"binary body byte for byte",
         "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 17\r\nETag: \"e1\"\r\n"
         "Cache-Control: private, max-age=60\r\nContent-Disposition: inline; filename=\"a.png\"\r\n\r\n" +
             binary,
         200,
         {{"Content-Type", "image/png"}, {"ETag", "\"e1\""}, {"Content-Disposition", "inline; filename=\"a.png\""}},
         binary},
        {"304 passes through without a body",
         "HTTP/1.1 304 Not Modified\r\nETag: \"e1\"\r\nCache-Control: private\r\nDate: Mon, 01 Jan 2024\r\n\r\n",
         304,
         {{"ETag", "\"e1\""}},
         ""},
        {"only the kept headers, repeated ones all, names as sent; never the backend's caching",
         "HTTP/1.1 200 OK\r\nSet-Cookie: s=1\r\nDate: Mon\r\nLast-Modified: Sun\r\nX-Custom: y\r\n"
         "content-type: text/plain\r\nCache-Control: a\r\nCACHE-CONTROL: b\r\nServer: fake\r\n\r\nhello",
         200,
         {{"content-type", "text/plain"}},
         "hello"},
        {"backend error status with body",
         "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\n\r\n{\"e\":1}",
         404,
         {{"Content-Type", "application/json"}},
         "{\"e\":1}"},
        // A head the response parser refuses is no reply: the relay says so rather than pass its pieces on.
        {"status line without a code",
         "HTTP/1.1 abc OK\r\nContent-Type: text/plain\r\nX-A: 1\r\n\r\nbody",
         502,
         {{"Content-Type", plain}},
         "Invalid response"},
        {"status out of range", "HTTP/1.1 1000 X\r\n\r\nbody", 502, {{"Content-Type", plain}}, "Invalid response"},
        {"control character in a header",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; "
         "filename=\"a\x01.txt\"\r\n\r\n"
         "body",
         502,
         {{"Content-Type", plain}},
         "Invalid response"},
        {"chunked body decoded",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: text/plain\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         200,
         {{"Content-Type", "text/plain"}},
         "hello"},
        {"stated length bounds the body", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n0123456789", 200, {}, "012"},
        {"invalid UTF-8 in the head is replaced",
         "HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=\"\xFF.txt\"\r\n\r\nx",
         200,
         {{"Content-Disposition", "attachment; filename=\"\xEF\xBF\xBD.txt\""}},
         "x"},
        {"LF-only lines",
         "HTTP/1.1 200 OK\nContent-Type: text/plain\n\nbody",
         502,
         {{"Content-Type", plain}},
         "Invalid response"},
        {"shorter than a blank line", "ab", 502, {{"Content-Type", plain}}, "Invalid response"},
        {"closed without a byte", "", 502, {{"Content-Type", plain}}, "Invalid response"},
    };
    for (const auto& c : cases) {
        // Names the case in a failure message; the EXPECT checks do not stop the loop, so one run
        // reports every case that fails.
        SCOPED_TRACE(c.name);
        FakeBackend backend(rpc_socket(), FakeBackend::reply(c.reply));
        auto reply = http_get(ui(), "/api/attachment/1");
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(relayed_headers(reply), c.headers);
        // Whatever the backend said: a file the backend may refuse later is never kept.
        EXPECT_EQ(std::count_if(reply.headers.begin(), reply.headers.end(),
                                [](const auto& h) { return h.first == "Cache-Control"; }),
                  1);
        EXPECT_EQ(reply.header("Cache-Control"), "private, no-store");
        EXPECT_EQ(reply.body, c.body);
        // A 304 carries no body, so its length is not checked. Everywhere else the service states
        // the length itself, also where the backend gave none or sent chunks.
        if (c.status != 304) {
            EXPECT_EQ(reply.header("Content-Length"), std::to_string(c.body.size()));
        }
    }
    // The same service process took all the replies above, so this shows that none of the
    // malformed ones brought it down.
    EXPECT_EQ(http_get(ui(), "/health").status, 200u);
}

// No FakeBackend is made, so the socket file does not exist and connecting fails with ENOENT,
// whose system text ends the body. A socket file without a listener would give a different text.
TEST_F(AttachmentRelay, BackendUnreachable) {
    auto reply = http_get(ui(), "/api/attachment/1");
    EXPECT_EQ(reply.status, 502u);
    EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(reply.body, "Backend unavailable: No such file or directory");
}

}  // namespace
