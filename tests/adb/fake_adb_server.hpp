// A scripted ADB server on a loopback ephemeral port for tests. Each accepted
// connection runs the next script in the order they were queued; every byte a
// client sends on a connection is recorded, also what the script did not read.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <tarnbridge/models.hpp>

namespace quorvane::testing {

class FakeAdbServer;

class FakeConnection {
public:
    FakeConnection(int fd, FakeAdbServer& server) : fd_(fd), server_(server) {}

    // One framed request (four hex digits and the text); the text.
    std::string read_request();
    // Exactly n bytes; throws when the client closes first.
    std::string read(std::size_t n);
    void send(std::string_view bytes);
    // The bytes in pieces of `piece` bytes with a pause between them, so that the
    // client sees them arrive a little at a time.
    void send_dribbled(std::string_view bytes, std::size_t piece);
    void okay() { send("OKAY"); }
    void fail(std::string_view message);
    // OKAY, then the body with its four-hex-digit length.
    void reply(std::string_view body);
    // Never answers: waits until the server stops.
    void hang();
    // Sends nothing more and keeps the connection open, recording what arrives, until
    // the client closes it (true) or the server stops (false).
    bool hold_open();

    const std::string& received() const { return received_; }

private:
    friend class FakeAdbServer;
    void drain();

    int fd_;
    FakeAdbServer& server_;
    std::string received_;
};

class FakeAdbServer {
public:
    using Script = std::function<void(FakeConnection&)>;

    FakeAdbServer();
    ~FakeAdbServer();
    FakeAdbServer(const FakeAdbServer&) = delete;
    FakeAdbServer& operator=(const FakeAdbServer&) = delete;

    tarnbridge::SocketAddressV4 address() const { return {{127, 0, 0, 1}, port_}; }
    std::uint16_t port() const { return port_; }

    // The script of the next connection not yet scripted.
    FakeAdbServer& then(Script script);

    // What each connection received, in accept order; waits until every connection
    // has been closed by its client (or the server stopped).
    std::vector<std::string> received();

    // Ends every connection, also those that hang.
    void stop();
    bool stopping() const;

private:
    friend class FakeConnection;
    void accept_loop();
    void serve(int fd, std::size_t index, const Script& script);

    int listener_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex lock_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::deque<Script> scripts_;
    std::vector<std::string> received_;
    std::vector<int> sockets_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

// Scripts for the usual exchanges.
namespace script {
// A host request answered with OKAY and a length-prefixed body.
FakeAdbServer::Script reply(std::string body);
// "host:transport:...", OKAY, then `rest`.
FakeAdbServer::Script on_device(FakeAdbServer::Script rest);
// On a device: "host:features" answered with the list.
FakeAdbServer::Script features(std::string list);
// On a device: the request answered OKAY, then `bytes` and the end of the stream.
FakeAdbServer::Script answer(std::string bytes);
// On a device: "sync:" and its 8-byte request header and argument, then `bytes`.
FakeAdbServer::Script sync(std::string bytes);
}  // namespace script

// A shell v2 packet.
std::string packet(std::uint8_t id, std::string_view payload);
// Little-endian u32.
std::string le32(std::uint32_t v);
// A four-hex-digit framed request as a client sends it.
std::string framed(std::string_view text);

// A loopback port that is bound but never listens: every connection is refused, and
// no other listener can take the port while this holds it.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    tarnbridge::SocketAddressV4 address() const { return {{127, 0, 0, 1}, port_}; }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A stand-in for the adb program that records each run's arguments.
class StubAdbProgram {
public:
    StubAdbProgram();
    ~StubAdbProgram();
    const std::string& path() const { return path_; }
    std::vector<std::string> runs() const;

private:
    std::string dir_;
    std::string path_;
    std::string log_;
};

// A fresh temporary folder, removed with its contents at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view bytes);

}  // namespace quorvane::testing
