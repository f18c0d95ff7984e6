/*
 * A scripted ADB server on a loopback port for tests, plus small helpers. An acceptor thread takes
 * each connection, gives it the next queued script and starts a worker thread that runs the script
 * against a FakeConnection, then records whatever else arrives until the client closes. One mutex
 * guards the stopping flag, the script queue, the socket list, the per-connection records and the
 * workers. stop() shuts every socket down and wakes hanging scripts. received() joins the workers
 * before it returns the records. The helpers build shell v2 packets and framed requests, and
 * provide a refusing port, temporary folders and a stub adb program that logs its arguments.
 */
#include "fake_adb_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

namespace quorvane::testing {

namespace {

// Thrown on a closed, failed or malformed connection; serve catches it, so a script's worker ends
// quietly instead of taking the test program down.
struct ClientClosed : std::runtime_error {
    ClientClosed() : std::runtime_error("client closed the connection") {}
};

}  // namespace

// recv may return fewer bytes than asked, so this loops until n have arrived, retrying on EINTR.
// Each chunk is recorded as it comes, so bytes read before a close still appear in the record.
std::string FakeConnection::read(std::size_t n) {
    std::string bytes(n, '\0');
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::recv(fd_, bytes.data() + got, n - got, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) throw ClientClosed();
        received_.append(bytes.data() + got, static_cast<std::size_t>(r));
        got += static_cast<std::size_t>(r);
    }
    return bytes;
}

// Anything but four hexadecimal digits ends the connection: on a shared machine a
// stranger's client may reach the port, and that must not end the whole test program.
std::string FakeConnection::read_request() {
    // For example "000c" gives a length of 12, so 12 more bytes are read. With "00g1" the parse
    // stops at "g" and the end check fails.
    const std::string digits = read(4);
    std::size_t length = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length, 16);
    if (error != std::errc() || end != digits.data() + digits.size()) throw ClientClosed();
    return read(length);
}

// MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would kill
// the test process. The loop covers partial writes.
void FakeConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw ClientClosed();
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// substr clamps the last piece: 10 bytes in pieces of 4 go out as 4, 4 and 2, with 1 ms after
// each.
void FakeConnection::send_dribbled(std::string_view bytes, std::size_t piece) {
    while (!bytes.empty()) {
        send(bytes.substr(0, piece));
        bytes.remove_prefix(std::min(piece, bytes.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// For example "no device" (9 bytes) is sent as "FAIL0009no device".
void FakeConnection::fail(std::string_view message) { send(fmt::format("FAIL{:04x}{}", message.size(), message)); }

void FakeConnection::reply(std::string_view body) { send(fmt::format("OKAY{:04x}{}", body.size(), body)); }

// Blocks on the server's condition variable under its mutex; stop() sets stopping_ and notifies
// every waiter.
void FakeConnection::hang() {
    std::unique_lock guard(server_.lock_);
    server_.stopped_.wait(guard, [this] { return server_.stopping_; });
}

// The 20 ms poll time-out bounds how long a stop goes unnoticed. A zero-byte recv is the client's
// orderly close.
bool FakeConnection::hold_open() {
    char buffer[65536];
    while (!server_.stopping()) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) return true;
        received_.append(buffer, static_cast<std::size_t>(n));
    }
    return false;
}

// Records whatever else the client sends until it closes the connection.
void FakeConnection::drain() {
    ::shutdown(fd_, SHUT_WR);
    // After the half-close the client reads end of stream but can still send.
    hold_open();
}

// Binding port 0 lets the kernel choose a free port, which getsockname reads back. The acceptor
// thread starts only after port_ is set.
FakeAdbServer::FakeAdbServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listener_, 16) != 0) {
        throw std::runtime_error("fake ADB server cannot listen");
    }
    socklen_t len = sizeof sa;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

// stop() comes first so accept and hanging scripts return. The acceptor is joined before the
// workers because it may still add workers. Sockets close only once no worker can use them.
FakeAdbServer::~FakeAdbServer() {
    stop();
    acceptor_.join();
    for (auto& w : workers_) {
        if (w.joinable()) w.join();
    }
    for (int fd : sockets_) ::close(fd);
}

bool FakeAdbServer::stopping() const {
    std::lock_guard guard(lock_);
    return stopping_;
}

// A second call returns at once. shutdown wakes workers blocked in recv or poll without releasing
// descriptors they still hold. Shutting the listener makes accept4 fail, which ends accept_loop.
void FakeAdbServer::stop() {
    {
        std::lock_guard guard(lock_);
        if (stopping_) return;
        stopping_ = true;
        for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
    }
    stopped_.notify_all();
    ::shutdown(listener_, SHUT_RDWR);
}

// Scripts are taken in FIFO order, one per accepted connection; returning *this allows chaining.
FakeAdbServer& FakeAdbServer::then(Script script) {
    std::lock_guard guard(lock_);
    scripts_.push_back(std::move(script));
    return *this;
}

void FakeAdbServer::accept_loop() {
    while (true) {
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Checking stopping_ and registering the socket under one lock means stop() either sees
        // this socket or this loop sees the flag.
        std::lock_guard guard(lock_);
        if (stopping_) {
            ::close(fd);
            break;
        }
        sockets_.push_back(fd);
        // The slot is reserved at accept time, so records stay in accept order even when
        // connections finish out of order.
        received_.emplace_back();
        std::size_t index = received_.size() - 1;
        // With no queued script this stays empty, and serve only drains.
        Script script;
        if (!scripts_.empty()) {
            script = std::move(scripts_.front());
            scripts_.pop_front();
        }
        workers_.emplace_back([this, fd, index, script = std::move(script)] { serve(fd, index, script); });
    }
    ::close(listener_);
}

// Whatever point the client closes at, the bytes seen so far are stored in this connection's slot
// under the lock.
void FakeAdbServer::serve(int fd, std::size_t index, const Script& script) {
    FakeConnection connection(fd, *this);
    try {
        if (script) script(connection);
        connection.drain();
    } catch (const ClientClosed&) {
    }
    std::lock_guard guard(lock_);
    received_[index] = connection.received_;
}

// Workers are swapped out under the lock and joined outside it, because each worker takes the lock
// in serve to store its record.
std::vector<std::string> FakeAdbServer::received() {
    std::vector<std::thread> workers;
    {
        std::lock_guard guard(lock_);
        workers.swap(workers_);
    }
    for (auto& w : workers) w.join();
    std::lock_guard guard(lock_);
    return received_;
}

namespace script {

FakeAdbServer::Script reply(std::string body) {
    return [body](FakeConnection& c) {
        c.read_request();
        c.reply(body);
    };
}

// The first request selects the device transport and is answered OKAY; rest continues on the same
// connection.
FakeAdbServer::Script on_device(FakeAdbServer::Script rest) {
    return [rest](FakeConnection& c) {
        c.read_request();
        c.okay();
        rest(c);
    };
}

FakeAdbServer::Script features(std::string list) { return on_device(reply(std::move(list))); }

FakeAdbServer::Script answer(std::string bytes) {
    return on_device([bytes](FakeConnection& c) {
        c.read_request();
        c.okay();
        c.send(bytes);
    });
}

FakeAdbServer::Script sync(std::string bytes) {
    return on_device([bytes](FakeConnection& c) {
        c.read_request();
        c.okay();
        c.read(4);
        std::string length = c.read(4);
        std::uint32_t n = 0;
        // Builds the little-endian length from byte 3 down: bytes 05 00 00 00 give n = 5.
        for (int i = 3; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(length[static_cast<std::size_t>(i)]);
        c.read(n);
        c.send(bytes);
    });
}

}  // namespace script

// For example id 1 with payload "hi" gives 01 02 00 00 00 'h' 'i'.
std::string packet(std::uint8_t id, std::string_view payload) {
    return std::string(1, static_cast<char>(id)) + le32(static_cast<std::uint32_t>(payload.size())) + std::string(payload);
}

std::string le32(std::uint32_t v) {
    std::string s(4, '\0');
    // Byte i holds bits 8i to 8i+7: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}

// For example "host:version" (12 bytes) becomes "000chost:version".
std::string framed(std::string_view text) { return fmt::format("{:04x}{}", text.size(), text); }

RefusingPort::RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    // The socket is bound but never listens, so connections to the port are refused.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        if (fd_ >= 0) ::close(fd_);
        throw std::runtime_error("cannot bind a loopback port");
    }
    port_ = ntohs(sa.sin_port);
}

RefusingPort::~RefusingPort() { ::close(fd_); }

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-adb-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and creates the folder.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps the destructor from throwing.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

StubAdbProgram::StubAdbProgram() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-stub-adb-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    dir_ = pattern;
    path_ = dir_ + "/adb";
    log_ = dir_ + "/runs";
    // The script appends its arguments, joined by spaces, as one line per run; chmod makes it
    // executable.
    write_file(path_, fmt::format("#!/bin/sh\necho \"$*\" >> '{}'\n", log_));
    ::chmod(path_.c_str(), 0755);
}

StubAdbProgram::~StubAdbProgram() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::vector<std::string> StubAdbProgram::runs() const {
    std::vector<std::string> lines;
    std::istringstream in(read_file(log_));
    // One entry per logged line, that is one per run.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace quorvane::testing
