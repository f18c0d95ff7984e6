/*
 * A resumable parser that turns a sparse image, fed in blocks of any size, into writes through its
 * BlockTarget. Bytes a state cannot use yet are held back and placed before the next block, so a
 * header or RAW piece split across reads finishes later. RAW data is written in sector multiples
 * and summed over each run of consecutive RAW chunks. That run is verified against the device when
 * a chunk of another type starts. FILL chunks expand into repeated pattern writes, and DONT_CARE
 * chunks only advance the sector.
 */
#include "workers/sparse/parser.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "workers/add_sum.hpp"
#include "workers/cancel.hpp"

namespace quorvane::workers::sparse {

using bridge::EfexError;

// Every parse failure carries code -1 and kind "SparseParse"; verify failures below use kind
// "Verify".
EfexError sparse_parse_error(std::string message) { return EfexError{-1, "SparseParse", std::move(message)}; }

namespace {

EfexError verify_error(std::string message) { return EfexError{-1, "Verify", std::move(message)}; }

}  // namespace

// The write position and the start of the first RAW run both begin at the setup's start sector.
SparseParser::SparseParser(const ParserSetup& setup)
    : setup_(setup), current_sector_(setup.start_sector), run_start_sector_(setup.start_sector) {}

// bytes_before is bytes_passed_, which counts DONT_CARE skips as well as writes.
ProgressContext SparseParser::progress_context() const {
    return {setup_.app, setup_.partition_name, bytes_passed_, expanded_size()};
}

// Replaces rather than appends: callers hand over the whole unused tail of the current buffer,
// which already includes any bytes held before.
void SparseParser::hold_back(std::span<const std::uint8_t> bytes) { held_back_.assign(bytes.begin(), bytes.end()); }

// With nothing held back the block is parsed in place; otherwise both are joined, e.g. 10 held
// bytes and a 262144-byte block parse as one 262154-byte buffer.
std::optional<EfexError> SparseParser::feed(std::span<const std::uint8_t> block) {
    if (held_back_.empty()) return parse(block);
    working_.clear();
    working_.insert(working_.end(), held_back_.begin(), held_back_.end());
    working_.insert(working_.end(), block.begin(), block.end());
    // Cleared before parsing, since parse may hold back a new tail.
    held_back_.clear();
    return parse(working_);
}

// Each state consumes from the front of the buffer; the loop ends when it is empty or a state
// holds the rest back.
std::optional<EfexError> SparseParser::parse(std::span<const std::uint8_t> buffer) {
    while (!buffer.empty()) {
        switch (state_) {
            case ParseState::FileHeader:
                if (buffer.size() < kFileHeaderSize) {
                    hold_back(buffer);
                    return std::nullopt;
                }
                // The engine has tested the header already.
                buffer = buffer.subspan(kFileHeaderSize);
                state_ = ParseState::ChunkHeader;
                break;
            case ParseState::ChunkHeader: {
                if (buffer.size() < kChunkHeaderSize) {
                    hold_back(buffer);
                    return std::nullopt;
                }
                const ChunkHeader chunk = read_chunk_header(buffer.first<kChunkHeaderSize>());
                buffer = buffer.subspan(kChunkHeaderSize);
                // start_chunk may first verify the preceding RAW run, so a mismatch stops before
                // the new chunk is processed.
                if (auto error = start_chunk(chunk)) return error;
                break;
            }
            case ParseState::RawData: {
                const std::uint64_t available = buffer.size();
                // The rest of the chunk is here: it is written whole, and since chunk sizes are
                // block multiples and blocks are sector multiples, the write ends on a sector
                // boundary.
                if (bytes_left_ <= available) {
                    const auto n = static_cast<std::size_t>(bytes_left_);
                    if (auto error = write_block(buffer.first(n), true)) return error;
                    buffer = buffer.subspan(n);
                    bytes_left_ = 0;
                    state_ = ParseState::ChunkHeader;
                    break;
                }
                // Fewer than kRawHoldBack bytes are kept for the next block instead of being
                // written as a small piece.
                if (available < kRawHoldBack) {
                    hold_back(buffer);
                    return std::nullopt;
                }
                // Write what the block holds in sector multiples, but keep at least
                // 4 KiB of the chunk for its last write.
                const std::uint64_t after = bytes_left_ - available;
                // Example: 262144 bytes available and bytes_left_ 264192 leave 2048 after, under
                // the reserve, so w is 260096 and the last 4096 bytes are written once the next
                // block arrives.
                const std::size_t w = after >= kRawEndReserve ? buffer.size() / 512 * 512
                                                              : static_cast<std::size_t>(bytes_left_ - kRawEndReserve);
                if (auto error = write_block(buffer.first(w), true)) return error;
                bytes_left_ -= w;
                // The unaligned tail or the reserved part waits for the next block.
                hold_back(buffer.subspan(w));
                return std::nullopt;
            }
            case ParseState::FillValue: {
                if (buffer.size() < 4) {
                    hold_back(buffer);
                    return std::nullopt;
                }
                // The fill value is stored little-endian in the image.
                const std::uint32_t value = read_le32(buffer.data());
                buffer = buffer.subspan(4);
                log_info(*setup_.app, fmt::format("Downloading FILL chunk at sector 0x{:x}, size {} bytes, fill value 0x{:x}",
                                                  current_sector_, bytes_left_, value));
                if (auto error = process_fill_chunk(value)) return error;
                bytes_left_ = 0;
                state_ = ParseState::ChunkHeader;
                break;
            }
        }
    }
    return std::nullopt;
}

std::optional<EfexError> SparseParser::start_chunk(const ChunkHeader& chunk) {
    // Widened to 64 bits before multiplying so a large chunk cannot wrap.
    bytes_left_ = std::uint64_t(chunk.chunk_blocks) * setup_.header.block_size;
    // A run of RAW chunks ends when another type begins, and is verified before the new chunk is
    // even checked.
    if (setup_.need_verify && last_chunk_type_ == ChunkKind::Raw && chunk.type != kChunkRaw && pending_run_bytes_ > 0) {
        log_info(*setup_.app, fmt::format("Verifying previous RAW chunk at sector 0x{:x}, size {} bytes", run_start_sector_,
                                          pending_run_bytes_));
        if (auto error = verify_raw_run()) return error;
    }
    switch (chunk.type) {
        case kChunkRaw:
            // RAW total_size must be header plus data exactly, FILL header plus its 4-byte value,
            // DONT_CARE the header alone.
            if (chunk.total_size != bytes_left_ + kChunkHeaderSize) return sparse_parse_error("Invalid RAW chunk size");
            break;
        case kChunkFill:
            if (chunk.total_size != kChunkHeaderSize + 4) return sparse_parse_error("Invalid FILL chunk size");
            break;
        case kChunkDontCare:
            if (chunk.total_size != kChunkHeaderSize) return sparse_parse_error("Invalid DONT_CARE chunk size");
            break;
        default:
            return sparse_parse_error(fmt::format("Unknown chunk type: 0x{:x}", chunk.type));
    }
    // The engine has checked that the header's blocks fit the partition; holding
    // every chunk to them keeps each write inside it.
    if (blocks_seen_ + chunk.chunk_blocks > setup_.header.total_blocks) {
        return sparse_parse_error(fmt::format("Sparse chunk of {} blocks at block {} overruns the image's {} blocks",
                                              chunk.chunk_blocks, blocks_seen_, setup_.header.total_blocks));
    }
    // These counts feed check_complete's test that the image reached the header's totals.
    blocks_seen_ += chunk.chunk_blocks;
    ++chunks_seen_;

    switch (chunk.type) {
        case kChunkRaw:
            // Consecutive RAW chunks extend one run: RAW, RAW, FILL verifies both RAW chunks as
            // one range when the FILL starts.
            if (last_chunk_type_ != ChunkKind::Raw) {
                running_sum_ = 0;
                run_start_sector_ = current_sector_;
                pending_run_bytes_ = 0;
            }
            log_info(*setup_.app,
                     fmt::format("Downloading RAW chunk at sector 0x{:x}, size {} bytes", current_sector_, bytes_left_));
            state_ = ParseState::RawData;
            last_chunk_type_ = ChunkKind::Raw;
            break;
        case kChunkFill:
            state_ = ParseState::FillValue;
            last_chunk_type_ = ChunkKind::Fill;
            break;
        default:
            log_info(*setup_.app, fmt::format("don't care chunk at sector 0x{:x}, size {} bytes, total written {} bytes",
                                              current_sector_, bytes_left_, bytes_written_));
            // DONT_CARE writes nothing: the sector and the progress count advance by its size, but
            // bytes_written_ does not.
            current_sector_ += static_cast<std::uint32_t>(bytes_left_ / 512);
            bytes_passed_ += bytes_left_;
            emit_downloading_progress(progress_context(), bytes_passed_);
            bytes_left_ = 0;
            state_ = ParseState::ChunkHeader;
            last_chunk_type_ = ChunkKind::DontCare;
            break;
    }
    return std::nullopt;
}

// Sector, progress and totals advance by the count the target reports; FILL writes pass false, so
// their bytes are never summed or verified.
std::optional<EfexError> SparseParser::write_block(std::span<const std::uint8_t> data, bool count_in_run) {
    // An empty piece, such as w of 0, never reaches the target.
    if (data.empty()) return std::nullopt;
    auto written = setup_.target->write_block(data, current_sector_, progress_context());
    if (auto* error = std::get_if<EfexError>(&written)) return *error;
    const std::uint64_t count = std::get<std::uint64_t>(written);
    if (count_in_run) {
        // add_sum continues the run's sum from its current value with these bytes.
        running_sum_ = add_sum(data, running_sum_);
        pending_run_bytes_ += count;
    }
    bytes_written_ += count;
    bytes_passed_ += count;
    current_sector_ += static_cast<std::uint32_t>(count / 512);
    return std::nullopt;
}

std::optional<EfexError> SparseParser::process_fill_chunk(std::uint32_t value) {
    std::uint64_t remaining = bytes_left_;
    // A zero-length FILL writes nothing; a length not a multiple of 512 is refused before any
    // write.
    if (remaining == 0) return std::nullopt;
    if (remaining % 512 != 0) return sparse_parse_error("Fill data is not sector aligned");
    log_info(*setup_.app, fmt::format("Processing FILL chunk: value=0x{:08x}, length={} bytes", value, remaining));
    static_assert(kFillPiece % 4 == 0);
    // Built once: the value repeated in little-endian order, e.g. 0x11223344 gives bytes 44 33 22
    // 11 again and again; each write uses a prefix of it.
    std::array<std::uint8_t, kFillPiece> pattern;
    for (std::size_t i = 0; i < kFillPiece; i += 4) {
        pattern[i] = static_cast<std::uint8_t>(value);
        pattern[i + 1] = static_cast<std::uint8_t>(value >> 8);
        pattern[i + 2] = static_cast<std::uint8_t>(value >> 16);
        pattern[i + 3] = static_cast<std::uint8_t>(value >> 24);
    }
    while (remaining > 0) {
        // A large FILL expands into many writes from one small block; checking here
        // honours a cancel within one 64 KiB transfer.
        if (auto cancelled = take_cancel_request()) return cancelled;
        // The last piece is the remainder, still a multiple of 512 because the length is.
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kFillPiece));
        if (auto error = write_block(std::span(pattern).first(piece), false)) return error;
        remaining -= piece;
    }
    return std::nullopt;
}

std::optional<EfexError> SparseParser::verify_raw_run() {
    if (pending_run_bytes_ == 0) return std::nullopt;
    log_info(*setup_.app,
             fmt::format("Verifying chunk at sector 0x{:x}, size {} bytes", run_start_sector_, pending_run_bytes_));
    const std::uint32_t local = running_sum_;
    VerifyOutcome outcome =
        setup_.target->verify(run_start_sector_, pending_run_bytes_, verification_deadline_secs(pending_run_bytes_));
    if (std::holds_alternative<DeadlinePassed>(outcome)) return verify_error("Verification timeout");
    if (auto* failed = std::get_if<JobFailed>(&outcome)) return verify_error("Verify task error: " + failed->text);
    // The device's own error passes through unchanged; a timeout or job failure becomes a Verify
    // error.
    if (auto* error = std::get_if<EfexError>(&outcome)) return *error;
    const auto& answer = std::get<bridge::VerifyResult>(outcome);
    if (answer.flag != bridge::kVerifyFlagValid) {
        return verify_error("Verification timeout: device did not return valid CRC");
    }
    const auto device = static_cast<std::uint32_t>(answer.media_crc);
    log_debug(*setup_.app, fmt::format("Checksum: local=0x{:08x}, device=0x{:08x}", local, device));
    if (device != local) return verify_error(fmt::format("Checksum mismatch: local=0x{:08x}, device=0x{:08x}", local, device));
    log_info(*setup_.app, "Verification passed");
    // Reset after a pass so the same bytes are never verified twice.
    running_sum_ = 0;
    pending_run_bytes_ = 0;
    return std::nullopt;
}

// Passing requires the parser to rest at a chunk boundary with blocks and chunks at least at the
// header's totals.
std::optional<EfexError> SparseParser::check_complete() const {
    if (state_ == ParseState::FileHeader) return sparse_parse_error("Sparse image ends inside its file header");
    if (state_ != ParseState::ChunkHeader) return sparse_parse_error("Sparse image ends inside a chunk");
    if (blocks_seen_ < setup_.header.total_blocks || chunks_seen_ < setup_.header.total_chunks) {
        return sparse_parse_error(fmt::format("Sparse image ends early: {} of {} blocks, {} of {} chunks", blocks_seen_,
                                              setup_.header.total_blocks, chunks_seen_, setup_.header.total_chunks));
    }
    return std::nullopt;
}

}  // namespace quorvane::workers::sparse
