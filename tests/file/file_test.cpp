// File size and byte-range extraction: the copy rules, every rejection text, and
// that a failed or self-targeted extraction never damages a file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <fmt/format.h>

#include "analysis_support.hpp"

namespace quorvane::test {
namespace {

namespace fs = std::filesystem;

Bytes pattern(std::size_t size) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i % 251);
    return out;
}

Json extract(const fs::path& source, const fs::path& dest, std::uint64_t offset, std::uint64_t length) {
    return invoke("extract_file_chunked", {{"sourcePath", source.string()}, {"destPath", dest.string()}, {"offset", offset}, {"length", length}});
}

Json extracted(std::uint64_t n) { return {{"success", true}, {"message", fmt::format("Successfully extracted {} bytes", n)}, {"bytes_written", n}}; }

Json rejected(const std::string& text) { return {{"rejected", text}}; }

// Nothing but the named files: no temporary left behind.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

TEST(FileSize, AnswersSizeOrRejects) {
    TempDir dir;
    write_file(dir / "f", pattern(1234));
    EXPECT_EQ(invoke("get_file_size", {{"path", (dir / "f").string()}}), 1234);
    const auto missing = (dir / "missing").string();
    EXPECT_EQ(invoke("get_file_size", {{"path", missing}}), rejected("File does not exist: " + missing));
}

TEST(Extract, CopiesTheRange) {
    TempDir dir;
    const Bytes source = pattern(1000);
    write_file(dir / "src", source);
    struct Case {
        const char* name;
        std::uint64_t offset;
        std::uint64_t length;
        std::size_t expected_from;
        std::size_t expected_size;
    };
    const Case cases[] = {
        {"inside", 10, 100, 10, 100},
        {"length 0", 10, 0, 0, 0},
        {"offset at the end", 1000, 10, 0, 0},
        {"offset past the end", 5000, 10, 0, 0},
        {"range past the end", 900, 500, 900, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dest = dir / "out";
        write_file(dest, std::string_view("previous content"));
        EXPECT_EQ(extract(dir / "src", dest, c.offset, c.length), extracted(c.expected_size));
        EXPECT_EQ(read_file(dest), Bytes(source.begin() + static_cast<std::ptrdiff_t>(c.expected_from),
                                         source.begin() + static_cast<std::ptrdiff_t>(c.expected_from + c.expected_size)));
    }
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"src", "out"}));
}

TEST(Extract, RejectionsLeaveFilesAsTheyWere) {
    TempDir dir;
    write_file(dir / "src", pattern(100));
    write_file(dir / "kept", std::string_view("keep me"));
    fs::create_hard_link(dir / "src", dir / "hard");
    fs::create_directory(dir / "folder");
    const auto src = (dir / "src").string();
    struct Case {
        const char* name;
        fs::path source;
        fs::path dest;
        std::uint64_t offset;
        std::string text;
    };
    const Case cases[] = {
        {"missing source", dir / "nope", dir / "new", 0, "Source file does not exist: " + (dir / "nope").string()},
        {"destination folder missing", src, dir / "no" / "out", 0, "Failed to create destination file: No such file or directory (os error 2)"},
        {"destination is a folder", src, dir / "folder", 0, "Failed to create destination file: Is a directory (os error 21)"},
        {"offset of 2^63", src, dir / "new", 1ULL << 63,
         "Failed to seek to offset 9223372036854775808: Invalid argument (os error 22)"},
        {"failed copy over an existing file", src, dir / "kept", 1ULL << 63,
         "Failed to seek to offset 9223372036854775808: Invalid argument (os error 22)"},
        {"onto itself", src, src, 0, "Failed to create destination file: the destination is the source file"},
        {"onto itself through a hard link", src, dir / "hard", 0, "Failed to create destination file: the destination is the source file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extract(c.source, c.dest, c.offset, 50), rejected(c.text));
    }
    EXPECT_EQ(read_file(dir / "src"), pattern(100));
    EXPECT_EQ(read_file(dir / "kept"), Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"src", "kept", "hard", "folder"}));
}

TEST(Extract, ReplacedDestinationKeepsItsModeAndLinkTarget) {
    TempDir dir;
    write_file(dir / "src", pattern(100));
    write_file(dir / "target", std::string_view("old"));
    ::chmod((dir / "target").c_str(), 0640);
    fs::create_symlink("target", dir / "link");
    EXPECT_EQ(extract(dir / "src", dir / "link", 0, 20), extracted(20));
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(read_file(dir / "target"), pattern(20));
    EXPECT_EQ(fs::status(dir / "target").permissions(), fs::perms(0640));
}

// A range longer than the copy buffer goes through it in pieces. The destination is
// a device, which is written in place rather than replaced by a file.
TEST(Extract, RangeLongerThanTheBufferIntoADevice) {
    TempDir dir;
    const std::uint64_t size = 300ULL << 20;
    fs::resize_file((write_file(dir / "big", Bytes{}), dir / "big"), size);
    EXPECT_EQ(extract(dir / "big", "/dev/null", 0, size + 1), extracted(size));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(ExtractBatch, StopsAtTheFirstFailure) {
    TempDir dir;
    write_file(dir / "src", pattern(100));
    auto item = [&](const char* source, const char* dest, std::uint64_t offset, std::uint64_t length) {
        return Json{{"source_path", (dir / source).string()}, {"dest_path", (dir / dest).string()}, {"offset", offset}, {"length", length}};
    };
    EXPECT_EQ(invoke("extract_files_batch", {{"files", Json::array()}}), Json::array());
    EXPECT_EQ(invoke("extract_files_batch", {{"files", {item("src", "a", 0, 10), item("src", "b", 95, 10)}}}),
              Json::array({extracted(10), extracted(5)}));
    EXPECT_EQ(invoke("extract_files_batch", {{"files", {item("src", "c", 0, 10), item("missing", "d", 0, 10), item("src", "e", 0, 10)}}}),
              rejected("Source file does not exist: " + (dir / "missing").string()));
    EXPECT_EQ(read_file(dir / "c"), pattern(10));
    EXPECT_FALSE(fs::exists(dir / "e"));
}

}  // namespace
}  // namespace quorvane::test
