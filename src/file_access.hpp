// Small helpers for local files that the analysis and file commands share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace quorvane::file {

// The text of a failed system call: "{description} (os error {code})".
std::string os_error_text(int code);

// A file descriptor closed when it goes out of scope.
class FileHandle {
public:
    explicit FileHandle(int fd = -1) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    int get() const { return fd_; }
    // Closes now and reports the system's error code, 0 on success.
    int close();

private:
    int fd_;
};

// The first steps of every analysis command's file form: the path must exist
// ("File not found: {}") and open for reading ("Failed to open file: {}").
std::variant<FileHandle, std::string> open_for_analysis(const std::string& path);

// Reads at `offset` until `size` bytes are in or the file ends; answers the bytes
// read, or the negated system error code.
std::int64_t read_at(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t size);

}  // namespace quorvane::file
