// The device's sync service: LIST, STAT, RECV and SEND frames.
#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "internal.hpp"
#include "tarnbridge/server_device.hpp"
#include "tarnbridge/utf8.hpp"

namespace tarnbridge {
namespace {

// Used to check that a length fits in the u32 field of a sync frame.
constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Little-endian: 0x01020304 is written as 04 03 02 01.
void put_u32_le(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

using detail::load_u32_le;

// A u32 length and that many bytes, as failure frames carry their message.
std::vector<std::uint8_t> read_failure_message(AdbServerLink& link) {
    // The length is checked against kMaxPeerLength before the buffer is allocated.
    std::uint32_t length = link.read_u32_le();
    detail::check_peer_length(length, "failure message");
    std::vector<std::uint8_t> message(length);
    link.read_exact(message);
    return message;
}

// Each sync reply begins with a four-byte ASCII id; bytes that are not valid UTF-8 throw.
std::string read_id(AdbServerLink& link) {
    std::uint8_t id[4];
    link.read_exact(id);
    return detail::strict_utf8(id, AdbErrorKind::Utf8);
}

// Moves blocks through a write buffer of one sync chunk: a full block goes out on
// its own, smaller ones are gathered, and what no longer fits is sent first.
template <class Emit>
class BlockGatherer {
public:
    explicit BlockGatherer(Emit emit) : emit_(std::move(emit)), buffer_(std::make_unique<std::uint8_t[]>(kSyncChunk)) {}

    // With used_ at chunk size minus 10 and a block of 20 bytes, the buffer is flushed first and
    // the block is then copied in. A block of a full chunk goes straight to emit_, after any
    // gathered bytes so that order is kept.
    void add(std::span<const std::uint8_t> block) {
        if (block.size() > kSyncChunk - used_) flush();
        if (block.size() >= kSyncChunk) {
            emit_(block);
        } else {
            std::copy(block.begin(), block.end(), buffer_.get() + used_);
            used_ += block.size();
        }
    }

    // Callers must call this at the end, or the bytes still gathered are never emitted.
    void flush() {
        if (used_ == 0) return;
        emit_(std::span<const std::uint8_t>(buffer_.get(), used_));
        used_ = 0;
    }

private:
    Emit emit_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    // Bytes gathered in buffer_ but not yet emitted.
    std::size_t used_ = 0;
};

// The byte source over a RECV answer.
class AdbRecvReader {
public:
    explicit AdbRecvReader(AdbServerLink& link) : link_(link) {}

    // 0 at the end of the file.
    std::size_t read(std::span<std::uint8_t> buffer) {
        // The rest of the current DATA frame must be read before the next frame id.
        if (remaining_ != 0) {
            std::size_t n = std::min<std::size_t>(buffer.size(), remaining_);
            link_.read_exact(buffer.first(n));
            remaining_ -= static_cast<std::uint32_t>(n);
            return n;
        }
        while (true) {
            std::uint8_t id[4];
            link_.read_exact(id);
            std::string_view name(reinterpret_cast<const char*>(id), 4);
            if (name == "DATA") {
                std::uint32_t length = link_.read_u32_le();
                // An empty frame carries nothing and must not read as the end.
                if (length == 0) continue;
                // May return fewer bytes than the frame holds. For a 100-byte frame that yields
                // 60, remaining_ is 40, and the next call reads those 40 through the branch above.
                std::size_t n = link_.read_some(buffer.first(std::min<std::size_t>(buffer.size(), length)));
                if (n == 0) throw AdbClientError::unexpected_eof();
                remaining_ = length - static_cast<std::uint32_t>(n);
                return n;
            }
            // 0 ends the read loop in pull.
            if (name == "DONE") return 0;
            if (name == "FAIL") {
                // Unlike other failure paths, the message is decoded lossily, so invalid UTF-8
                // cannot hide it.
                throw AdbClientError::io(IoKind::Other, "ADB request failed: " + lossy_utf8(read_failure_message(link_)));
            }
            // The four id bytes are shown as numbers.
            throw AdbClientError::io(IoKind::Other,
                                     fmt::format("Unknown response from device [\n    {},\n    {},\n    {},\n    {},\n]",
                                                 id[0], id[1], id[2], id[3]));
        }
    }

private:
    AdbServerLink& link_;
    // Bytes of the current DATA frame that are still unread.
    std::uint32_t remaining_ = 0;
};

}  // namespace

// Switches the connection into sync mode, then sends the four-byte id, the argument's length as a
// little-endian u32, and the argument. For LIST "/sdcard" the frame is "LIST", 07 00 00 00,
// "/sdcard".
void AdbDeviceSession::begin_sync(std::string_view id, std::string_view argument) {
    // Checked before connecting, so a length too large for the u32 field sends nothing.
    if (argument.size() > kU32Max) throw AdbClientError::of(AdbErrorKind::IntegerConversion);
    select_transport();
    link_.send_request(AdbLocalCommand{local::Sync{}});
    link_.write_all(as_bytes(id));
    std::vector<std::uint8_t> request;
    request.reserve(4 + argument.size());
    put_u32_le(request, static_cast<std::uint32_t>(argument.size()));
    request.insert(request.end(), argument.begin(), argument.end());
    link_.write_all(request);
}

// Reads DENT frames until DONE. An unknown id is only logged, and the next four bytes are then
// read as the next id.
std::vector<AdbListEntry> AdbDeviceSession::list(std::string_view path) {
    begin_sync("LIST", path);
    std::vector<AdbListEntry> entries;
    while (true) {
        std::string id = read_id(link_);
        if (id == "DONE") return entries;
        if (id != "DENT") {
            detail::target_logger("tarnbridge::server_device::commands::list")->error("Got an unknown response {}", id);
            continue;
        }
        // Four little-endian words; the fourth is the name's length, which is checked before the
        // name is allocated.
        std::uint8_t fields[16];
        link_.read_exact(fields);
        std::uint32_t mode = load_u32_le(fields), length = load_u32_le(fields + 12);
        detail::check_peer_length(length, "entry name");
        std::vector<std::uint8_t> name(length);
        link_.read_exact(name);
        // The entry takes bits 13 to 15 of mode, the permission bits mode & 0777, and the words at
        // offsets 8 and 4, in that order.
        entries.push_back(AdbListEntry{(mode >> 13) & 7, detail::strict_utf8(name, AdbErrorKind::FromUtf8),
                                       load_u32_le(fields + 8), mode & 0777, load_u32_le(fields + 4)});
    }
}

AdbStatReply AdbDeviceSession::stat(std::string_view path) {
    begin_sync("STAT", path);
    std::string id = read_id(link_);
    // Any id other than STAT throws, and its text is carried in the error.
    if (id != "STAT") throw AdbClientError::of(AdbErrorKind::UnknownResponseType, {id});
    std::uint8_t fields[12];
    link_.read_exact(fields);
    // The three little-endian words are passed in the order they arrive.
    return AdbStatReply{load_u32_le(fields), load_u32_le(fields + 4), load_u32_le(fields + 8)};
}

// The gatherer turns the reader's short reads into writes of up to one sync chunk on the sink.
void AdbDeviceSession::pull(std::string_view path, ByteSink& sink) {
    begin_sync("RECV", path);
    AdbRecvReader reader(link_);
    BlockGatherer gather([&sink](std::span<const std::uint8_t> block) { sink.write_all(block); });
    auto buffer = std::make_unique<std::uint8_t[]>(kSyncChunk);
    try {
        while (std::size_t n = reader.read({buffer.get(), kSyncChunk})) gather.add({buffer.get(), n});
    } catch (const AdbClientError&) {
        // What arrived before the failure still reaches the sink.
        try {
            // A failed flush is ignored so that the first error is the one rethrown.
            gather.flush();
        } catch (const AdbClientError&) {
        }
        throw;
    }
    gather.flush();
}

// The SEND argument is the path plus ",0777", and the file's bytes follow as DATA frames.
void AdbDeviceSession::push(ByteSource& source, std::string_view path) {
    detail::target_logger("tarnbridge::server_device::commands::send")->info("Sending data to {}", path);
    // The suffix ",0777" adds 5 bytes to the argument's length.
    if (path.size() + 5 > kU32Max) throw AdbClientError::of(AdbErrorKind::IntegerConversion);
    begin_sync("SEND", std::string(path) + ",0777");

    std::vector<std::uint8_t> frame;
    // Each emitted block is sent as "DATA", its length as a u32 and the bytes; one frame vector is
    // reused for every block.
    BlockGatherer gather([this, &frame](std::span<const std::uint8_t> block) {
        frame.assign({'D', 'A', 'T', 'A'});
        put_u32_le(frame, static_cast<std::uint32_t>(block.size()));
        frame.insert(frame.end(), block.begin(), block.end());
        link_.write_all(frame);
    });
    auto buffer = std::make_unique<std::uint8_t[]>(kSyncChunk);
    while (std::size_t n = source.read({buffer.get(), kSyncChunk})) gather.add({buffer.get(), n});
    // The gathered tail must go out before DONE, or it would be lost.
    gather.flush();

    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0) throw AdbClientError::of(AdbErrorKind::RequestFailed, {"SystemTime before UNIX EPOCH!"});
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    std::vector<std::uint8_t> done{'D', 'O', 'N', 'E'};
    // DONE carries the current time in seconds since the epoch, cut to 32 bits by the cast.
    put_u32_le(done, static_cast<std::uint32_t>(seconds));
    link_.write_all(done);

    // OKAY ends the push. FAIL is followed by a u32-length message that becomes the RequestFailed
    // text.
    if (!parse_status_word(read_id(link_))) return;
    throw AdbClientError::of(AdbErrorKind::RequestFailed,
                             {detail::strict_utf8(read_failure_message(link_), AdbErrorKind::FromUtf8)});
}

}  // namespace tarnbridge
