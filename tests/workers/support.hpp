// Test helpers of the download tests: an application handle that records events and
// a builder of sparse images.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/invocation.hpp"
#include "bridge/json.hpp"

namespace quorvane::workers::testing {

using Bytes = std::vector<std::uint8_t>;

struct Event {
    std::string name;
    bridge::OrderedJson payload;
};

// Collects every emitted event under a mutex, so workers on other threads can emit while a test
// reads the events.
class RecordingApp : public bridge::AppHandle {
public:
    void emit(std::string_view event, const bridge::OrderedJson& payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(event), payload});
    }
    // Returns a copy taken under the lock, so callers such as logs() and progress() iterate
    // without holding the mutex.
    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // "level: message" for every download-log event, in order.
    std::vector<std::string> logs() const {
        std::vector<std::string> out;
        for (const auto& e : events()) {
            if (e.name == "download-log") {
                out.push_back(e.payload["level"].get<std::string>() + ": " + e.payload["message"].get<std::string>());
            }
        }
        return out;
    }
    // Payloads of download-progress events only, in the order they were emitted.
    std::vector<bridge::OrderedJson> progress() const {
        std::vector<bridge::OrderedJson> out;
        for (const auto& e : events()) {
            if (e.name == "download-progress") out.push_back(e.payload);
        }
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

// Little-endian: 0x1234 is appended as 0x34 then 0x12.
inline void put_le16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put_le32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Deterministic xorshift bytes: the same n and seed always give the same buffer, and each byte is
// the low byte of the state. Seed 0 starts from state 1, not from zero, which xorshift would keep
// at zero forever.
inline Bytes pattern_bytes(std::size_t n, std::uint32_t seed) {
    Bytes b(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& v : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = static_cast<std::uint8_t>(x);
    }
    return b;
}

// Builds a sparse image chunk by chunk and knows what it expands to.
class SparseImage {
public:
    explicit SparseImage(std::uint32_t block_size = 4096) : block_size_(block_size) {}

    // The block count is size divided by block size, rounded down. For example, 8192 bytes at 4096
    // gives 2 blocks and a total size of 8204, which is the 12-byte chunk header plus the data.
    SparseImage& raw(const Bytes& data) {
        const auto blocks = static_cast<std::uint32_t>(data.size() / block_size_);
        chunk(0xCAC1, blocks, static_cast<std::uint32_t>(12 + data.size()), data);
        segments_.push_back({expanded_size_, data.size(), true, data, 0});
        expanded_size_ += data.size();
        return *this;
    }
    // The body is the 4-byte value, so the total size is 16. Three blocks at 4096 add 12288 bytes
    // of expansion.
    SparseImage& fill(std::uint32_t value, std::uint32_t blocks) {
        Bytes body;
        put_le32(body, value);
        chunk(0xCAC2, blocks, 16, body);
        const std::uint64_t size = std::uint64_t(blocks) * block_size_;
        segments_.push_back({expanded_size_, size, true, {}, value});
        expanded_size_ += size;
        return *this;
    }
    // Advances the expanded size without recording a segment, so expanded() keeps the untouched
    // byte over this range.
    SparseImage& dont_care(std::uint32_t blocks) {
        chunk(0xCAC3, blocks, 12, {});
        expanded_size_ += std::uint64_t(blocks) * block_size_;
        return *this;
    }
    // Any chunk, as it is: its expansion is not tracked.
    SparseImage& chunk(std::uint16_t type, std::uint32_t blocks, std::uint32_t total_size, const Bytes& body) {
        put_le16(body_, type);
        put_le16(body_, 0);
        put_le32(body_, blocks);
        put_le32(body_, total_size);
        body_.insert(body_.end(), body.begin(), body.end());
        blocks_ += blocks;
        ++chunks_;
        return *this;
    }
    // Header totals can be overridden to make images that lie about their size.
    Bytes bytes(std::int64_t total_blocks = -1, std::int64_t total_chunks = -1) const {
        Bytes b;
        put_le32(b, 0xED26FF3A);
        put_le16(b, 1);
        put_le16(b, 0);
        put_le16(b, 28);
        put_le16(b, 12);
        put_le32(b, block_size_);
        // A negative argument, the default, uses the counts accumulated by chunk().
        put_le32(b, total_blocks < 0 ? blocks_ : static_cast<std::uint32_t>(total_blocks));
        put_le32(b, total_chunks < 0 ? chunks_ : static_cast<std::uint32_t>(total_chunks));
        put_le32(b, 0);
        b.insert(b.end(), body_.begin(), body_.end());
        return b;
    }
    // What the device should hold: `untouched` where DONT_CARE leaves the old bytes.
    Bytes expanded(std::uint8_t untouched) const {
        // Segments never overlap, because each one starts at the expanded size reached so far.
        Bytes out(expanded_size_, untouched);
        for (const auto& s : segments_) {
            for (std::uint64_t i = 0; i < s.size; ++i) {
                // A FILL repeats its value in little-endian order: 0x11223344 gives 44 33 22 11 44
                // 33 …
                out[s.offset + i] = s.data.empty() ? static_cast<std::uint8_t>(s.value >> (8 * (i % 4))) : s.data[i];
            }
        }
        return out;
    }
    std::uint64_t expanded_size() const { return expanded_size_; }
    std::uint32_t block_size() const { return block_size_; }

private:
    struct Segment {
        std::uint64_t offset;
        std::uint64_t size;
        bool written;
        Bytes data;  // RAW; empty for FILL
        std::uint32_t value;
    };
    std::uint32_t block_size_;
    Bytes body_;
    std::vector<Segment> segments_;
    std::uint64_t expanded_size_ = 0;
    // Sums the block counts of every chunk, including ones whose expansion is not tracked.
    std::uint32_t blocks_ = 0;
    std::uint32_t chunks_ = 0;
};

}  // namespace quorvane::workers::testing
