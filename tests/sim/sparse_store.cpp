/*
 * Implements SparseStore's block map: write splits its input at 64 KiB block edges and keeps a
 * block as a single fill byte until bytes that differ from that fill land in it. read fills each
 * piece from the map, with zeros for absent blocks. add_sum and dump both read through read, so
 * they see exactly what read returns. Blocks are keyed by offset / kBlock, and the ordered map
 * lets dump walk them in rising offset order.
 */
#include "sparse_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace quorvane::sim {

namespace {
// Compares every byte with the first one; for an empty span all_of returns true without touching
// data[0].
bool uniform(std::span<const std::uint8_t> data) {
    return std::all_of(data.begin(), data.end(), [&](std::uint8_t b) { return b == data[0]; });
}
}  // namespace

void SparseStore::write(std::uint64_t offset, std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        // Each pass handles the part of `data` inside one block: for example, offset 0x1FFF0 with
        // 0x30 bytes gives index 1, at 0xFFF0, n 0x10, then index 2, at 0, n 0x20.
        std::uint64_t index = offset / kBlock;
        std::size_t at = static_cast<std::size_t>(offset % kBlock);
        std::size_t n = std::min<std::size_t>(data.size(), kBlock - at);
        auto piece = data.first(n);
        auto found = blocks_.find(index);
        // A whole block of one value is stored as that fill alone, and any earlier buffer for the
        // block is dropped.
        if (n == kBlock && uniform(piece)) {
            blocks_[index] = Block{piece[0], {}};
        } else {
            // A new block starts as fill 0, the same value read reports for an absent block, so
            // creating it changes nothing visible.
            if (found == blocks_.end()) found = blocks_.emplace(index, Block{}).first;
            Block& block = found->second;
            if (block.data.empty()) {
                // A partial write equal to the current fill leaves the block unexpanded; a block
                // created just above stays in the map as fill 0.
                if (uniform(piece) && piece[0] == block.fill) {
                    offset += n;
                    data = data.subspan(n);
                    continue;
                }
                // The buffer is filled with the old fill value first, so the bytes outside this
                // piece keep their previous contents.
                block.data.assign(kBlock, block.fill);
            }
            std::memcpy(block.data.data() + at, piece.data(), n);
        }
        offset += n;
        data = data.subspan(n);
    }
}

void SparseStore::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
    while (!out.empty()) {
        std::uint64_t index = offset / kBlock;
        std::size_t at = static_cast<std::size_t>(offset % kBlock);
        std::size_t n = std::min<std::size_t>(out.size(), kBlock - at);
        auto found = blocks_.find(index);
        if (found == blocks_.end()) {
            std::memset(out.data(), 0, n);
        } else if (found->second.data.empty()) {
            std::memset(out.data(), found->second.fill, n);
        } else {
            std::memcpy(out.data(), found->second.data.data() + at, n);
        }
        offset += n;
        out = out.subspan(n);
    }
}

// The sum wraps modulo 2^32. A uniform piece that starts on a word boundary (counted from
// `offset`) and spans whole words adds n/4 copies of its fill byte repeated four times. For
// example, fill 0x02 over 8 bytes adds 2 * 0x02020202 = 0x04040404.
std::uint32_t SparseStore::add_sum(std::uint64_t offset, std::uint64_t length) const {
    std::uint32_t sum = 0;
    std::uint64_t done = 0;
    std::vector<std::uint8_t> piece;
    while (done < length) {
        std::uint64_t at = offset + done;
        std::uint64_t in_block = kBlock - at % kBlock;
        std::uint64_t n = std::min<std::uint64_t>(in_block, length - done);
        auto found = blocks_.find(at / kBlock);
        bool uniform_piece = found == blocks_.end() || found->second.data.empty();
        // The check is `done % 4`, not `at % 4`, because word boundaries are counted from `offset`
        // and not from address 0.
        if (uniform_piece && done % 4 == 0 && n % 4 == 0) {
            std::uint8_t b = found == blocks_.end() ? 0 : found->second.fill;
            sum += static_cast<std::uint32_t>(n / 4) * (b * 0x01010101u);
        } else {
            // Word positions count from `offset`; a piece that starts mid-word shifts
            // its bytes into place.
            piece.resize(static_cast<std::size_t>(n));
            read(at, piece);
            for (std::size_t i = 0; i < piece.size(); ++i) {
                // The byte at position done+i goes into byte lane (done+i) % 4, so a 1..3 byte
                // tail becomes a little-endian value: 01 02 03 adds 0x030201.
                sum += std::uint32_t(piece[i]) << (8 * ((done + i) % 4));
            }
        }
        done += n;
    }
    return sum;
}

// ftruncate gives the file its full length first, so blocks that are skipped stay holes. Blocks
// come in rising order, so the first one at or past `size` ends the loop. The last block is cut
// off at `size`. A short pwrite is continued from where it stopped, and any write of zero or less
// makes the result false. The result is true only if close also succeeds.
bool SparseStore::dump(const std::string& path, std::uint64_t size) const {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    std::vector<std::uint8_t> buffer(kBlock);
    for (const auto& [index, block] : blocks_) {
        if (!ok) break;
        std::uint64_t start = index * kBlock;
        if (start >= size) break;
        if (block.data.empty() && block.fill == 0) continue;
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, size - start));
        read(start, std::span<std::uint8_t>(buffer.data(), n));
        std::size_t done = 0;
        while (ok && done < n) {
            ssize_t w = ::pwrite(fd, buffer.data() + done, n - done, static_cast<off_t>(start + done));
            if (w <= 0) ok = false;
            else done += static_cast<std::size_t>(w);
        }
    }
    return ::close(fd) == 0 && ok;
}

}  // namespace quorvane::sim
