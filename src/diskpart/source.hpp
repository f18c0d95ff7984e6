// Where a partition table is read from: a disk-image file or the bytes of an
// invocation. Reads are positioned and exact; every position is a 64-bit byte
// offset that the caller has computed with overflow checks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "file_access.hpp"

namespace quorvane::diskpart {

enum class ReadStatus {
    Ok,
    Short,        // the source ends before the range does
    Failed,       // the system refused the read
    BadPosition,  // the position cannot be reached at all
};

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    virtual ReadStatus read(std::uint64_t position, std::span<std::uint8_t> out) const = 0;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    ReadStatus read(std::uint64_t position, std::span<std::uint8_t> out) const override;

private:
    std::span<const std::uint8_t> bytes_;
};

class FileSource final : public ByteSource {
public:
    FileSource(file::FileHandle handle, std::uint64_t size) : handle_(std::move(handle)), size_(size) {}
    std::uint64_t size() const override { return size_; }
    ReadStatus read(std::uint64_t position, std::span<std::uint8_t> out) const override;

private:
    file::FileHandle handle_;
    std::uint64_t size_;
};

// The file form's first steps, with their messages: the path exists, opens, and
// its size is found by seeking to the end and back.
std::variant<FileSource, std::string> open_disk_image(const std::string& path);

}  // namespace quorvane::diskpart
