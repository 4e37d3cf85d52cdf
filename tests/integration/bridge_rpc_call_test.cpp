// rpc_call against a scripted fake backend, run on an io_context of the test.
#include "backend/rpc_call.hpp"
#include "support/fake_backend.hpp"
#include "support/temp_dir.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

namespace {

using namespace vorn::test;
namespace json = boost::json;

// Calls the coroutine directly, without a service process; the failure cases are told apart by the
// bracketed kind that call() returns.
class RpcCall : public testing::Test {
protected:
    std::filesystem::path rpc_socket() const { return dir_.path() / "vorn_assistance" / "rpc.sock"; }

    // The result serialised, or the failure's kind in brackets: "[unreachable]".
    std::string call(std::string method, json::value params, std::optional<std::string> user) {
        // A fresh io_context for each call, since one that has run out of work would need a
        // restart before it could run again.
        boost::asio::io_context io;
        auto result = boost::asio::co_spawn(
            io, vorn::backend::rpc_call(options_, std::move(method), std::move(params), std::move(user)),
            boost::asio::use_future);
        // Runs on this thread until the coroutine is done. It has to come before get(), which
        // would otherwise wait for work that nobody is running.
        io.run();
        // An exception that escaped the coroutine is thrown again here and fails the test.
        auto value = result.get();
        if (const auto* failure = std::get_if<vorn::backend::RpcFailure>(&value))
            return "[" + std::string(vorn::backend::kind_name(failure->kind)) + "]";
        return json::serialize(std::get<json::value>(value));
    }

    // Declared before options_, whose initialiser calls rpc_socket() and so reads this directory;
    // members are made in the order of their declaration.
    TempDir dir_;
    vorn::backend::BackendOptions options_{.rpc_socket = rpc_socket()};
};

// Compares whole requests as bytes, so header order, Content-Length and the order of the JSON keys
// all count.
TEST_F(RpcCall, WritesTheExactRequest) {
    const std::string reply = "HTTP/1.1 200 OK\r\n\r\n{\"result\":{}}";
    FakeBackend backend(rpc_socket(), FakeBackend::reply(reply));
    // The results are dropped, as only the bytes written matter here. One backend serves both
    // calls and lists them in order.
    call("user.me", json::object(), "alice");
    // The keys are given out of order and expected in alphabetical order. Without a user the
    // X-Vorn-User line is left out altogether, not sent empty.
    call("presence.mark_connection", json::parse(R"({"user_id":7,"online":false,"caller_id":7})"), std::nullopt);
    EXPECT_EQ(
        backend.requests(),
        (std::vector<std::string>{
            "POST /rpc HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: 55\r\n"
            "Connection: close\r\nX-Vorn-User: alice\r\n\r\n"
            R"({"id":1,"jsonrpc":"2.0","method":"user.me","params":{}})",
            "POST /rpc HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: 112\r\n"
            "Connection: close\r\n\r\n"
            R"({"id":1,"jsonrpc":"2.0","method":"presence.mark_connection","params":{"caller_id":7,"online":false,"user_id":7}})",
        }));
}

// A reply counts as a result only when it arrives whole and its body is one JSON object with a
// "result", white space around it allowed. The status does not matter while there is a result, but
// a 503 with a body that is not JSON is a backend error and not a bad reply.
TEST_F(RpcCall, ResultOrWhyNot) {
    // States no length, so the body runs until the backend closes. That is why a reset after a
    // complete reply is still a bad reply: the end was never confirmed.
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";
    struct Case {
        const char* name;
        FakeBackend::Answer answer;
        std::string result;
    };
    // In the chunked case the size line c is hexadecimal for 12, the length of {"result":1}. The
    // same 12 bytes under a stated length of 50 are a reply cut short.
    const Case cases[] = {
        {"object result", FakeBackend::reply(ok + R"({"jsonrpc":"2.0","id":1,"result":{"user":{"id":7}}})"),
         R"({"user":{"id":7}})"},
        {"null result is a result", FakeBackend::reply(ok + R"({"jsonrpc":"2.0","id":1,"result":null})"), "null"},
        {"error reply", FakeBackend::reply(ok + R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"x"}})"),
         "[backend error]"},
        {"trailing newline", FakeBackend::reply(ok + "{\"result\":true}\n"), "true"},
        {"white space around", FakeBackend::reply(ok + " \r\n{\"result\":1}\t \r\n"), "1"},
        {"a second JSON value", FakeBackend::reply(ok + R"({"result":1}{"result":2})"), "[bad reply]"},
        {"trailing garbage", FakeBackend::reply(ok + R"({"result":1}x)"), "[bad reply]"},
        {"truncated body", FakeBackend::reply(ok + R"({"result":)"), "[bad reply]"},
        {"not an object", FakeBackend::reply(ok + R"([{"result":1}])"), "[bad reply]"},
        {"empty body", FakeBackend::reply(ok), "[bad reply]"},
        {"status ignored while there is a result", FakeBackend::reply("HTTP/1.1 500 Oops\r\n\r\n{\"result\":2}"), "2"},
        {"5xx without a result", FakeBackend::reply("HTTP/1.1 503 Busy\r\n\r\nbusy"), "[backend error]"},
        {"id not compared", FakeBackend::reply(ok + R"({"id":99,"result":"x"})"), "\"x\""},
        {"invalid UTF-8 replaced", FakeBackend::reply(ok + "{\"result\":\"\xFF\"}"), "\"\xEF\xBF\xBD\""},
        {"chunked",
         FakeBackend::reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nc\r\n{\"result\":1}\r\n0\r\n\r\n"),
         "1"},
        {"LF-only lines", FakeBackend::reply("HTTP/1.1 200 OK\n\n{\"result\":1}"), "[bad reply]"},
        {"closed without a byte", FakeBackend::close_without_reply(), "[bad reply]"},
        {"reset after a complete reply", FakeBackend::reply_then_reset(ok + "{\"result\":1}"), "[bad reply]"},
        {"stated length cut short", FakeBackend::reply("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"result\":1}"),
         "[bad reply]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaced for each case, so every call meets just the one scripted answer.
        FakeBackend backend(rpc_socket(), c.answer);
        EXPECT_EQ(call("user.me", json::object(), "alice"), c.result);
    }
}

TEST_F(RpcCall, NoBackendOrNoAnswer) {
    // Has to run before the FakeBackend below exists, as it relies on there being no socket to
    // connect to.
    EXPECT_EQ(call("user.me", json::object(), std::nullopt), "[unreachable]");
    // Shortened so that the test does not wait out the default time.
    options_.timeout = std::chrono::milliseconds(50);
    // Sends the start of a valid reply and then nothing more, so the time limit has to cover
    // reading the answer and not just connecting or the first byte.
    FakeBackend backend(rpc_socket(), FakeBackend::reply_then_hold("HTTP/1.1 200 OK\r\n\r\n{\"res"));
    EXPECT_EQ(call("user.me", json::object(), std::nullopt), "[timed out]");
}

}  // namespace
