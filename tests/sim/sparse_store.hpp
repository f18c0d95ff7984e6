// Sparse byte store for simulated memory and storage: blocks of 64 KiB, each either
// a run of one byte value (no allocation) or real data. Unwritten bytes read as zero,
// so a device with many GiB of storage costs only what tests actually write.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace quorvane::sim {

class SparseStore {
public:
    static constexpr std::uint64_t kBlock = 0x10000;

    void write(std::uint64_t offset, std::span<const std::uint8_t> data);
    void read(std::uint64_t offset, std::span<std::uint8_t> out) const;
    std::vector<std::uint8_t> read(std::uint64_t offset, std::size_t length) const {
        std::vector<std::uint8_t> out(length);
        read(offset, out);
        return out;
    }
    // Add-sum-ready visit of [offset, offset + length): calls fn(span) for consecutive
    // pieces, unwritten pieces as zero bytes.
    template <typename Fn>
    void visit(std::uint64_t offset, std::uint64_t length, Fn&& fn) const {
        std::vector<std::uint8_t> piece;
        while (length > 0) {
            std::uint64_t in_block = kBlock - offset % kBlock;
            std::size_t n = static_cast<std::size_t>(in_block < length ? in_block : length);
            piece.resize(n);
            read(offset, piece);
            fn(std::span<const std::uint8_t>(piece));
            offset += n;
            length -= n;
        }
    }
    // The device's checksum of [offset, offset + length): the add-sum of little-endian
    // words counted from offset, a tail of 1..3 bytes as a little-endian value.
    // Uniform blocks are summed without reading them byte by byte.
    std::uint32_t add_sum(std::uint64_t offset, std::uint64_t length) const;
    // Writes the store into a file of `size` bytes; unwritten blocks stay holes.
    bool dump(const std::string& path, std::uint64_t size) const;
    void clear() { blocks_.clear(); }

private:
    struct Block {
        std::uint8_t fill = 0;
        std::vector<std::uint8_t> data;  // empty: every byte is `fill`
    };
    std::map<std::uint64_t, Block> blocks_;
};

}  // namespace quorvane::sim
