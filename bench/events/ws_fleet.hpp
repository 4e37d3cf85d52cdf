// Many user WebSockets on one epoll set: opens them, answers the service's
// heartbeat pings, and reports every event frame that arrives.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench {

class WsFleet {
public:
    // Called for each event: the socket's index and the event's text.
    using OnEvent = std::function<void(std::size_t socket, std::string_view text)>;

    explicit WsFleet(std::string ui_socket);
    ~WsFleet();
    WsFleet(const WsFleet&) = delete;
    WsFleet& operator=(const WsFleet&) = delete;

    // Opens one socket per entry, to /ws/user/{user}; returns how many were
    // upgraded within `seconds`.
    std::size_t open(const std::vector<std::uint64_t>& user_of_socket, double seconds, const OnEvent& on_event);
    // Reads what has arrived, waiting at most `timeout_ms` for the first bytes.
    void poll(int timeout_ms, const OnEvent& on_event);
    std::size_t open_count() const { return open_; }
    // Upgrades answered with anything but 101.
    std::size_t failed_count() const { return failed_; }
    // Sockets the service did not take: the connect failed, or the service
    // closed the connection before answering (its connection cap does that).
    std::size_t refused_count() const { return refused_; }
    // Sockets this process could not make: its own descriptor limit (20,000
    // at most here); more sockets need more processes.
    std::size_t over_own_limit_count() const { return over_own_limit_; }

private:
    enum class State { Upgrading, Open, Closed };
    struct Client {
        int fd = -1;
        State state = State::Upgrading;
        std::string pending;  // bytes of an incomplete head or frame
    };
    void on_readable(std::size_t index, const OnEvent& on_event);
    void consume(std::size_t index, std::string_view data, const OnEvent& on_event);
    void close_client(std::size_t index);

    std::string ui_socket_;
    int epoll_ = -1;
    std::vector<Client> clients_;
    std::vector<char> buffer_;
    std::size_t open_ = 0;
    std::size_t failed_ = 0;
    std::size_t refused_ = 0;
    std::size_t over_own_limit_ = 0;
    std::size_t upgrading_ = 0;
};

}  // namespace bench
