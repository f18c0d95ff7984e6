// The input of a download: an image or a separate file, opened read-only for one
// command. Failures answer the cause as text, for the download's file errors.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace quorvane::workers {

class InputFile {
public:
    // The file, or the cause why it cannot be opened.
    static std::variant<InputFile, std::string> open(const std::string& path);

    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    std::variant<std::uint64_t, std::string> size() const;
    std::optional<std::string> seek(std::uint64_t offset);
    // Fills `buffer` from the current position; the end of the file before it is
    // full is the failure "failed to fill whole buffer".
    std::optional<std::string> read_exact(std::span<std::uint8_t> buffer);

private:
    explicit InputFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

inline constexpr const char* kShortReadText = "failed to fill whole buffer";

}  // namespace quorvane::workers
