/*
 * Owns one TCP socket to the ADB server and performs all its reads and writes. connect builds a
 * new socket with TCP_NODELAY and, when io_timeout_ is set, per-operation send and receive
 * time-outs; lift_io_timeout drops those, and limit_stream adds an overall steady-clock deadline
 * that await_ready enforces with poll before each send or receive. Requests go out as a
 * four-hex-digit length and text, and each is answered by OKAY or by FAIL with a hex-length
 * message. The socket is -1 when there is none, and moves pass it on so that only one link closes
 * it.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fmt/format.h>

#include "internal.hpp"
#include "tarnbridge/server.hpp"
#include "tarnbridge/utf8.hpp"

namespace tarnbridge {
namespace {

const std::string kTarget = "tarnbridge::server::tcp_server_transport";

// 2000 ms gives "2 s", while 1500 ms gives "1500 ms".
std::string duration_text(std::chrono::milliseconds t) {
    if (t.count() % 1000 == 0) return fmt::format("{} s", t.count() / 1000);
    return fmt::format("{} ms", t.count());
}

std::string timeout_text(std::chrono::milliseconds t) { return "timed out: no answer within " + duration_text(t); }

[[noreturn]] void throw_errno(int code, const IoTimeout& io_timeout) {
    // An expired SO_RCVTIMEO or SO_SNDTIMEO makes the call fail with EAGAIN, so that case is
    // reported as TimedOut.
    if ((code == EAGAIN || code == EWOULDBLOCK) && io_timeout) {
        throw AdbClientError::io(IoKind::TimedOut, timeout_text(*io_timeout));
    }
    throw AdbClientError::os(code);
}

// With nullopt the timeval is zero, which setsockopt takes as no time-out. 2500 ms becomes 2 s
// plus 500000 µs.
void apply_timeout(int fd, const IoTimeout& io_timeout) {
    timeval tv{};
    if (io_timeout) {
        auto ms = io_timeout->count();
        tv.tv_sec = static_cast<time_t>(ms / 1000);
        tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    }
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
        throw AdbClientError::os(errno);
    }
}

// Connects `fd`, bounded by the time-out when there is one.
void connect_socket(int fd, const sockaddr_in& sa, const IoTimeout& io_timeout) {
    const auto* addr = reinterpret_cast<const sockaddr*>(&sa);
    if (!io_timeout) {
        // Retries only when a signal interrupted the call.
        while (::connect(fd, addr, sizeof sa) != 0) {
            if (errno != EINTR) throw AdbClientError::os(errno);
        }
        return;
    }
    int flags = fcntl(fd, F_GETFL);
    // Non-blocking mode lets poll bound the wait; the original flags are restored once the connect
    // succeeds.
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (::connect(fd, addr, sizeof sa) != 0) {
        if (errno != EINPROGRESS) throw AdbClientError::os(errno);
        pollfd p{fd, POLLOUT, 0};
        int ready;
        do {
            ready = ::poll(&p, 1, static_cast<int>(io_timeout->count()));
        } while (ready < 0 && errno == EINTR);
        if (ready < 0) throw AdbClientError::os(errno);
        if (ready == 0) throw AdbClientError::io(IoKind::TimedOut, timeout_text(*io_timeout));
        int error = 0;
        socklen_t len = sizeof error;
        // Once poll reports the socket writable, SO_ERROR gives the connect's outcome.
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
        if (error != 0) throw AdbClientError::os(error);
    }
    fcntl(fd, F_SETFL, flags);
}

}  // namespace

AdbServerLink::AdbServerLink(SocketAddressV4 address, IoTimeout io_timeout) : address_(address), io_timeout_(io_timeout) {}

AdbServerLink::~AdbServerLink() { close(); }

// The source is left holding -1, so its destructor does not close the moved socket.
AdbServerLink::AdbServerLink(AdbServerLink&& other) noexcept
    : address_(other.address_),
      io_timeout_(other.io_timeout_),
      socket_(std::exchange(other.socket_, -1)),
      deadline_(other.deadline_),
      limit_(other.limit_) {}

AdbServerLink& AdbServerLink::operator=(AdbServerLink&& other) noexcept {
    if (this != &other) {
        // The socket this link already holds is closed before it takes the other's.
        close();
        address_ = other.address_;
        io_timeout_ = other.io_timeout_;
        socket_ = std::exchange(other.socket_, -1);
        deadline_ = other.deadline_;
        limit_ = other.limit_;
    }
    return *this;
}

void AdbServerLink::close() {
    // Safe to call again: after the first call the socket is -1.
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
}

void AdbServerLink::connect() {
    // The old socket is only shut down here; it is closed after the new one is ready. If
    // connecting fails, the new descriptor is closed and the old, shut-down one is kept.
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw AdbClientError::os(errno);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(address_.port);
    std::memcpy(&sa.sin_addr, address_.ip.data(), 4);
    try {
        connect_socket(fd, sa, io_timeout_);
        int one = 1;
        if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) throw AdbClientError::os(errno);
        if (io_timeout_) apply_timeout(fd, io_timeout_);
    } catch (...) {
        ::close(fd);
        throw;
    }
    close();
    socket_ = fd;
    // A new connection starts without the previous stream's deadline.
    deadline_.reset();
    detail::target_logger(kTarget)->trace("Successfully connected to {}", address_text(address_));
}

void AdbServerLink::disconnect() {
    if (socket_ < 0) return;
    // Shuts the socket down but keeps the descriptor until close or the destructor; it does
    // nothing when there is no socket.
    if (::shutdown(socket_, SHUT_RDWR) != 0) throw AdbClientError::os(errno);
    detail::target_logger(kTarget)->trace("Disconnected from {}", address_text(address_));
}

int AdbServerLink::stream() const {
    if (socket_ < 0) throw AdbClientError::not_connected();
    return socket_;
}

// Affects only the current socket; the next connect applies io_timeout_ again.
void AdbServerLink::lift_io_timeout() {
    if (socket_ >= 0 && io_timeout_) apply_timeout(socket_, std::nullopt);
}

void AdbServerLink::limit_stream(std::chrono::milliseconds limit) {
    const auto now = std::chrono::steady_clock::now();
    const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::time_point::max() - now);
    // A limit beyond what the clock can hold leaves the stream unbounded.
    deadline_.reset();
    // limit_ is stored even when no deadline is set, since it is used in the time-out message.
    if (limit < room) deadline_ = now + limit;
    limit_ = limit;
}

void AdbServerLink::await_ready(int fd, short events) const {
    if (!deadline_) return;
    while (true) {
        // Rounds up, so 0.4 ms left becomes a 1 ms poll rather than 0, which would not wait.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            throw AdbClientError::io(IoKind::TimedOut, "timed out: not finished within " + duration_text(limit_));
        }
        pollfd p{fd, events, 0};
        // Waits of more than INT_MAX ms are cut to fit poll; the loop then recomputes what is
        // left.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), INT_MAX)));
        if (ready > 0) return;
        if (ready < 0 && errno != EINTR) throw AdbClientError::os(errno);
    }
}

void AdbServerLink::write_all(std::span<const std::uint8_t> bytes) {
    int fd = stream();
    // Under a limit a send never blocks: the wait for room happens in await_ready.
    const int flags = MSG_NOSIGNAL | (deadline_ ? MSG_DONTWAIT : 0);
    while (!bytes.empty()) {
        await_ready(fd, POLLOUT);
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), flags);
        if (n < 0) {
            // With a deadline, a full send buffer loops back to await_ready rather than failing.
            if (errno == EINTR || (deadline_ && (errno == EAGAIN || errno == EWOULDBLOCK))) continue;
            throw_errno(errno, io_timeout_);
        }
        if (n == 0) throw AdbClientError::io(IoKind::WriteZero, "failed to write whole buffer");
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
}

std::size_t AdbServerLink::read_some(std::span<std::uint8_t> buffer) {
    int fd = stream();
    while (true) {
        await_ready(fd, POLLIN);
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        // 0 means the peer closed; each caller decides whether that is an error.
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) throw_errno(errno, io_timeout_);
    }
}

void AdbServerLink::read_exact(std::span<std::uint8_t> buffer) {
    while (!buffer.empty()) {
        std::size_t n = read_some(buffer);
        // Unlike read_some, an early end here always throws UnexpectedEof.
        if (n == 0) throw AdbClientError::unexpected_eof();
        buffer = buffer.subspan(n);
    }
}

void AdbServerLink::send_request(const AdbRequest& request) {
    std::string text = request_text(request);
    // "host:version" is 12 bytes long, so the frame is "000chost:version".
    std::string frame = fmt::format("{:04x}{}", text.size(), text);
    write_all(as_bytes(frame));
    read_status();
}

void AdbServerLink::read_status() {
    // Throws not_connected before any read when there is no socket.
    stream();
    std::uint8_t word[4];
    read_exact(word);
    if (!parse_status_word(detail::strict_utf8(word, AdbErrorKind::Utf8))) return;
    // Four hex digits cap the message at 65535 bytes.
    std::vector<std::uint8_t> message(read_hex_length());
    read_exact(message);
    throw AdbClientError::of(AdbErrorKind::RequestFailed, {detail::strict_utf8(message, AdbErrorKind::FromUtf8)});
}

std::uint32_t AdbServerLink::read_hex_length() {
    std::uint8_t digits[4];
    read_exact(digits);
    // For example, "001a" gives 26.
    return detail::parse_hex_u32(detail::strict_utf8(digits, AdbErrorKind::Utf8));
}

std::vector<std::uint8_t> AdbServerLink::proxy_request(const AdbRequest& request, bool read_reply) {
    send_request(request);
    // Without a reply to read, only the status has been consumed.
    if (!read_reply) return {};
    std::vector<std::uint8_t> reply(read_hex_length());
    read_exact(reply);
    return reply;
}

std::uint32_t AdbServerLink::read_u32_le() {
    std::uint8_t b[4];
    read_exact(b);
    // Little-endian, as sync frames encode their lengths.
    return detail::load_u32_le(b);
}

}  // namespace tarnbridge
