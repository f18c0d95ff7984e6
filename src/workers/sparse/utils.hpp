// The file header of an Android sparse image and the test that tells such an image
// from raw data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace quorvane::workers::sparse {

inline constexpr std::uint32_t kSparseMagic = 0xED26FF3A;
inline constexpr std::size_t kFileHeaderSize = 28;
inline constexpr std::size_t kChunkHeaderSize = 12;

inline constexpr std::uint16_t kChunkRaw = 0xCAC1;
inline constexpr std::uint16_t kChunkFill = 0xCAC2;
inline constexpr std::uint16_t kChunkDontCare = 0xCAC3;

struct SparseHeader {
    std::uint32_t magic = 0;
    std::uint16_t major_version = 0;
    std::uint16_t minor_version = 0;
    std::uint16_t file_header_size = 0;
    std::uint16_t chunk_header_size = 0;
    std::uint32_t block_size = 0;
    std::uint32_t total_blocks = 0;
    std::uint32_t total_chunks = 0;
    std::uint32_t image_checksum = 0;
};

struct ChunkHeader {
    std::uint16_t type = 0;
    std::uint32_t chunk_blocks = 0;
    std::uint32_t total_size = 0;  // header included
};

std::uint16_t read_le16(const std::uint8_t* p);
std::uint32_t read_le32(const std::uint8_t* p);

// Reads the 28 header bytes as they are; nothing is tested.
SparseHeader read_sparse_header(std::span<const std::uint8_t, kFileHeaderSize> bytes);
ChunkHeader read_chunk_header(std::span<const std::uint8_t, kChunkHeaderSize> bytes);

// The image is sparse exactly when magic, major version and both header sizes
// match; minor version, block size, totals and checksum are not tested.
bool is_sparse_header(const SparseHeader& header);

}  // namespace quorvane::workers::sparse
