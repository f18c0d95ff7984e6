// The resumable sparse image parser. It takes the image in blocks of any size,
// keeps its place between them and holds back the bytes of a header or of RAW data
// that a block cut short, so every split of the same image leaves the same bytes on
// the device and logs the same lines.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/invocation.hpp"
#include "bridge/records/device.hpp"
#include "workers/events.hpp"
#include "workers/job_outcome.hpp"
#include "workers/sparse/utils.hpp"

namespace quorvane::workers::sparse {

// Where the parser's writes and verifications go: the device in production.
class BlockTarget {
public:
    virtual ~BlockTarget() = default;
    // Writes `data` from `sector`; answers the count written.
    virtual std::variant<std::uint64_t, bridge::EfexError> write_block(std::span<const std::uint8_t> data,
                                                                       std::uint32_t sector,
                                                                       const ProgressContext& progress) = 0;
    // The device's checksum over `size` bytes from `sector`, awaited until the deadline.
    virtual VerifyOutcome verify(std::uint32_t sector, std::uint64_t size, std::uint64_t deadline_secs) = 0;
};

enum class ParseState { FileHeader, ChunkHeader, RawData, FillValue };
enum class ChunkKind { None, Raw, Fill, DontCare };

inline constexpr std::size_t kRawHoldBack = 8192;
inline constexpr std::size_t kRawEndReserve = 4096;
inline constexpr std::size_t kFillPiece = 65536;

struct ParserSetup {
    SparseHeader header;
    std::uint32_t start_sector = 0;
    bool need_verify = false;
    bridge::AppHandle* app = nullptr;
    std::string_view partition_name;
    BlockTarget* target = nullptr;
};

class SparseParser {
public:
    explicit SparseParser(const ParserSetup& setup);

    // Consumes one block. An error ends the download; what was written stays written.
    std::optional<bridge::EfexError> feed(std::span<const std::uint8_t> block);

    // After the last block: the image must end between two chunks, with as many
    // blocks and chunks as its header promised.
    std::optional<bridge::EfexError> check_complete() const;

    std::uint64_t bytes_written() const { return bytes_written_; }
    // Progress is told in bytes of the expanded image, written or skipped, against the
    // expanded size that the header gives: the two grow alike whatever the chunks are, and
    // the chunks are held to the header's blocks, so the first never passes the second.
    std::uint64_t bytes_passed() const { return bytes_passed_; }
    std::uint64_t expanded_size() const { return std::uint64_t(setup_.header.total_blocks) * setup_.header.block_size; }
    std::uint64_t pending_run_bytes() const { return pending_run_bytes_; }
    std::uint32_t run_start_sector() const { return run_start_sector_; }
    std::uint32_t running_sum() const { return running_sum_; }
    ChunkKind last_chunk_type() const { return last_chunk_type_; }

private:
    std::optional<bridge::EfexError> parse(std::span<const std::uint8_t> buffer);
    std::optional<bridge::EfexError> start_chunk(const ChunkHeader& chunk);
    std::optional<bridge::EfexError> write_block(std::span<const std::uint8_t> data, bool count_in_run);
    std::optional<bridge::EfexError> process_fill_chunk(std::uint32_t value);
    std::optional<bridge::EfexError> verify_raw_run();
    void hold_back(std::span<const std::uint8_t> bytes);
    ProgressContext progress_context() const;

    ParserSetup setup_;
    std::vector<std::uint8_t> held_back_;
    std::vector<std::uint8_t> working_;  // held-back bytes joined with the next block
    std::uint64_t pending_run_bytes_ = 0;
    std::uint64_t bytes_written_ = 0;
    std::uint64_t bytes_passed_ = 0;
    std::uint64_t bytes_left_ = 0;
    std::uint32_t current_sector_ = 0;
    std::uint32_t run_start_sector_ = 0;
    std::uint32_t running_sum_ = 0;
    ParseState state_ = ParseState::FileHeader;
    ChunkKind last_chunk_type_ = ChunkKind::None;
    std::uint64_t blocks_seen_ = 0;
    std::uint64_t chunks_seen_ = 0;
};

bridge::EfexError sparse_parse_error(std::string message);

}  // namespace quorvane::workers::sparse
