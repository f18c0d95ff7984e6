/*
 * Runs a sparse image into a partition. It reads and checks the file header, refuses images that
 * do not fit, then reads the range in blocks and feeds each to a SparseParser. The parser's
 * DeviceTarget writes to the device and answers checksum queries. The parser verifies a RAW run
 * only when a later chunk of another type starts. So after the last block this engine checks
 * completeness and, with verification on, checks the final run itself. Errors reject the command,
 * but a failure of that final check resolves with success false.
 */
#include "workers/sparse/download.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "workers/cancel.hpp"
#include "workers/device_jobs.hpp"
#include "workers/events.hpp"
#include "workers/sparse/parser.hpp"

namespace quorvane::workers::sparse {

using bridge::DownloadResult;
using bridge::EfexError;

namespace {

// Routes the parser's writes to write_block_to_device and its checksum queries to the options'
// verify function, which tests replace; it holds the options by reference, so they must outlive
// it.
class DeviceTarget : public BlockTarget {
public:
    explicit DeviceTarget(const EngineOptions& options) : options_(options) {}

    std::variant<std::uint64_t, EfexError> write_block(std::span<const std::uint8_t> data, std::uint32_t sector,
                                                       const ProgressContext& progress) override {
        return write_block_to_device(data, sector, progress);
    }

    VerifyOutcome verify(std::uint32_t sector, std::uint64_t size, std::uint64_t deadline_secs) override {
        return options_.verify(sector, size, deadline_secs);
    }

private:
    const EngineOptions& options_;
};

// Refused before anything is written: every chunk is later held to the header's
// blocks, so these two checks keep the whole image inside the partition.
std::optional<EfexError> check_fits_partition(const SparseHeader& header, const bridge::PartitionInfo& partition) {
    // Blocks must be whole sectors: a block size of 4096 passes, 0 or 1000 is refused.
    if (header.block_size == 0 || header.block_size % 512 != 0) {
        return sparse_parse_error(fmt::format("Invalid sparse block size: {}", header.block_size));
    }
    // total_blocks is widened before multiplying; example: 262144 blocks of 4096 bytes is
    // 1073741824 bytes, needing at least 2097152 sectors.
    const std::uint64_t image_bytes = std::uint64_t(header.total_blocks) * header.block_size;
    // The first test keeps partition.length * 512 from wrapping; a partition whose byte count
    // would pass 64 bits is refused outright.
    if (partition.length > UINT64_MAX / 512 || image_bytes > partition.length * 512) {
        return sparse_parse_error(
            fmt::format("Sparse image size {} exceeds partition size {}", image_bytes, partition.length * 512));
    }
    return std::nullopt;
}

}  // namespace

EngineAnswer download_sparse_partition(const std::shared_ptr<bridge::AppHandle>& app,
                                       const bridge::PartitionDownloadInfo& request, InputFile& input,
                                       const EngineOptions& options) {
    bridge::AppHandle& events = *app;
    const std::string& name = request.partition.name;
    log_info(events, fmt::format("Starting sparse partition download: {}", name));
    if (auto cause = input.seek(request.data_offset)) return file_error("FileSeek", "Failed to seek file offset: " + *cause);
    std::array<std::uint8_t, kFileHeaderSize> header_bytes{};
    if (auto cause = input.read_exact(header_bytes)) return file_error("FileRead", "Failed to read sparse header: " + *cause);
    const SparseHeader header = read_sparse_header(header_bytes);
    if (!is_sparse_header(header)) return sparse_parse_error("Invalid sparse header");
    if (auto error = check_fits_partition(header, request.partition)) return *error;
    log_info(events, fmt::format("Sparse image: block_size={}, total_blocks={}, total_chunks={}", header.block_size,
                                 header.total_blocks, header.total_chunks));

    DeviceTarget target(options);
    // The partition address, cut to 32 bits, is the first sector the parser writes.
    SparseParser parser(ParserSetup{header, static_cast<std::uint32_t>(request.partition.address), request.need_verify,
                                    app.get(), name, &target});
    // Back to the range's start: the parser is fed the file header too and skips it itself.
    if (auto cause = input.seek(request.data_offset)) return file_error("FileSeek", "Failed to seek file offset: " + *cause);

    // The first read is at most one block, so a range shorter than a block is read whole here and
    // remaining becomes 0.
    const auto first = static_cast<std::size_t>(std::min<std::uint64_t>(kReadBlock, request.data_length));
    std::vector<std::uint8_t> block(first);
    if (auto cause = input.read_exact(block)) return file_error("FileRead", "Failed to read initial data: " + *cause);
    if (auto error = parser.feed(block)) return *error;

    std::uint64_t remaining = request.data_length - first;
    block.resize(kReadBlock);
    while (remaining >= kReadBlock) {
        // A cancel is checked once per full block, before its read, and answers the error the
        // request returns.
        if (auto cancelled = take_cancel_request()) return *cancelled;
        if (auto cause = input.read_exact(block)) return file_error("FileRead", "Failed to read data chunk: " + *cause);
        if (auto error = parser.feed(block)) return *error;
        remaining -= kReadBlock;
    }
    // The tail shorter than a block is read last; example: data_length 600000 reads 262144 +
    // 262144 + 75712 bytes.
    if (remaining > 0) {
        block.resize(static_cast<std::size_t>(remaining));
        if (auto cause = input.read_exact(block)) return file_error("FileRead", "Failed to read remaining data: " + *cause);
        if (auto error = parser.feed(block)) return *error;
    }
    // Ending inside a chunk, or before the header's block and chunk counts are reached, becomes a
    // parse error.
    if (auto error = parser.check_complete()) return *error;

    // A run of RAW chunks at the image's end was never followed by another type, so it is still
    // unverified here.
    if (request.need_verify && parser.last_chunk_type() == ChunkKind::Raw && parser.pending_run_bytes() > 0) {
        log_info(events, fmt::format("Verifying final chunk for partition {}", name));
        emit_download_progress(events, fmt::format("Verifying {}", name), name, parser.bytes_passed(), parser.expanded_size());
        // The parser's add_sum over the run is compared with media_crc cut to 32 bits.
        const std::uint32_t local = parser.running_sum();
        const VerifyOutcome outcome = target.verify(parser.run_start_sector(), parser.pending_run_bytes(),
                                                    verification_deadline_secs(parser.pending_run_bytes()));
        // A board whose flash does not match the image is never reported as flashed.
        std::optional<std::string> failure;
        if (std::holds_alternative<DeadlinePassed>(outcome)) {
            failure = fmt::format("Partition {} verification timeout", name);
        } else if (auto* failed = std::get_if<JobFailed>(&outcome)) {
            failure = fmt::format("Partition {} verification task error: {}", name, failed->text);
        } else if (auto* error = std::get_if<EfexError>(&outcome)) {
            failure = fmt::format("Partition {} verification error: {}", name, error->message);
        } else if (const auto& answer = std::get<bridge::VerifyResult>(outcome); answer.flag != bridge::kVerifyFlagValid) {
            failure = fmt::format("Partition {} verification failed: invalid CRC flag", name);
        } else if (static_cast<std::uint32_t>(answer.media_crc) != local) {
            failure = fmt::format("Partition {} checksum mismatch: local=0x{:08x}, device=0x{:08x}", name, local,
                                  static_cast<std::uint32_t>(answer.media_crc));
        } else {
            log_info(events, fmt::format("Partition {} verification passed", name));
        }
        // Mid-image verify failures reject the command, but a failure here resolves with success
        // false and the bytes written so far.
        if (failure) {
            log_error(events, *failure);
            return DownloadResult{false, parser.bytes_written(), name};
        }
    }

    log_info(events, fmt::format("Sparse partition {} download completed, {} bytes written", name, parser.bytes_written()));
    return DownloadResult{true, parser.bytes_written(), name};
}

}  // namespace quorvane::workers::sparse
