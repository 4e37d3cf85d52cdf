// events.sock: any number of readers; every event is written to each of them
// as a 4-byte big-endian length and the JSON Envelope. A reader that falls
// behind by more than kMaxQueuedFrames frames or kMaxQueuedBytes bytes is
// dropped (it may reconnect); writes never wait for a reader.
#pragma once

#include "rpc.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/local/stream_protocol.hpp>

#include <deque>
#include <memory>
#include <set>
#include <string>

namespace vb {

class EventHub {
public:
    static constexpr std::size_t kMaxQueuedFrames = 4096;
    static constexpr std::size_t kMaxQueuedBytes = 16u * 1024 * 1024;

    EventHub(boost::asio::any_io_executor ex, const std::string& path);
    void start();
    void publish(const Event& e);
    std::size_t reader_count() const { return readers_.size(); }

    struct Reader;

private:
    void accept();
    void accept_waiting();
    void add_reader(boost::asio::local::stream_protocol::socket sock);
    void drop(const std::shared_ptr<Reader>& r);
    void write_next(const std::shared_ptr<Reader>& r);

    boost::asio::local::stream_protocol::acceptor acceptor_;
    std::set<std::shared_ptr<Reader>> readers_;
};

// Binds a Unix socket with mode 0660, replacing a stale socket file; fails
// when another process still answers on it.
boost::asio::local::stream_protocol::acceptor bind_unix_socket(boost::asio::any_io_executor ex,
                                                               const std::string& path);

}  // namespace vb
