/*
 * Acts as the device end of the ADB transport on a loopback TCP port, so a real ADB server can
 * connect to it as it would to a networked phone. The ScriptedDevice constructor binds a port and
 * starts an accept thread, which gives each accepted socket its own worker thread running a
 * Connection. A Connection answers the CNXN handshake, then loops: it reads one message, handles
 * it, and flushes at most one queued chunk per stream, so no stream ever has two unacknowledged
 * WRTEs. Every opened service name is appended to services_ under lock_.
 */
#include "scripted_device.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "fake_adb_server.hpp"

namespace quorvane::testing {
namespace {

// Transport message commands: four ASCII letters read as a little-endian word.
constexpr std::uint32_t kConnect = 0x4e584e43;  // CNXN
constexpr std::uint32_t kOpen = 0x4e45504f;     // OPEN
constexpr std::uint32_t kOkay = 0x59414b4f;     // OKAY
constexpr std::uint32_t kClose = 0x45534c43;    // CLSE
constexpr std::uint32_t kWrite = 0x45545257;    // WRTE
// The transport version that needs no payload checksum; one is sent anyway.
constexpr std::uint32_t kVersion = 0x01000001;
// Largest payload this side advertises in its CNXN reply, and the upper bound applied to the
// host's advertised size.
constexpr std::uint32_t kMaxPayload = 256 * 1024;
// Read size for RECV, so each DATA frame that send_file builds carries at most this many file
// bytes.
constexpr std::size_t kSyncData = 65536;

struct Message {
    std::uint32_t command = 0;
    std::uint32_t arg0 = 0;
    std::uint32_t arg1 = 0;
    std::string data;
};

// Assembles four bytes with p[0] least significant: the bytes 01 02 00 00 give 0x201, which is
// 513.
std::uint32_t load_le32(const char* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(p[i]);
    return v;
}

// Loops because recv may deliver fewer bytes than asked. It retries on EINTR and returns false on
// an error or end of stream (r == 0), so a message cut short counts as the connection ending.
bool read_exact(int fd, char* out, std::size_t n) {
    while (n > 0) {
        ssize_t r = ::recv(fd, out, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        out += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// Header layout: command, arg0, arg1, payload length at 12, checksum at 16 (not checked), and at
// 20 the command XOR all ones. A short read or a mismatched magic word gives nullopt, which ends
// run's loop.
std::optional<Message> read_message(int fd) {
    char header[24];
    if (!read_exact(fd, header, sizeof header)) return std::nullopt;
    Message m{load_le32(header), load_le32(header + 4), load_le32(header + 8), {}};
    if ((m.command ^ 0xFFFFFFFFu) != load_le32(header + 20)) return std::nullopt;
    m.data.resize(load_le32(header + 12));
    if (!read_exact(fd, m.data.data(), m.data.size())) return std::nullopt;
    return m;
}

// Writes the same 24-byte header that read_message parses, with the byte sum of the payload as the
// checksum, then loops over partial sends. MSG_NOSIGNAL turns a vanished peer into an error
// instead of SIGPIPE, and that error becomes an exception that serve catches.
void send_message(int fd, std::uint32_t command, std::uint32_t arg0, std::uint32_t arg1, std::string_view data = {}) {
    std::uint32_t sum = 0;
    for (unsigned char c : data) sum += c;
    std::string bytes = le32(command) + le32(arg0) + le32(arg1) + le32(static_cast<std::uint32_t>(data.size())) + le32(sum) +
                        le32(command ^ 0xFFFFFFFFu);
    bytes.append(data);
    std::string_view rest = bytes;
    while (!rest.empty()) {
        ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("host went away");
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

struct ShellResult {
    std::string out;
    std::string err;
    std::uint8_t exit_code = 0;
};

// Only an "echo " prefix is understood: "echo hi" gives "hi\n" on standard output with status 0.
// Anything else reports its first word as not found, so "ls -l" gives "/system/bin/sh: ls:
// inaccessible or not found\n" with status 127. A bare "echo" has no space and also lands here.
ShellResult run_shell(std::string_view command) {
    if (command.starts_with("echo ")) return {std::string(command.substr(5)) + "\n", "", 0};
    std::string_view word = command.substr(0, command.find(' '));
    return {"", "/system/bin/sh: " + std::string(word) + ": inaccessible or not found\n", 127};
}

// A shell v2 packet is one channel byte, the payload length as four little-endian bytes, then the
// payload; an exit packet holding one status byte is 6 bytes long.
std::string shell_packet(std::uint8_t id, std::string_view payload) {
    return std::string(1, static_cast<char>(id)) + le32(static_cast<std::uint32_t>(payload.size())) + std::string(payload);
}

// One open stream: what the host sent that is not yet used, and what waits to go
// out. A write may only follow once the host has acknowledged the one before.
struct Stream {
    // The host's id for this stream, sent back as arg1 of every reply.
    std::uint32_t remote = 0;
    // Only sync streams consume WRTE payloads; a shell stream's input is acknowledged and dropped.
    bool sync = false;
    // Sync bytes not yet parsed into a complete request.
    std::string input;
    std::deque<std::string> output;
    // Starts true so the first chunk may go out without waiting for an OKAY.
    bool acknowledged = true;
    bool close_when_sent = false;
    // A SEND in progress: the file's path and what has arrived of it.
    std::optional<std::string> receiving;
    std::string received;
};

// One host connection, run entirely on its worker thread; streams_ is keyed by the local id this
// side hands out.
class Connection {
public:
    Connection(int fd, const std::string& root, std::function<void(std::string)> record)
        : fd_(fd), root_(root), record_(std::move(record)) {}

    void run() {
        auto hello = read_message(fd_);
        // Anything other than CNXN as the first message ends the connection without a reply.
        if (!hello || hello->command != kConnect) return;
        // The host's arg1 is its maximum payload, bounded to the range 4096..kMaxPayload: 1 MiB
        // becomes 262144 and 1000 becomes 4096. Outgoing chunks use this size.
        max_payload_ = std::clamp<std::uint32_t>(hello->arg1, 4096, kMaxPayload);
        send_message(fd_, kConnect, kVersion, kMaxPayload,
                     "device::ro.product.name=scripted;ro.product.model=Scripted;ro.product.device=scripted;"
                     "features=shell_v2,cmd");
        // Output only moves after a message arrives, so queued chunks advance as the host's OKAYs
        // come in.
        while (auto m = read_message(fd_)) {
            handle(*m);
            flush();
        }
    }

private:
    void handle(const Message& m) {
        if (m.command == kOpen) {
            // The service name runs to the first NUL; without a NUL, the whole payload is taken.
            std::string service = m.data.substr(0, m.data.find('\0'));
            // Recorded before the support check, so refused services also appear in services().
            record_(service);
            // Local ids count up from 1 and are not reused within a connection.
            std::uint32_t local = next_id_++;
            Stream stream;
            stream.remote = m.arg0;
            if (service == "sync:") {
                stream.sync = true;
            } else if (service.starts_with("shell")) {
                open_shell(stream, service);
            } else {
                // Refusal: a CLSE with local id 0, and no stream is kept.
                send_message(fd_, kClose, 0, m.arg0);
                return;
            }
            // A shell's reply is already queued by now, but it only goes out in the flush after
            // handle returns.
            send_message(fd_, kOkay, local, m.arg0);
            streams_.emplace(local, std::move(stream));
        } else if (m.command == kOkay) {
            // A host OKAY acknowledges this side's last WRTE on that stream, which lets flush send
            // the next chunk; unknown ids are ignored.
            if (auto it = streams_.find(m.arg1); it != streams_.end()) it->second.acknowledged = true;
        } else if (m.command == kWrite) {
            auto it = streams_.find(m.arg1);
            if (it == streams_.end()) return;
            // Every WRTE to a known stream is acknowledged, including those sent to shell streams.
            send_message(fd_, kOkay, m.arg1, m.arg0);
            if (it->second.sync) {
                it->second.input += m.data;
                serve_sync(it->second);
            }
        } else if (m.command == kClose) {
            // On a host close, the stream is dropped without a reply; an unknown id changes
            // nothing.
            streams_.erase(m.arg1);
        }
    }

    // Sends what the host may take now, and closes the streams that are done.
    void flush() {
        for (auto it = streams_.begin(); it != streams_.end();) {
            Stream& s = it->second;
            if (s.acknowledged && !s.output.empty()) {
                // At most one chunk goes out per stream per call; acknowledged stays false until
                // the host's OKAY arrives.
                send_message(fd_, kWrite, it->first, s.remote, s.output.front());
                s.output.pop_front();
                s.acknowledged = false;
            }
            // Checked after the send above, so a stream closes only in a later flush, once its
            // last chunk has been acknowledged.
            if (s.acknowledged && s.output.empty() && s.close_when_sent) {
                send_message(fd_, kClose, it->first, s.remote);
                it = streams_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Splits bytes into pieces of max_payload_: 10000 bytes at 4096 give 4096, 4096 and 1808.
    // Empty input queues nothing.
    void queue(Stream& s, std::string_view bytes) {
        while (!bytes.empty()) {
            s.output.emplace_back(bytes.substr(0, max_payload_));
            bytes.remove_prefix(std::min<std::size_t>(bytes.size(), max_payload_));
        }
    }

    // "shell:CMD" or "shell,ARG,...:CMD", where the argument v2 asks for the framing.
    void open_shell(Stream& s, const std::string& service) {
        // Options are everything before the first colon. With no colon, the command is empty,
        // which run_shell reports as an empty word that was not found.
        std::size_t colon = service.find(':');
        std::string_view options = std::string_view(service).substr(0, colon);
        std::string command = colon == std::string::npos ? "" : service.substr(colon + 1);
        // A substring search, so "shell,v2,raw" matches while plain "shell" options never do.
        bool v2 = options.find(",v2") != std::string_view::npos;
        ShellResult result = run_shell(command);
        if (v2) {
            std::string framed;
            // Empty output or error packets are left out, but the exit packet is always sent.
            if (!result.out.empty()) framed += shell_packet(1, result.out);
            if (!result.err.empty()) framed += shell_packet(2, result.err);
            framed += shell_packet(3, std::string(1, static_cast<char>(result.exit_code)));
            queue(s, framed);
        } else {
            // Without v2, standard output and standard error are joined and the exit status is not
            // sent.
            queue(s, result.out + result.err);
        }
        s.close_when_sent = true;
    }

    // The device path's place in the folder; nothing that climbs out of it.
    std::optional<std::string> local_path(std::string_view path) const {
        std::string p(path);
        // Rejects ".." only as a whole path component, at the start, middle or end; "a..b" passes.
        if (p == ".." || p.starts_with("../") || p.find("/../") != std::string::npos || p.ends_with("/..")) {
            return std::nullopt;
        }
        // Relative paths get a leading slash: with root "/tmp/d", "sdcard/x" maps to
        // "/tmp/d/sdcard/x".
        return root_ + (p.starts_with('/') ? p : "/" + p);
    }

    void fail(Stream& s, std::string_view message) {
        queue(s, "FAIL" + le32(static_cast<std::uint32_t>(message.size())) + std::string(message));
    }

    // Parses as many complete requests as input holds, each a four-byte id, a four-byte length and
    // that many argument bytes. An incomplete tail stays in input until the next WRTE.
    void serve_sync(Stream& s) {
        while (s.input.size() >= 8) {
            std::string id = s.input.substr(0, 4);
            std::uint32_t length = load_le32(s.input.data() + 4);
            // During a SEND, DONE's second word is the file time rather than a length, so only its
            // 8 bytes are consumed.
            if (s.receiving && id == "DONE") {
                s.input.erase(0, 8);
                finish_send(s);
                continue;
            }
            if (s.input.size() < 8 + std::size_t{length}) return;
            std::string argument = s.input.substr(8, length);
            s.input.erase(0, 8 + std::size_t{length});
            // While a SEND is open only DATA is accepted; any other id ends the transfer with a
            // FAIL.
            if (s.receiving) {
                if (id == "DATA") {
                    s.received += argument;
                } else {
                    s.receiving.reset();
                    fail(s, "unexpected " + id + " during SEND");
                }
            } else if (id == "STAT") {
                struct stat st {};
                auto path = local_path(argument);
                // A rejected path or a failed lstat is answered with an all-zero STAT rather than
                // a FAIL.
                if (!path || ::lstat(path->c_str(), &st) != 0) st = {};
                queue(s, "STAT" + le32(st.st_mode) + le32(static_cast<std::uint32_t>(st.st_size)) +
                             le32(static_cast<std::uint32_t>(st.st_mtime)));
            } else if (id == "LIST") {
                list(s, argument);
            } else if (id == "RECV") {
                send_file(s, argument);
            } else if (id == "SEND") {
                // The SEND argument is "path,mode". The mode after the last comma is dropped, and
                // with no comma rfind gives npos, so the whole argument becomes the path.
                std::size_t comma = argument.rfind(',');
                s.receiving = argument.substr(0, comma);
                s.received.clear();
            } else if (id == "QUIT") {
                // QUIT closes the stream once pending output has been acknowledged.
                s.close_when_sent = true;
            } else {
                fail(s, "unknown request " + id);
            }
        }
    }

    // Answers LIST with one DENT per readdir entry and a closing DONE. A rejected path or a
    // directory that cannot be opened yields only the DONE, which is an empty listing.
    void list(Stream& s, const std::string& argument) {
        auto path = local_path(argument);
        DIR* dir = path ? ::opendir(path->c_str()) : nullptr;
        std::string reply;
        if (dir != nullptr) {
            while (const dirent* entry = ::readdir(dir)) {
                struct stat st {};
                ::lstat((*path + "/" + entry->d_name).c_str(), &st);
                std::string name = entry->d_name;
                reply += "DENT" + le32(st.st_mode) + le32(static_cast<std::uint32_t>(st.st_size)) +
                         le32(static_cast<std::uint32_t>(st.st_mtime)) + le32(static_cast<std::uint32_t>(name.size())) + name;
            }
            ::closedir(dir);
        }
        // The DONE record carries 16 zero bytes where a DENT has its mode, size, time and name
        // length.
        queue(s, reply + "DONE" + std::string(16, '\0'));
    }

    // Reads the whole file into memory in kSyncData blocks before queueing, so the host receives
    // DATA frames and then DONE. A rejected path reports the text for EACCES; a failed open
    // reports the errno text.
    void send_file(Stream& s, const std::string& argument) {
        auto path = local_path(argument);
        int fd = path ? ::open(path->c_str(), O_RDONLY | O_CLOEXEC) : -1;
        if (fd < 0) {
            fail(s, std::strerror(path ? errno : EACCES));
            return;
        }
        std::string reply;
        std::string block(kSyncData, '\0');
        while (true) {
            ssize_t n = ::read(fd, block.data(), block.size());
            // End of file and a read error both end the loop; the bytes read so far are still
            // sent.
            if (n <= 0) break;
            reply += "DATA" + le32(static_cast<std::uint32_t>(n)) + block.substr(0, static_cast<std::size_t>(n));
        }
        ::close(fd);
        queue(s, reply + "DONE" + le32(0));
    }

    // Called on DONE. It writes what arrived to the mapped path and answers OKAY with a zero
    // length, or FAIL when the path is rejected. receiving is cleared first, so in either case the
    // stream can take new requests.
    void finish_send(Stream& s) {
        auto path = local_path(*s.receiving);
        s.receiving.reset();
        if (!path) {
            fail(s, "permission denied");
            return;
        }
        write_file(*path, s.received);
        queue(s, "OKAY" + le32(0));
    }

    int fd_;
    // Refers to the owning ScriptedDevice's root_, which has to outlive this connection.
    const std::string& root_;
    std::function<void(std::string)> record_;
    // Holds this value until the handshake sets it from the host's CNXN.
    std::uint32_t max_payload_ = 4096;
    std::uint32_t next_id_ = 1;
    std::map<std::uint32_t, Stream> streams_;
};

}  // namespace

// The zeroed address means port 0 on loopback, so the system picks a free port and getsockname
// reads it back. The accept thread starts last, after port_ is set.
ScriptedDevice::ScriptedDevice(std::string root) : root_(std::move(root)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 4) != 0) {
        throw std::runtime_error("scripted device cannot listen");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

// Setting stopping_ and shutting down every connection under lock_ stops accept_loop from adding
// more, and wakes workers blocked in recv. Shutting down the listener then makes accept4 fail, so
// the acceptor returns.
ScriptedDevice::~ScriptedDevice() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    }
    ::shutdown(listener_, SHUT_RDWR);
    // The acceptor is joined before the workers, so workers_ no longer grows while it is iterated.
    acceptor_.join();
    for (auto& worker : workers_) worker.join();
    // Sockets are closed only after every worker has finished with them.
    for (int fd : connections_) ::close(fd);
    ::close(listener_);
}

// Returns a copy taken under lock_, since workers append concurrently.
std::vector<std::string> ScriptedDevice::services() const {
    std::lock_guard guard(lock_);
    return services_;
}

void ScriptedDevice::accept_loop() {
    while (true) {
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // Any accept error except EINTR ends the loop; shutting down the listener in the
        // destructor causes one.
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;
        }
        std::lock_guard guard(lock_);
        // Checked under the same lock the destructor takes, so a socket accepted after shutdown
        // began is closed here rather than left without a joined worker.
        if (stopping_) {
            ::close(fd);
            return;
        }
        connections_.push_back(fd);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void ScriptedDevice::serve(int fd) {
    // The callback may run on several workers at once, so it appends under lock_.
    Connection connection(fd, root_, [this](std::string service) {
        std::lock_guard guard(lock_);
        services_.push_back(std::move(service));
    });
    // Exceptions from send_message, thrown when the host disconnects, end this connection quietly.
    try {
        connection.run();
    } catch (const std::exception&) {
        // The host went away; the stream ends with it.
    }
    ::shutdown(fd, SHUT_RDWR);
}

}  // namespace quorvane::testing
