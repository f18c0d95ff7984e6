/*
 * Runs commands against one device through an AdbServerLink: each command first calls
 * select_transport, which opens a fresh server connection and binds it to the chosen serial or to
 * any device, then sends its own request on that connection. shell_command asks for the host
 * features on one connection, then opens another for the shell request itself. When the device
 * offers shell v2, output arrives as framed packets that read_shell_v2 parses through a
 * BufferedStream, which batches small header reads; otherwise read_raw copies the bare stream
 * until it ends. Transport errors surface as AdbClientError.
 */
#include <algorithm>
#include <array>
#include <memory>

#include <fmt/format.h>

#include "internal.hpp"
#include "tarnbridge/server_device.hpp"

namespace tarnbridge {
namespace {

// Reads through an 8 KiB buffer; a request of at least the buffer's size made while
// the buffer is empty goes straight to the socket.
class BufferedStream {
public:
    // Holds only a reference, so the link must outlive the stream; the buffer starts empty (pos_
    // == len_ == 0).
    explicit BufferedStream(AdbServerLink& link) : link_(link) {}

    std::size_t read(std::span<std::uint8_t> out) {
        if (pos_ == len_) {
            // Skips the copy for large requests; data already buffered is never bypassed, since
            // this path is taken only when the buffer is empty.
            if (out.size() >= buffer_.size()) return link_.read_some(out);
            len_ = link_.read_some(buffer_);
            pos_ = 0;
        }
        // Returns at most what is buffered, so a call can yield fewer bytes than asked even though
        // more are on the socket; callers loop or accept short reads.
        std::size_t n = std::min(out.size(), len_ - pos_);
        std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(pos_), n, out.begin());
        pos_ += n;
        return n;
    }

    // False when the stream ends (or the pipe breaks) before `out` is full.
    bool read_exact(std::span<std::uint8_t> out) {
        try {
            while (!out.empty()) {
                std::size_t n = read(out);
                if (n == 0) return false;
                out = out.subspan(n);
            }
            return true;
        } catch (const AdbClientError& e) {
            // AdbClientError::os maps EPIPE to BrokenPipe, and here it counts as the stream
            // ending, like a zero-byte read.
            if (e.io_kind() == IoKind::BrokenPipe) return false;
            throw;
        }
    }

private:
    AdbServerLink& link_;
    std::array<std::uint8_t, 8192> buffer_{};
    // Next unread byte in buffer_; equals len_ when everything has been handed out.
    std::size_t pos_ = 0;
    // Bytes the last socket read put in buffer_, which may be 0 at end of stream.
    std::size_t len_ = 0;
};

// Each packet is a 1-byte channel, a 4-byte little-endian length and the payload. For example,
// bytes 03 01 00 00 00 00 record exit status 0 and parsing goes on until the stream ends. The
// result is the last status seen, or nullopt if none arrived before the end.
std::optional<std::uint8_t> read_shell_v2(AdbServerLink& link, ByteSink* out, ByteSink* err) {
    BufferedStream stream(link);
    // Payloads longer than kSyncChunk are read in several pieces through this one buffer.
    auto payload = std::make_unique<std::uint8_t[]>(kSyncChunk);
    std::optional<std::uint8_t> exit_code;
    while (true) {
        std::uint8_t header[5];
        if (!stream.read_exact(header)) return exit_code;
        std::uint32_t length = detail::load_u32_le(header + 1);
        ByteSink* sink = nullptr;
        switch (header[0]) {
            case 1: sink = out; break;
            // Without a separate error sink, channel 2 is merged into the output sink.
            case 2: sink = err != nullptr ? err : out; break;
            case 3:
                // An empty exit packet carries no status and is skipped.
                if (length == 0) continue;
                if (length != 1) {
                    throw AdbClientError::of(
                        AdbErrorKind::ShellV2Parse,
                        {fmt::format("Spurious exit status packet with size of {} (should be 1)", length)});
                }
                {
                    std::uint8_t status = 0;
                    if (!stream.read_exact({&status, 1})) return exit_code;
                    exit_code = status;
                }
                continue;
            default: throw AdbClientError::io(IoKind::InvalidData, "Invalid channel");
        }
        // The payload is drained even when the chosen sink is null, so the next header is read at
        // the right offset.
        while (length > 0) {
            std::size_t n = stream.read({payload.get(), std::min<std::size_t>(length, kSyncChunk)});
            // A stream ending mid-payload is not an error; the status seen so far is returned.
            if (n == 0) return exit_code;
            if (sink != nullptr) sink->write_all({payload.get(), n});
            length -= static_cast<std::uint32_t>(n);
        }
    }
}

// Copies the rest of the stream into the sink (discarded without one).
void read_raw(AdbServerLink& link, ByteSink* out) {
    auto buffer = std::make_unique<std::uint8_t[]>(kSyncChunk);
    while (true) {
        std::size_t n = 0;
        try {
            n = link.read_some({buffer.get(), kSyncChunk});
        } catch (const AdbClientError& e) {
            if (e.io_kind() == IoKind::BrokenPipe || e.io_kind() == IoKind::UnexpectedEof) return;
            throw;
        }
        if (n == 0) return;
        if (out != nullptr) out->write_all({buffer.get(), n});
    }
}

}  // namespace

// A destructor must not throw, so a failed shutdown is ignored; the descriptor itself is released
// by the link.
AdbDeviceSession::~AdbDeviceSession() {
    try {
        link_.disconnect();
    } catch (const AdbClientError&) {
    }
}

// connect replaces any earlier socket, so each command starts on a new connection. send_request
// throws RequestFailed when the server answers FAIL, for example for an unknown serial.
void AdbDeviceSession::select_transport() {
    link_.connect();
    AdbHostCommand select = identifier_ ? AdbHostCommand{host::Transport{*identifier_}} : AdbHostCommand{host::TransportAny{}};
    link_.send_request(select);
}

std::vector<AdbHostFeature> AdbDeviceSession::host_features() {
    select_transport();
    // The features reply is a hex length followed by a comma-separated list.
    return parse_host_features(link_.proxy_request(AdbHostCommand{host::Features{}}, true));
}

std::optional<std::uint8_t> AdbDeviceSession::shell_command(std::string_view command, ByteSink* out, ByteSink* err,
                                                            IoTimeout limit) {
    bool v2 = false;
    try {
        // This runs on its own connection, and its failure only leaves v2 false.
        auto features = host_features();
        v2 = std::find(features.begin(), features.end(), AdbHostFeature::ShellV2) != features.end();
    } catch (const AdbClientError&) {
        // A device that cannot say what it offers gets the plain stream.
    }
    local::Shell request{std::string(command), {}};
    if (v2) {
        request.args.emplace_back("v2");
        // With TERM=xterm and command "ls", the request text becomes "shell,v2,TERM=xterm,raw:ls";
        // without v2 it is "shell:ls".
        if (auto term = terminal_type()) request.args.push_back("TERM=" + *term);
    }
    select_transport();
    link_.send_request(AdbLocalCommand{std::move(request)});
    // A command may rightly stay silent for long: only the request itself, and the
    // whole output when the caller says so, are bounded.
    link_.lift_io_timeout();
    // limit_stream sets an overall deadline that every later read on this link must meet.
    if (limit) link_.limit_stream(*limit);
    if (v2) return read_shell_v2(link_, out, err);
    read_raw(link_, out);
    // A raw stream has no exit-status packet, so no status can be reported.
    return std::nullopt;
}

void AdbDeviceSession::reboot_device(AdbRebootKind kind) {
    select_transport();
    // Only the OKAY or FAIL status is read; no reply body is expected.
    link_.proxy_request(AdbLocalCommand{local::Reboot{kind}}, false);
}

}  // namespace tarnbridge
