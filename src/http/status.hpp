// The status codes the service answers with, by name: the one home of the
// numbers that browsers, the router and tests see.
#pragma once

namespace vorn::http::status {

inline constexpr unsigned kSwitchingProtocols = 101;
inline constexpr unsigned kOk = 200;
inline constexpr unsigned kNoContent = 204;
inline constexpr unsigned kNotModified = 304;
inline constexpr unsigned kBadRequest = 400;
inline constexpr unsigned kForbidden = 403;
inline constexpr unsigned kNotFound = 404;
inline constexpr unsigned kMethodNotAllowed = 405;
inline constexpr unsigned kPayloadTooLarge = 413;
inline constexpr unsigned kUpgradeRequired = 426;
inline constexpr unsigned kInternalServerError = 500;
// Every failure of the backend or of its reply, and an attachment reply whose status line carries no code.
inline constexpr unsigned kBadGateway = 502;
// Request bodies already hold all the memory allowed for them.
inline constexpr unsigned kServiceUnavailable = 503;

}  // namespace vorn::http::status
