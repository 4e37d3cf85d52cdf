// The one task that reads the backend's events.sock for the life of the
// process and hands every envelope to the sessions of its recipients.
#pragma once

#include "events/events.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace vorn {

namespace event_subscriber {

class SessionMap;

inline constexpr std::chrono::seconds kFirstReconnectDelay{1};
inline constexpr std::chrono::seconds kLargestReconnectDelay{30};
// A connection that stayed up this long worked: the delays start again.
inline constexpr std::chrono::seconds kLastingConnection{10};

// The wait after `current`: doubled, at most kLargestReconnectDelay.
std::chrono::seconds next_reconnect_delay(std::chrono::seconds current);
// The wait before the next attempt, after a connection that ended cleanly
// or not, having lasted `connected_for`; `current` is the delay reached.
std::chrono::seconds delay_after_connection(std::chrono::seconds current, bool clean_end,
                                            std::chrono::steady_clock::duration connected_for);

// Connects and reads forever; never returns.
boost::asio::awaitable<void> run(std::shared_ptr<SessionMap> sessions, std::filesystem::path events_socket);
// One connection's life: nothing at a clean end of the stream (between
// frames), else the description of what ended it. Once connected it tells
// every open session that events may have been lost while no connection
// was up (see mark_interrupted).
boost::asio::awaitable<std::optional<std::string>> connect_and_read(std::shared_ptr<SessionMap> sessions,
                                                                    std::filesystem::path path);
// Numbers, stores and broadcasts the event for each recipient with a session.
void fanout_to_users(SessionMap& sessions, const events::Envelope& envelope);
// Tells every open session that events written meanwhile reached nobody.
void mark_interrupted(SessionMap& sessions);
// Tells the sessions of `recipients` (or of everyone) that an event meant
// for them could not be read and was dropped.
void mark_dropped(SessionMap& sessions, std::span<const std::uint64_t> recipients);
void mark_dropped_for_all(SessionMap& sessions);

}  // namespace event_subscriber

// Starts the subscriber task on `executor`, detached.
void start_event_subscriber(boost::asio::any_io_executor executor,
                            std::shared_ptr<event_subscriber::SessionMap> sessions,
                            std::filesystem::path events_socket);

}  // namespace vorn
