/*
 * Two entry points parse an MBR. One opens a disk image by path. The other wraps the invocation's
 * bytes in a memory source. Both take the sector size from sectorSize, or 512 when it is absent,
 * and pass the source to read_mbr_result. A file that fails to open, or data that is too short,
 * becomes an unsuccessful result with a message rather than an error reply.
 */
#include "diskpart/mbr/commands.hpp"

#include <fmt/format.h>

#include "diskpart/mbr/reader.hpp"
#include "diskpart/source.hpp"

namespace quorvane::diskpart::mbr {
namespace {

constexpr std::uint64_t kDefaultSectorSize = 512;

bridge::MbrParseResult failure(std::string message) { return {false, std::move(message), std::nullopt, {}}; }

}  // namespace

bridge::Reply parse_mbr_from_file(const bridge::Invocation& inv) {
    const auto path = bridge::arg_text(inv, "filePath");
    const auto sector_size = bridge::arg_opt_u64(inv, "sectorSize").value_or(kDefaultSectorSize);
    auto source = open_disk_image(path);
    if (auto* message = std::get_if<std::string>(&source)) return bridge::Reply::value(failure(*message));
    return bridge::Reply::value(read_mbr_result(std::get<FileSource>(source), sector_size));
}

bridge::Reply parse_mbr_from_data(const bridge::Invocation& inv) {
    const auto data = bridge::arg_bytes(inv, "data");
    const auto sector_size = bridge::arg_opt_u64(inv, "sectorSize").value_or(kDefaultSectorSize);
    // Only the first sector must be present up front; extended records lying past the end of the
    // data are handled by the reader.
    if (data.size() < 512) return bridge::Reply::value(failure("Data too small to contain MBR"));
    return bridge::Reply::value(read_mbr_result(MemorySource(data), sector_size));
}

}  // namespace quorvane::diskpart::mbr
