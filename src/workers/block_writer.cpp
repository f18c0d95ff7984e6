/*
 * Sends one buffer to the device as repeated FES transfers, each piece at most kFesPiece bytes and
 * led by a 12-byte little-endian header of address, piece length and data-type tag. FesDownWriter
 * keeps the running address and byte count across calls to send, so a buffer handed over in
 * several parts goes out as the same sequence of pieces. fes_down_chunked is the one-part form.
 * After every piece a download-progress event reports the bytes before this write plus those sent
 * so far.
 */
#include "workers/block_writer.hpp"

#include <algorithm>
#include <array>

namespace quorvane::workers {

FesDownWriter::FesDownWriter(flashwire::DeviceConnection& connection, std::uint64_t length,
                             std::uint32_t start_address, std::uint8_t tag_index, std::uint32_t command,
                             const ProgressContext& progress)
    : connection_(connection),
      length_(length),
      address_(start_address),
      tag_index_(tag_index),
      tag_(flashwire::fes_data_type_tag(tag_index)),
      command_(command),
      progress_(progress) {}

flashwire::Result<void> FesDownWriter::send(std::span<const std::uint8_t> part) {
    // Only the down command sends. Any other command runs as a receive with the same header.
    const int direction = command_ == kFesDownCommand ? FW_FES_DIR_SEND : FW_FES_DIR_RECV;
    while (!part.empty()) {
        const auto piece = static_cast<std::uint32_t>(std::min<std::size_t>(part.size(), kFesPiece));
        // The finish flag marks the piece that reaches length_, counted over all parts, not the
        // end of this part. For example, 100 KiB in one part gives pieces of 64 and 36 KiB, and
        // only the second is flagged.
        const bool last = sent_ + piece >= length_;
        const std::uint32_t words[3] = {address_, piece, last ? tag_ | FW_FES_FINISH_FLAG : tag_};
        std::array<std::uint8_t, 12> header{};
        for (int w = 0; w < 3; ++w) {
            for (int b = 0; b < 4; ++b) header[w * 4 + b] = static_cast<std::uint8_t>(words[w] >> (8 * b));
        }
        // The library only reads the data of a send.
        auto* data = const_cast<std::uint8_t*>(part.data());
        if (auto r = connection_.fes_transfer(direction, static_cast<std::uint16_t>(command_), header, data, piece); !r) {
            return r;
        }
        sent_ += piece;
        part = part.subspan(piece);
        emit_downloading_progress(progress_, progress_.bytes_before + sent_);
        // For tags whose low three bits are zero, such as the flash tag 8, the address counts
        // 512-byte sectors, so a 64 KiB piece advances it by 128. Other tags advance it by bytes.
        address_ += (tag_index_ & 7) != 0 ? piece : piece / 512;
    }
    return {};
}

flashwire::Result<std::uint64_t> fes_down_chunked(flashwire::DeviceConnection& connection,
                                                  std::span<const std::uint8_t> data, std::uint32_t start_address,
                                                  std::uint8_t tag_index, std::uint32_t command,
                                                  const ProgressContext& progress) {
    FesDownWriter writer(connection, data.size(), start_address, tag_index, command, progress);
    if (auto r = writer.send(data); !r) return r.error();
    return writer.sent();
}

}  // namespace quorvane::workers
