/*
 * Reads bytes at absolute positions from either an in-memory span or an open file, and reports
 * whether the full range arrived. The memory form checks the range without computing position plus
 * length, so a huge position cannot wrap. The file form keeps position plus length within the
 * signed 64-bit range and reports a partial read as Short. open_disk_image finds the file's size
 * by seeking to its end, then seeks back to the start.
 */
#include "diskpart/source.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace quorvane::diskpart {

ReadStatus MemorySource::read(std::uint64_t position, std::span<std::uint8_t> out) const {
    if (position > bytes_.size() || bytes_.size() - position < out.size()) return ReadStatus::Short;
    std::memcpy(out.data(), bytes_.data() + position, out.size());
    return ReadStatus::Ok;
}

ReadStatus FileSource::read(std::uint64_t position, std::span<std::uint8_t> out) const {
    if (position > static_cast<std::uint64_t>(INT64_MAX) - out.size()) return ReadStatus::BadPosition;
    const auto n = file::read_at(handle_.get(), position, out.data(), out.size());
    // A negative count from the positioned read is a system failure, distinct from reaching the
    // end of the file.
    if (n < 0) return ReadStatus::Failed;
    return static_cast<std::size_t>(n) == out.size() ? ReadStatus::Ok : ReadStatus::Short;
}

std::variant<FileSource, std::string> open_disk_image(const std::string& path) {
    auto opened = file::open_for_analysis(path);
    if (auto* message = std::get_if<std::string>(&opened)) return std::move(*message);
    auto handle = std::move(std::get<file::FileHandle>(opened));
    const off_t end = ::lseek(handle.get(), 0, SEEK_END);
    if (end < 0) return fmt::format("Failed to get file size: {}", file::os_error_text(errno));
    if (::lseek(handle.get(), 0, SEEK_SET) < 0) return fmt::format("Failed to seek to start: {}", file::os_error_text(errno));
    return FileSource(std::move(handle), static_cast<std::uint64_t>(end));
}

}  // namespace quorvane::diskpart
