/*
 * Copies a byte range of one local file into another and answers the file-size and extraction
 * commands. extract_range checks the source, refuses a destination that is the same file, and
 * writes into a FileReplacement. It then seeks, copies in bounded chunks until the length or end
 * of file, and commits. Any failure before commit returns rejection text; the replacement's
 * destructor then removes its temporary file, so an existing destination stays untouched. The
 * batch command runs extract_range per entry in order.
 */
#include "file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include <fmt/format.h>

#include "file_access.hpp"
#include "file_replacement.hpp"

namespace quorvane::file {
namespace {

// 256 MiB, the upper bound of one read buffer.
constexpr std::uint64_t kCopyBufferSize = std::uint64_t{256} << 20;

bool write_all(int fd, const std::uint8_t* data, std::size_t size, std::string& error) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            // A signal interrupting the write is retried with the same pointer and size, since
            // nothing was written.
            if (errno == EINTR) continue;
            error = os_error_text(errno);
            return false;
        }
        // A write that reports zero bytes would loop forever, so it ends the copy with an error.
        if (n == 0) {
            error = "failed to write whole buffer";
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::variant<bridge::FileExtractResult, std::string> extract_range(const bridge::FileExtractOptions& options) {
    struct stat source_stat {};
    // stat runs before open so a missing source gets its own message rather than the open error.
    if (::stat(options.source_path.c_str(), &source_stat) != 0) return fmt::format("Source file does not exist: {}", options.source_path);
    const int source_fd = ::open(options.source_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source_fd < 0) return fmt::format("Failed to open source file: {}", os_error_text(errno));
    FileHandle source(source_fd);

    // Writing a file onto itself would empty it before it is read.
    struct stat dest_stat {};
    // Matching device and inode also catches a hard link or a different spelling of the same path.
    // The check applies only when the destination already exists.
    if (::stat(options.dest_path.c_str(), &dest_stat) == 0 && dest_stat.st_dev == source_stat.st_dev &&
        dest_stat.st_ino == source_stat.st_ino) {
        return std::string("Failed to create destination file: the destination is the source file");
    }
    FileReplacement dest;
    if (const int error = dest.open(options.dest_path)) {
        return fmt::format("Failed to create destination file: {}", os_error_text(error));
    }

    // The system takes the position as a signed number: 2^63 and above fail here.
    if (options.offset > static_cast<std::uint64_t>(INT64_MAX) ||
        ::lseek(source.get(), static_cast<off_t>(options.offset), SEEK_SET) < 0) {
        const int error = options.offset > static_cast<std::uint64_t>(INT64_MAX) ? EINVAL : errno;
        return fmt::format("Failed to seek to offset {}: {}", options.offset, os_error_text(error));
    }

    // The buffer is min(length, 256 MiB): a length of 10 allocates 10 bytes. A length of 0
    // allocates nothing, skips the loop and commits an empty destination.
    const auto buffer_size = static_cast<std::size_t>(std::min(options.length, kCopyBufferSize));
    std::unique_ptr<std::uint8_t[]> buffer(buffer_size > 0 ? new (std::nothrow) std::uint8_t[buffer_size] : nullptr);
    // nothrow new turns a failed allocation into a rejection text instead of an exception.
    if (buffer_size > 0 && !buffer) return fmt::format("Failed to read from source: {}", os_error_text(ENOMEM));

    std::uint64_t remaining = options.length;
    std::uint64_t written = 0;
    while (remaining > 0) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer_size));
        const ssize_t n = ::read(source.get(), buffer.get(), want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fmt::format("Failed to read from source: {}", os_error_text(errno));
        }
        // End of file before the length is reached stops early without error. With offset 100 and
        // length 50 on a 120-byte file, 20 bytes are written and reported.
        if (n == 0) break;
        std::string error;
        if (!write_all(dest.fd(), buffer.get(), static_cast<std::size_t>(n), error)) {
            return fmt::format("Failed to write to destination: {}", error);
        }
        written += static_cast<std::uint64_t>(n);
        remaining -= static_cast<std::uint64_t>(n);
    }
    // The buffer is freed before commit, so up to 256 MiB is not held during close and rename.
    buffer.reset();
    // Commit closes the temporary file and renames it over the destination. A close error, which
    // can report a deferred write failure, rejects here.
    if (const int error = dest.commit()) return fmt::format("Failed to write to destination: {}", os_error_text(error));
    return bridge::FileExtractResult{true, fmt::format("Successfully extracted {} bytes", written), written};
}

bridge::Reply get_file_size(const bridge::Invocation& inv) {
    const auto path = bridge::arg_text(inv, "path");
    struct stat st {};
    // Any stat failure, not only a missing path, gets this message.
    if (::stat(path.c_str(), &st) != 0) return bridge::Reply::error_text(fmt::format("File does not exist: {}", path));
    if (::stat(path.c_str(), &st) != 0) return bridge::Reply::error_text(fmt::format("Failed to get file metadata: {}", os_error_text(errno)));
    return bridge::Reply::value(static_cast<std::uint64_t>(st.st_size));
}

bridge::Reply extract_file_chunked(const bridge::Invocation& inv) {
    bridge::FileExtractOptions options;
    options.source_path = bridge::arg_text(inv, "sourcePath");
    options.dest_path = bridge::arg_text(inv, "destPath");
    options.offset = bridge::arg_u64(inv, "offset");
    options.length = bridge::arg_u64(inv, "length");
    auto result = extract_range(options);
    // The error text becomes the command's rejection; success answers the FileExtractResult
    // record.
    if (auto* error = std::get_if<std::string>(&result)) return bridge::Reply::error_text(*error);
    return bridge::Reply::value(std::get<bridge::FileExtractResult>(result));
}

bridge::Reply extract_files_batch(const bridge::Invocation& inv) {
    // Entries run in order and the first failure rejects the whole command. Destinations already
    // committed by earlier entries remain written.
    const auto files = bridge::decode_arg(inv, "files", bridge::decode_file_extract_options_list);
    std::vector<bridge::FileExtractResult> results;
    for (const auto& options : files) {
        auto result = extract_range(options);
        if (auto* error = std::get_if<std::string>(&result)) return bridge::Reply::error_text(*error);
        results.push_back(std::get<bridge::FileExtractResult>(result));
    }
    return bridge::Reply::value(results);
}

}  // namespace quorvane::file
