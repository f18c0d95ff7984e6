/*
 * Wraps a read-only POSIX descriptor that can be moved but not copied, and that is closed by the
 * object holding it at destruction. A moved-from object holds -1 and closes nothing. Every failure
 * comes back as text carrying the system message and the errno number.
 */
#include "workers/input_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

#include <fmt/format.h>

namespace quorvane::workers {
namespace {

std::string os_error_text(int error) {
    // Text has the form "<system message> (os error <n>)".
    return fmt::format("{} (os error {})", std::error_code(error, std::system_category()).message(), error);
}

}  // namespace

std::variant<InputFile, std::string> InputFile::open(const std::string& path) {
    // O_CLOEXEC keeps the descriptor from passing into programs started by exec.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return os_error_text(errno);
    return InputFile(fd);
}

InputFile::InputFile(InputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    // Without the self-move guard the descriptor would be closed and then kept as if open.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::variant<std::uint64_t, std::string> InputFile::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return os_error_text(errno);
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::string> InputFile::seek(std::uint64_t offset) {
    // An offset above INT64_MAX would turn negative as an off_t, so it fails as EINVAL before
    // lseek.
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return os_error_text(EINVAL);
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return os_error_text(errno);
    return std::nullopt;
}

std::optional<std::string> InputFile::read_exact(std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::read(fd_, buffer.data() + done, buffer.size() - done);
        if (n < 0) {
            // A read cut short by a signal is retried; a zero-byte read means the file ended
            // before the buffer filled.
            if (errno == EINTR) continue;
            return os_error_text(errno);
        }
        if (n == 0) return std::string(kShortReadText);
        done += static_cast<std::size_t>(n);
    }
    return std::nullopt;
}

}  // namespace quorvane::workers
