// The floor for one live delivery: the least a server can do to put one
// event on N user WebSockets over Unix sockets. It stands in for the service
// in events_bench (same socket folder, same events.sock, same clients):
//   - answers every upgrade on ui.sock with a fixed 101 and never reads again;
//   - reads the length-prefixed envelopes from events.sock and prepares one
//     text frame per envelope (its "event" object with a "seq" in front);
//   - wakes each of its writer threads once per envelope (an eventfd), and
//     each writes the prepared frame to every socket it owns with one send().
// As many writer threads as the service has I/O threads (VORN_IO_THREADS,
// else the CPUs); sockets are dealt to them in turn. No session, no ring, no
// heartbeat, no JSON parse: its CPU per write is the kernel's cost of a
// delivery plus a loop.
#include "load/fd_io.hpp"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::string_view kUpgradeAnswer =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Accept: floor\r\n\r\n";

sockaddr_un address_of(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    return address;
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// An unmasked server text frame holding {"seq":1, and the envelope's event members.
std::shared_ptr<const std::string> prepare_frame(std::string_view envelope) {
    constexpr std::string_view kEvent = "\"event\":{";
    const auto at = envelope.find(kEvent);
    const auto end = envelope.rfind('}');
    if (at == std::string_view::npos || end == std::string_view::npos || end <= at) return nullptr;
    std::string payload = "{\"seq\":1,";
    payload.append(envelope.substr(at + kEvent.size(), end - at - kEvent.size()));
    auto frame = std::make_shared<std::string>();
    frame->push_back(static_cast<char>(0x81));
    if (payload.size() < 126) {
        frame->push_back(static_cast<char>(payload.size()));
    } else if (payload.size() <= 0xffff) {
        frame->push_back(126);
        frame->push_back(static_cast<char>(payload.size() >> 8));
        frame->push_back(static_cast<char>(payload.size() & 0xff));
    } else {
        frame->push_back(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame->push_back(static_cast<char>((payload.size() >> shift) & 0xff));
    }
    frame->append(payload);
    return frame;
}

// One writer thread: its sockets, and the frames it has not yet written.
class Writer {
public:
    Writer() : wake_(::eventfd(0, EFD_CLOEXEC)) {}

    void adopt(int fd) {
        std::lock_guard lock(mutex_);
        sockets_.push_back(fd);
    }
    void publish(std::shared_ptr<const std::string> frame) {
        {
            std::lock_guard lock(mutex_);
            frames_.push_back(std::move(frame));
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] auto ignored = ::write(wake_, &one, sizeof one);
    }
    void run() {
        std::vector<std::shared_ptr<const std::string>> frames;
        std::vector<int> sockets;
        for (;;) {
            std::uint64_t count = 0;
            if (::read(wake_, &count, sizeof count) < 0 && errno == EINTR) continue;
            {
                std::lock_guard lock(mutex_);
                frames.swap(frames_);
                sockets = sockets_;
            }
            for (const auto& frame : frames)
                for (const int fd : sockets) ::send(fd, frame->data(), frame->size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            frames.clear();
        }
    }

private:
    int wake_;
    std::mutex mutex_;
    std::vector<int> sockets_;
    std::vector<std::shared_ptr<const std::string>> frames_;
};

void read_events(const std::string& path, std::vector<std::unique_ptr<Writer>>& writers) {
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto address = address_of(path);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        std::string payload;
        for (unsigned char length[4]; bench::read_bytes(fd, length, 4);) {
            payload.resize(std::size_t{length[0]} << 24 | std::size_t{length[1]} << 16 | std::size_t{length[2]} << 8 |
                           length[3]);
            if (!bench::read_bytes(fd, payload.data(), payload.size())) break;
            if (auto frame = prepare_frame(payload))
                for (auto& writer : writers) writer->publish(frame);
        }
        ::close(fd);
    }
}

// Reads the upgrade's head (the clients send it in one write) and answers it.
bool answer_upgrade(int fd) {
    std::string head;
    char chunk[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        head.append(chunk, static_cast<std::size_t>(n));
    }
    return write_all(fd, kUpgradeAnswer);
}

std::size_t thread_count() {
    if (const char* text = std::getenv("VORN_IO_THREADS"); text && std::atoi(text) > 0)
        return static_cast<std::size_t>(std::atoi(text));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

int main() {
    const char* dir = std::getenv("VORN_SOCKET_DIR");
    const std::string folder = std::string(dir ? dir : "/tmp") + "/vorn_assistance";
    std::vector<std::unique_ptr<Writer>> writers;
    for (std::size_t i = thread_count(); i > 0; --i) writers.push_back(std::make_unique<Writer>());
    for (auto& writer : writers) std::thread([&writer] { writer->run(); }).detach();
    std::thread([&] { read_events(folder + "/events.sock", writers); }).detach();

    const std::string ui_path = folder + "/ui.sock";
    ::unlink(ui_path.c_str());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto address = address_of(ui_path);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4096) != 0) {
        std::perror("fanout_floor: ui.sock");
        return 1;
    }
    for (std::size_t next = 0;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (!answer_upgrade(fd)) {
            ::close(fd);
            continue;
        }
        writers[next]->adopt(fd);
        next = (next + 1) % writers.size();
    }
}
