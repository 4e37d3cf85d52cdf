#include "live/presence.hpp"

#include "backend/rpc_call.hpp"
#include "base/logging.hpp"

#include <boost/json/object.hpp>

#include <mutex>
#include <optional>
#include <unordered_map>

namespace vorn::live {

namespace {

// Users with a report in flight, and the state to report after it (the
// newest asked for wins). A user is in here only while a report is on its way.
std::mutex reports_mutex;
std::unordered_map<std::uint64_t, std::optional<bool>> reports_after;

boost::asio::awaitable<void> report(const backend::BackendOptions& options, const std::string& instance,
                                    std::uint64_t user_id, bool online) {
    // The instance lets the backend count the user's connections per
    // instance, and end them with the instance's lease (live/presence_lease.hpp).
    const auto result = co_await backend::rpc_call(
        options, "presence.mark_connection",
        boost::json::object{{"caller_id", user_id}, {"instance", instance}, {"online", online}, {"user_id", user_id}},
        std::nullopt);
    if (const auto* failure = std::get_if<backend::RpcFailure>(&result)) {
        // One per I/O thread: a backend that is down fails every report at once.
        thread_local RepeatedWarning failed("Presence report failed");
        failed.warn("user_id=" + std::to_string(user_id) + " kind=" + std::string(backend::kind_name(failure->kind)));
    }
}

// The state to report next, or nothing (the user leaves the table) when the
// newest state asked for is the one just reported.
std::optional<bool> next_after(std::uint64_t user_id, bool reported) {
    const std::lock_guard lock(reports_mutex);
    const auto entry = reports_after.find(user_id);
    const std::optional<bool> next = entry->second;
    if (!next || *next == reported) {
        reports_after.erase(entry);
        return std::nullopt;
    }
    entry->second.reset();
    return next;
}

void forget(std::uint64_t user_id) {
    const std::lock_guard lock(reports_mutex);
    reports_after.erase(user_id);
}

}  // namespace

boost::asio::awaitable<void> mark_presence(backend::BackendOptions options, std::string instance, std::uint64_t user_id,
                                           bool online) {
    {
        const std::lock_guard lock(reports_mutex);
        const auto [entry, first] = reports_after.try_emplace(user_id);
        if (!first) {
            // The report in flight sends this after it.
            entry->second = online;
            co_return;
        }
    }
    for (std::optional<bool> state = online; state; state = next_after(user_id, *state)) {
        try {
            co_await report(options, instance, user_id, *state);
        } catch (...) {
            forget(user_id);  // leaves no user stuck behind a report that failed
            throw;
        }
    }
}

}  // namespace vorn::live
