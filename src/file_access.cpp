/*
 * Shares file descriptor ownership, the system error text format and positioned reads among the
 * file and analysis commands. FileHandle owns one descriptor and closes it once, whether in close,
 * on move-assignment or on destruction. read_at loops pread until the size is met or the file
 * ends.
 */
#include "file_access.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include <fmt/format.h>

namespace quorvane::file {

std::string os_error_text(int code) {
    char buffer[256];
    // The GNU form answers a pointer that may or may not be the buffer.
    const char* text = ::strerror_r(code, buffer, sizeof buffer);
    return fmt::format("{} (os error {})", text, code);
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    // Self-assignment is skipped, since closing first would close the descriptor that is about to
    // be kept.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileHandle::~FileHandle() { close(); }

int FileHandle::close() {
    if (fd_ < 0) return 0;
    // fd_ is set to -1 before close runs, so a failed close is reported once and never retried.
    const int rc = ::close(std::exchange(fd_, -1));
    return rc == 0 ? 0 : errno;
}

std::variant<FileHandle, std::string> open_for_analysis(const std::string& path) {
    struct stat st {};
    // stat first separates a missing file from one that exists but will not open.
    if (::stat(path.c_str(), &st) != 0) return fmt::format("File not found: {}", path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fmt::format("Failed to open file: {}", os_error_text(errno));
    return FileHandle(fd);
}

std::int64_t read_at(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // Each pread position offset + done must fit the signed off_t. An offset above INT64_MAX
        // answers -EINVAL before any read.
        if (offset > static_cast<std::uint64_t>(INT64_MAX) - done) return -EINVAL;
        const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -errno;
        }
        // A zero-byte read means end of file; the short count returned so far is the answer, not
        // an error.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

}  // namespace quorvane::file
