// /rpc end to end: the real service between a test client and a scripted fake
// backend on its rpc.sock.
#include "support/fake_backend.hpp"
#include "support/service_process.hpp"
#include "support/unix_http.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>

namespace {

using namespace vorn::test;
namespace fs = std::filesystem;

// Checks the relayed call byte for byte on the backend's side, and the status, type and text the
// client gets for good replies, broken replies and no backend at all. GoogleTest builds a new
// fixture for each test, so every test has its own service. A case that needs a backend binds one
// at rpc_socket() first, then sends through ui(), then compares the client's reply with what the
// backend recorded. The backend must exist before the request, because the service connects while
// the call runs. Cases within a test share that one socket path, so each must give it up before
// the next binds it.
constexpr std::size_t kCap = 35651584;  // a multiple of 1 MiB (the chunked case below)
constexpr std::string_view kFixedHead =
    "POST /rpc HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: ";
// No Content-Length is stated, so the body ends where the backend closes the connection. Cases
// that only need a successful call share this reply.
const std::string kOkReply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"ok\":true}";

// The head the backend must receive for a body of `length` bytes and these identity lines.
std::string backend_head(std::size_t length, std::string_view identity_lines = {}) {
    // The expected head is compared as one string, so the order here is part of the contract:
    // fixed lines, length, Connection, then identity lines. Each identity line must bring its own
    // CRLF. With none given, the final CRLF directly follows "Connection: close\r\n" and forms the
    // blank line that ends the head.
    std::string head(kFixedHead);
    head.append(std::to_string(length)).append("\r\nConnection: close\r\n").append(identity_lines);
    return head.append("\r\n");
}

class RpcRelay : public testing::Test {
protected:
    // The service starts with nothing at this path. Each test decides whether a backend, a dead
    // socket or no file is there when the call arrives.
    fs::path rpc_socket() const { return service_.service_dir() / "rpc.sock"; }
    fs::path ui() const { return service_.ui_socket(); }
    ServiceProcess service_;
};

TEST_F(RpcRelay, ForwardsBodyAndIdentityOnly) {
    const std::string call = R"({"jsonrpc":"2.0","id":3,"method":"channel.list","params":{}})";
    struct Case {
        const char* name;
        std::string method, target;
        std::vector<std::string> headers;
        std::string body;
        std::string expected;  // exactly what the backend receives
    };
    // The head is rebuilt, not copied. In the first case "x-vorn-context: ws=1" arrives as
    // "X-Vorn-Context: ws=1", text/plain becomes application/json, and Cookie and Authorization
    // vanish. The query in "/rpc?method=x" is dropped too, since the request line is fixed. A
    // non-ASCII value loses its whole header, while an empty value keeps it, as "X-Vorn-User: "
    // with a trailing space.
    const Case cases[] = {
        {"all identity headers",
         "POST",
         "/rpc",
         {"X-Vorn-User: alice", "x-vorn-context: ws=1", "X-VORN-CLAIMS: role=admin\tx", "X-Proxy-Auth-Method: basic",
          "Content-Type: text/plain", "Cookie: s=1", "Authorization: Bearer t"},
         call,
         backend_head(call.size(),
                      "X-Vorn-User: alice\r\nX-Vorn-Context: ws=1\r\nX-Vorn-Claims: role=admin\tx\r\n"
                      "X-Proxy-Auth-Method: basic\r\n") +
             call},
        {"only an Authorization header",
         "POST",
         "/rpc",
         {"Authorization: Basic YTpi"},
         call,
         backend_head(call.size()) + call},
        {"a body that is not JSON", "POST", "/rpc?method=x", {}, "not json", backend_head(8) + "not json"},
        {"non-ASCII values are dropped",
         "POST",
         "/rpc",
         {"X-Vorn-User: Zo\xC3\xAB", "X-Vorn-Context: \xFF", "X-Vorn-Claims: ok"},
         "{}",
         backend_head(2, "X-Vorn-Claims: ok\r\n") + "{}"},
        {"first of repeated headers",
         "POST",
         "/rpc",
         {"X-Vorn-User: one", "X-Vorn-User: two"},
         "{}",
         backend_head(2, "X-Vorn-User: one\r\n") + "{}"},
        {"empty identity value is present",
         "POST",
         "/rpc",
         {"X-Vorn-User:"},
         "{}",
         backend_head(2, "X-Vorn-User: \r\n") + "{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One backend per case, so requests() holds this case's call alone. It leaves scope before
        // the next iteration binds the same path.
        FakeBackend backend(rpc_socket(), FakeBackend::reply(kOkReply));
        auto reply = http_request(ui(), c.method, c.target, c.headers, c.body);
        EXPECT_EQ(reply.status, 200u);
        EXPECT_EQ(reply.header("Content-Type"), "application/json");
        EXPECT_EQ(reply.body, "{\"ok\":true}");
        // Comparing the whole list also proves that the call was sent exactly once, with no retry
        // and no extra request.
        EXPECT_EQ(backend.requests(), std::vector<std::string>{c.expected});
    }
}

// Only POST runs a call: a cross-site GET or OPTIONS (methods that routers and
// browsers treat as safe) carrying a JSON body must not reach the backend.
TEST_F(RpcRelay, OtherMethodsAre405WithAllowPost) {
    FakeBackend backend(rpc_socket(), FakeBackend::reply(kOkReply));
    for (const char* method : {"GET", "HEAD", "OPTIONS", "PUT", "DELETE", "PATCH"}) {
        SCOPED_TRACE(method);
        UnixConnection connection(ui());
        connection.send(make_request(method, "/rpc", {"Content-Type: application/json"},
                                     R"({"jsonrpc":"2.0","id":1,"method":"message.delete","params":{}})"));
        // A reply to HEAD ends after its head even if it states a length, so the reader is told
        // which method was used and does not wait for a body.
        auto reply = connection.read_reply(std::string_view(method) == "HEAD");
        EXPECT_EQ(reply.status, 405u);
        EXPECT_EQ(reply.header("Allow"), "POST");
        EXPECT_EQ(reply.body, "");
    }
    // Zero connections over all six methods means the refusal comes before the service even
    // connects. The POST that follows shows the backend was reachable, so the zero is not due to a
    // dead socket.
    EXPECT_EQ(backend.connections(), 0u);
    EXPECT_EQ(http_request(ui(), "POST", "/rpc", {}, "{}").status, 200u);
}

// Header values with line breaks either never parse or never reach the backend's head.
TEST_F(RpcRelay, LineBreaksInHeaderValuesNeverReachTheBackend) {
    // Each string holds its own final CRLF, since it is pasted into the head as it stands. The NUL
    // case passes its length, 26, because a plain literal would end at the NUL: 14 bytes up to
    // "a", 1 for NUL, 9 for "X-Evil: 1" and 2 for CRLF.
    const std::string injections[] = {
        "X-Vorn-User: a\r\n b\r\n",                        // obsolete line folding
        "X-Vorn-User: a\rX-Evil: 1\r\n",                   // bare CR
        "X-Vorn-User: a\nX-Evil: 1\r\n",                   // bare LF
        std::string("X-Vorn-User: a\0X-Evil: 1\r\n", 26),  // NUL
        "X-Vorn-User: a\x7FX-Evil: 1\r\n",                 // DEL
    };
    for (const auto& injection : injections) {
        SCOPED_TRACE(testing::PrintToString(injection));
        FakeBackend backend(rpc_socket(), FakeBackend::reply(kOkReply));
        std::string request = "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nConnection: close\r\n";
        request += injection;
        request += "\r\n{}";
        // The answer is ignored on purpose: refusing the request and forwarding a cleaned head are
        // both allowed. Only what the backend received decides the test.
        raw_exchange(ui(), request);
        // If the service refused the request, this list is empty and the loop checks nothing,
        // which counts as a pass.
        for (const auto& received : backend.requests()) {
            const std::string head = received.substr(0, received.find("\r\n\r\n"));
            EXPECT_EQ(head.find("Evil"), std::string::npos) << head;
            // Walks the head line by line, splitting on CRLF only, so any CR or LF still inside a
            // line is a bare one. The last line has no CRLF after it, and min() turns npos into
            // the head's size. For "A\r\nB" the lines end at 1 and 4, and start then becomes 6,
            // past the size of 4, which stops the loop.
            for (std::size_t start = 0, end; start < head.size(); start = end + 2) {
                end = std::min(head.find("\r\n", start), head.size());
                const std::string line = head.substr(start, end - start);
                // The explicit length of 3 keeps the NUL in the search set; without it the string
                // would stop after "\r\n".
                EXPECT_EQ(line.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << head;
            }
        }
    }
}

TEST_F(RpcRelay, RelaysTheReplyBodyAsJson) {
    // 20 MiB plus 7 bytes, so the reply needs many reads and does not end on a round buffer size.
    const std::string huge(20 * 1024 * 1024 + 7, 'x');
    // U+FFFD, the Unicode replacement character, as its three UTF-8 bytes.
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        FakeBackend::Answer answer;
        unsigned status;
        std::string content_type, body;
    };
    // Three rules decide the result. A readable reply below 500 becomes 200 with JSON type, so
    // both 401 and 204 do. A 5xx becomes 502 and its body is replaced by a line naming the status.
    // A head that cannot be parsed becomes 502 with a fixed text. For bad UTF-8, FF FE gives two
    // replacement characters, one per byte, while the cut-off sequence E2 82 gives a single one.
    const Case cases[] = {
        {"plain reply", FakeBackend::reply(kOkReply), 200, "application/json", "{\"ok\":true}"},
        {"backend 401 still reaches the browser as 200",
         FakeBackend::reply("HTTP/1.1 401 Unauthorized\r\nContent-Type: text/html\r\n\r\n{\"error\":{\"code\":401}}"),
         200, "application/json", "{\"error\":{\"code\":401}}"},
        {"empty body", FakeBackend::reply("HTTP/1.1 204 No Content\r\n\r\n"), 200, "application/json", ""},
        {"invalid UTF-8 replaced", FakeBackend::reply("HTTP/1.1 200 OK\r\n\r\n[\"\xFF\xFE\",\"\xE2\x82\"]"), 200,
         "application/json", "[\"" + fffd + fffd + "\",\"" + fffd + "\"]"},
        {"blank line inside the body is kept",
         FakeBackend::reply("HTTP/1.1 200 OK\r\nA: b\r\n\r\n{\"text\":\"a\r\n\r\nb\"}"), 200, "application/json",
         "{\"text\":\"a\r\n\r\nb\"}"},
        {"chunked coding decoded",
         FakeBackend::reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n3\r\n[1]\r\n0\r\n\r\n"),
         200, "application/json", "{}[1]"},
        {"stated length bounds the body", FakeBackend::reply("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}junk"), 200,
         "application/json", "{}"},
        {"backend failure is a failure",
         FakeBackend::reply("HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain\r\n\r\nproxy failure"), 502,
         "text/plain; charset=utf-8", "Backend failed: HTTP 500"},
        {"backend unavailable", FakeBackend::reply("HTTP/1.1 503 Service Unavailable\r\n\r\n"), 502,
         "text/plain; charset=utf-8", "Backend failed: HTTP 503"},
        {"backend's own gateway failed", FakeBackend::reply("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n"),
         502, "text/plain; charset=utf-8", "Backend failed: HTTP 502"},
        {"answered in pieces", FakeBackend::reply_in_pieces({"HTTP/1.1 200 OK\r", "\n\r\n{\"a\"", ":1}"}), 200,
         "application/json", "{\"a\":1}"},
        {"huge body", FakeBackend::reply("HTTP/1.1 200 OK\r\n\r\n" + huge), 200, "application/json", huge},
        {"reset after the reply: what arrived is used",
         FakeBackend::reply_then_reset("HTTP/1.1 200 OK\r\n\r\n{\"partial\":"), 200, "application/json",
         "{\"partial\":"},
        {"LF-only lines", FakeBackend::reply("HTTP/1.1 200 OK\nContent-Type: application/json\n\n{}"), 502,
         "text/plain; charset=utf-8", "Invalid response from backend"},
        {"garbage", FakeBackend::reply("garbage"), 502, "text/plain; charset=utf-8", "Invalid response from backend"},
        {"closed without a byte", FakeBackend::close_without_reply(), 502, "text/plain; charset=utf-8",
         "Invalid response from backend"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBackend backend(rpc_socket(), c.answer);
        auto reply = http_request(ui(), "POST", "/rpc", {}, "{\"id\":1}");
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.header("Content-Type"), c.content_type);
        // Compared inside EXPECT_TRUE with at most 200 bytes printed, because EXPECT_EQ would dump
        // the 20 MiB body on a mismatch.
        EXPECT_TRUE(reply.body == c.body) << reply.body.substr(0, 200);
    }
    // The service is still there after every failure.
    EXPECT_EQ(http_get(ui(), "/health").status, 200u);
}

// A listener that never accepts, with its backlog filled up by the test: the
// next connect fails at once with EAGAIN.
struct FullBacklog {
    explicit FullBacklog(const fs::path& path) {
        listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed and the copy stops one byte short of the array, so the path stays
        // NUL-terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        // A backlog of 0 keeps the queue as short as the kernel allows, so the loop below fills it
        // after very few connects.
        EXPECT_EQ(::listen(listener, 0), 0);
        for (;;) {
            // Non-blocking is essential: on a full Unix socket queue a blocking connect would wait
            // for an accept that never comes, and the loop would hang.
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            const int result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
            if (result != 0) {
                // Confirms that the loop ended because the queue is full and not for another
                // error. errno is read before close() can change it.
                EXPECT_EQ(errno, EAGAIN);
                ::close(fd);
                break;
            }
            queued.push_back(fd);
        }
    }
    // Closes the descriptors only. The socket file stays on disk, so the test that uses this
    // removes it itself.
    ~FullBacklog() {
        for (int fd : queued) ::close(fd);
        ::close(listener);
    }
    int listener;
    std::vector<int> queued;
};

// The blocks run in a fixed order on one path. The first needs the path to be absent, and the
// later ones remove what they left, since bind fails on a path that already exists.
TEST_F(RpcRelay, BackendUnreachableOrFailing) {
    {
        SCOPED_TRACE("socket missing");
        auto reply = http_request(ui(), "POST", "/rpc", {}, "{}");
        EXPECT_EQ(reply.status, 502u);
        EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8");
        // The part after the colon is the system's text for the connect error, here ENOENT; the
        // next two blocks expect the texts of ECONNREFUSED and EAGAIN.
        EXPECT_EQ(reply.body, "Backend unavailable: No such file or directory");
    }
    {
        SCOPED_TRACE("nobody listening");
        leave_dead_socket(rpc_socket());
        auto reply = http_request(ui(), "POST", "/rpc", {}, "{}");
        EXPECT_EQ(reply.status, 502u);
        EXPECT_EQ(reply.body, "Backend unavailable: Connection refused");
        fs::remove(rpc_socket());
    }
    {
        SCOPED_TRACE("backlog full");
        // Must stay in scope during the request: once the listener is closed, the error would be a
        // refused connection instead.
        FullBacklog backlog(rpc_socket());
        auto reply = http_request(ui(), "POST", "/rpc", {}, "{}");
        EXPECT_EQ(reply.status, 502u);
        EXPECT_EQ(reply.body, "Backend unavailable: Resource temporarily unavailable");
        fs::remove(rpc_socket());
    }
    // The backend hangs up while the body is being written, having answered first or not. A whole answer
    // given that early refuses the request itself, and goes on with its status.
    const struct {
        const char* name;
        // Empty means the backend closes without a word. The whole 413 states 17 bytes and
        // "Request too large" is 17 bytes long, so it counts as complete. The short one states 100
        // and sends 7, so it is discarded in favour of the write error.
        std::string answer;
        unsigned status;
        std::string body;
    } hang_ups[] = {
        {"without an answer", "", 502u, "Write failed"},
        {"after a whole 413",
         "HTTP/1.1 413 Payload Too Large\r\nContent-Type: text/plain\r\nContent-Length: 17\r\n\r\nRequest too large",
         413u, "Request too large"},
        {"after a 413 cut short", "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 100\r\n\r\nRequest", 502u,
         "Write failed"},
        {"after half a head", "HTTP/1.1 413 Payload", 502u, "Write failed"},
    };
    for (const auto& hang_up : hang_ups) {
        SCOPED_TRACE(std::string("backend hangs up while the body is being written, ") + hang_up.name);
        auto backend = FakeBackend::hanging_up_after_head(rpc_socket(), hang_up.answer);
        // 4 MiB is far more than the socket buffers take at once, so the service is still writing
        // when the backend closes.
        auto reply = http_request(ui(), "POST", "/rpc", {}, std::string(4 * 1024 * 1024, ' '));
        EXPECT_EQ(reply.status, hang_up.status);
        EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(reply.body, hang_up.body);
    }
    EXPECT_EQ(http_get(ui(), "/health").status, 200u);
}

TEST_F(RpcRelay, BodyCap) {
    {
        SCOPED_TRACE("exactly at the cap: forwarded whole");
        FakeBackend backend(rpc_socket(), FakeBackend::reply(kOkReply));
        std::string body(kCap, 'a');
        // Quotes at both ends make the body a single JSON string and mark its first and last byte,
        // so a lost end would show.
        body.front() = '"';
        body.back() = '"';
        auto reply = http_request(ui(), "POST", "/rpc", {}, body);
        EXPECT_EQ(reply.status, 200u);
        // ASSERT, not EXPECT, because the next line indexes element 0.
        ASSERT_EQ(backend.requests().size(), 1u);
        EXPECT_TRUE(backend.requests()[0] == backend_head(kCap) + body);
    }
    {
        SCOPED_TRACE("one byte over, announced by Content-Length");
        FakeBackend backend(rpc_socket(), FakeBackend::reply(kOkReply));
        UnixConnection connection(ui());
        // Announces 35651585 bytes but sends only 6. The 413 must therefore come from the stated
        // length alone, without waiting for the body.
        connection.send("POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kCap + 1) +
                        "\r\n\r\n{\"id\":");
        auto reply = connection.read_reply();
        EXPECT_EQ(reply.status, 413u);
        EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(reply.body, "Request body too large");
        EXPECT_EQ(backend.connections(), 0u);
    }
    {
        SCOPED_TRACE("one byte over, in chunks");
        FakeBackend backend(rpc_socket(), FakeBackend::reply(kOkReply));
        UnixConnection connection(ui());
        // The service stops reading at the cap, so the rest of the upload may fail.
        auto upload = std::async(std::launch::async, [&connection] {
            const std::string chunk(1024 * 1024, 'b');
            std::string request = "POST /rpc HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
            try {
                connection.send(request);
                // "100000" is hexadecimal for 1048576, the chunk's size. 35651584 / 1048576 = 34
                // chunks reach the cap exactly, and the one-byte chunk after the loop goes over
                // it. If kCap were not a multiple of the chunk size, the division would round down
                // and the total could stay under the cap.
                for (std::size_t i = 0; i < kCap / chunk.size(); ++i) connection.send("100000\r\n" + chunk + "\r\n");
                connection.send("1\r\nb\r\n0\r\n\r\n");
            } catch (const std::exception&) {}
        });
        // Reads before joining the upload; waiting for the upload first could leave both ends
        // stuck.
        auto reply = connection.read_reply();
        upload.get();
        EXPECT_EQ(reply.status, 413u);
        EXPECT_EQ(reply.body, "Request body too large");
        EXPECT_EQ(backend.connections(), 0u);
    }
    {
        SCOPED_TRACE("client gone mid-body");
        FakeBackend backend(rpc_socket(), FakeBackend::reply(kOkReply));
        UnixConnection connection(ui());
        connection.send("POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"half\":");
        // Closes only the sending half after 8 of the promised 100 bytes, so the client can still
        // read and would see an answer if one were sent.
        connection.shutdown_write();
        EXPECT_EQ(connection.read_to_end(), "");  // the service closes without an answer
        EXPECT_EQ(backend.connections(), 0u);
    }
}

TEST_F(RpcRelay, HangingBackendHoldsOnlyItsOwnCall) {
    // Held by pointer so that the test can destroy the backend midway, while the held call is
    // still open.
    auto backend = std::make_unique<FakeBackend>(rpc_socket(), [](const std::string& request) {
        // The callback sees the whole request, head and body, so its ending is the end of the
        // body.
        return request.ends_with("hang") ? FakeBackend::silent() : FakeBackend::reply(kOkReply);
    });
    UnixConnection held(ui());
    held.send(make_request("POST", "/rpc", {}, "hang"));
    // Without this wait the later calls might run before the held one reaches the backend, and
    // would prove nothing about a hang.
    ASSERT_TRUE(backend->wait_for_requests(1));

    EXPECT_EQ(http_get(ui(), "/health").status, 200u);
    EXPECT_EQ(http_request(ui(), "POST", "/rpc", {}, "{}").body, "{\"ok\":true}");

    backend.reset();  // closes the held connection without a reply
    auto reply = held.read_reply();
    EXPECT_EQ(reply.status, 502u);
    EXPECT_EQ(reply.body, "Invalid response from backend");
}

TEST_F(RpcRelay, ConcurrentCallsAreAnsweredIndependently) {
    FakeBackend backend(rpc_socket(), [](const std::string& request) {
        // Echoes the body: the + 4 skips the "\r\n\r\n" that ends the head. A mixed-up reply would
        // then carry another caller's id.
        return FakeBackend::reply("HTTP/1.1 200 OK\r\n\r\n" + request.substr(request.find("\r\n\r\n") + 4));
    });
    std::vector<std::future<HttpReply>> calls;
    calls.reserve(16);
    for (int i = 0; i < 16; ++i) {
        // std::launch::async forces real threads; the default policy may defer each call until
        // get() and run them one by one. The index is captured by value because the loop changes
        // it.
        calls.push_back(std::async(std::launch::async, [this, i] {
            return http_request(ui(), "POST", "/rpc", {}, "{\"id\":" + std::to_string(i) + "}");
        }));
    }
    for (int i = 0; i < 16; ++i) EXPECT_EQ(calls[i].get().body, "{\"id\":" + std::to_string(i) + "}");
    // One backend connection per call, in line with the "Connection: close" that the forwarded
    // head carries.
    EXPECT_EQ(backend.connections(), 16u);
}

}  // namespace
