// The FES down loop of every partition write: pieces of at most 64 KiB, each
// addressed by its own header, with a "download-progress" event after each.
#pragma once

#include <cstdint>
#include <span>

#include <flashwire/flashwire.hpp>

#include "workers/events.hpp"

namespace quorvane::workers {

inline constexpr std::uint8_t kFlashTagIndex = 8;  // tag 0x8000: sector addresses
inline constexpr std::uint32_t kFesDownCommand = FW_FES_DOWN;
inline constexpr std::uint32_t kFesPiece = FW_FES_CHUNK;

// Writes one buffer of `length` bytes that may arrive in parts, so a caller can read
// the next part while this one goes out. Every part but the last must be a multiple
// of 64 KiB: the device then sees the same transfers as for the buffer in one piece.
class FesDownWriter {
public:
    FesDownWriter(flashwire::DeviceConnection& connection, std::uint64_t length, std::uint32_t start_address,
                  std::uint8_t tag_index, std::uint32_t command, const ProgressContext& progress);

    // Sends the next part. A failing transfer ends the write at that piece; what was
    // sent before stays written and nothing more is reported.
    flashwire::Result<void> send(std::span<const std::uint8_t> part);

    std::uint64_t sent() const { return sent_; }

private:
    flashwire::DeviceConnection& connection_;
    std::uint64_t length_;
    std::uint32_t address_;
    std::uint8_t tag_index_;
    std::uint32_t tag_;
    std::uint32_t command_;
    ProgressContext progress_;
    std::uint64_t sent_ = 0;
};

// Writes `data` from `start_address`; answers the bytes sent (the whole length).
flashwire::Result<std::uint64_t> fes_down_chunked(flashwire::DeviceConnection& connection,
                                                  std::span<const std::uint8_t> data, std::uint32_t start_address,
                                                  std::uint8_t tag_index, std::uint32_t command,
                                                  const ProgressContext& progress);

}  // namespace quorvane::workers
