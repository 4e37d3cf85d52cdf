// JSON-RPC error codes and the exceptions a method throws to answer with one.
#pragma once

#include <stdexcept>
#include <string>

namespace vb {

inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
// The five codes above are defined by JSON-RPC 2.0 itself; these four are the service's own, taken
// from the range the standard leaves to servers, -32000 to -32099.
inline constexpr int kUnauthenticated = -32001;
inline constexpr int kForbidden = -32003;
inline constexpr int kNotFound = -32004;
inline constexpr int kConflict = -32009;

struct RpcError : std::runtime_error {
    int code;
    RpcError(int c, const std::string& msg) : std::runtime_error(msg), code(c) {}
};

// Being noreturn, it may end a branch of a function that returns a value. Called with "title" and
// "is empty" it throws with the message "invalid params: 'title' is empty".
[[noreturn]] inline void invalid_param(const std::string& name, const std::string& why) {
    throw RpcError(kInvalidParams, "invalid params: '" + name + "' " + why);
}
[[noreturn]] inline void not_found(const std::string& what) { throw RpcError(kNotFound, what + " not found"); }
[[noreturn]] inline void forbidden(const std::string& why) { throw RpcError(kForbidden, "forbidden: " + why); }

}  // namespace vb
