/*
 * Decodes the little-endian file header and chunk header of an Android sparse image from raw bytes
 * into their structs, and tests a decoded file header for the sparse format. The readers only
 * decode, and the test alone decides.
 */
#include "workers/sparse/utils.hpp"

namespace quorvane::workers::sparse {

// Low byte first: the bytes 0x34, 0x12 give 0x1234. Each byte is promoted to int before the shift,
// so p[1] << 8 cannot lose bits.
std::uint16_t read_le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::uint32_t read_le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

SparseHeader read_sparse_header(std::span<const std::uint8_t, kFileHeaderSize> b) {
    const std::uint8_t* p = b.data();
    // Field offsets: magic 0, major 4, minor 6, file header size 8, chunk header size 10, block
    // size 12, total blocks 16, total chunks 20, checksum 24; the last field ends at 28.
    return SparseHeader{read_le32(p),      read_le16(p + 4),  read_le16(p + 6),  read_le16(p + 8), read_le16(p + 10),
                        read_le32(p + 12), read_le32(p + 16), read_le32(p + 20), read_le32(p + 24)};
}

ChunkHeader read_chunk_header(std::span<const std::uint8_t, kChunkHeaderSize> b) {
    const std::uint8_t* p = b.data();
    // Type at offset 0, blocks at 4, total size at 8; bytes 2 and 3 are skipped.
    return ChunkHeader{read_le16(p), read_le32(p + 4), read_le32(p + 8)};
}

bool is_sparse_header(const SparseHeader& h) {
    return h.magic == kSparseMagic && h.major_version == 1 && h.file_header_size == kFileHeaderSize &&
           h.chunk_header_size == kChunkHeaderSize;
}

}  // namespace quorvane::workers::sparse
