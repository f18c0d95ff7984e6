// File size and byte-range extraction: the copy rules, every rejection text, and
// that a failed or self-targeted extraction never damages a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <fmt/format.h>

#include "analysis_support.hpp"

namespace quorvane::test {
namespace {

namespace fs = std::filesystem;

// Byte i is i % 251. 251 is prime, so it divides no power of two, and a range shifted by any
// power-of-two count reads different bytes.
Bytes pattern(std::size_t size) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i % 251);
    return out;
}

// Single extraction takes camelCase keys; the batch items below use snake_case.
Json extract(const fs::path& source, const fs::path& dest, std::uint64_t offset, std::uint64_t length) {
    return invoke("extract_file_chunked", {{"sourcePath", source.string()}, {"destPath", dest.string()}, {"offset", offset}, {"length", length}});
}

// The exact success reply expected for n copied bytes.
Json extracted(std::uint64_t n) { return {{"success", true}, {"message", fmt::format("Successfully extracted {} bytes", n)}, {"bytes_written", n}}; }

Json rejected(const std::string& text) { return {{"rejected", text}}; }

// Nothing but the named files: no temporary left behind.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

// A missing path is rejected with the path in the text, not answered with a size of 0.
TEST(FileSize, AnswersSizeOrRejects) {
    TempDir dir;
    write_file(dir / "f", pattern(1234));
    EXPECT_EQ(invoke("get_file_size", {{"path", (dir / "f").string()}}), 1234);
    const auto missing = (dir / "missing").string();
    EXPECT_EQ(invoke("get_file_size", {{"path", missing}}), rejected("File does not exist: " + missing));
}

// The destination is first filled with longer text, so each case proves it is replaced and not
// overwritten in part. Length 0 and offsets at or past the end give an empty file. A range of 900
// + 500 is cut to the 100 bytes left before 1000. The final name check shows no temporary file
// remains.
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

// 1ULL << 63 is 9223372036854775808, which the seek rejects with EINVAL. Self-targeting is caught
// both by the same path and through a hard link to the source. After all cases, src and kept still
// hold their bytes, and "new" never appears. This shows a failed seek leaves no destination file
// behind.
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

// The destination is written as creating it would have written it: through links,
// in place for pipes, under long names, and never over a write-protected file.
TEST(Extract, DestinationIsWrittenAsCreatingItWould) {
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path&)> prepare;  // answers the destination
        std::string text;  // the rejection, or empty for success
        std::function<void(const fs::path&)> check;
    };
    // Shared by the pipe case: prepare opens the read end non-blocking so the open does not wait
    // for a writer, and check reads from it and closes it.
    int reader = -1;
    // A symlink stays a link; its target is rewritten and keeps mode 0640. A chain ending in a
    // dangling link creates the file "made" at the last link's target.
    const Case cases[] = {
        {"link to a file with its own mode",
         [](const fs::path& d) {
             write_file(d / "target", std::string_view("old"));
             ::chmod((d / "target").c_str(), 0640);
             fs::create_symlink("target", d / "link");
             return d / "link";
         },
         "",
         [](const fs::path& d) {
             EXPECT_TRUE(fs::is_symlink(d / "link"));
             EXPECT_EQ(read_file(d / "target"), pattern(20));
             EXPECT_EQ(fs::status(d / "target").permissions(), fs::perms(0640));
         }},
        {"chain of links, the last dangling",
         [](const fs::path& d) {
             fs::create_symlink("second", d / "first");
             fs::create_symlink(d / "made", d / "second");
             return d / "first";
         },
         "", [](const fs::path& d) { EXPECT_EQ(read_file(d / "made"), pattern(20)); }},
        {"named pipe with a reader",
         [&reader](const fs::path& d) {
             ::mkfifo((d / "pipe").c_str(), 0644);
             reader = ::open((d / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
             return d / "pipe";
         },
         "",
         [&reader](const fs::path& d) {
             EXPECT_TRUE(fs::is_fifo(d / "pipe"));
             Bytes got(64);
             EXPECT_EQ(::read(reader, got.data(), got.size()), 20);
             got.resize(20);
             EXPECT_EQ(got, pattern(20));
             ::close(reader);
         }},
        {"named pipe nobody reads",
         [](const fs::path& d) {
             ::mkfifo((d / "pipe").c_str(), 0644);
             return d / "pipe";
         },
         "Failed to create destination file: No such device or address (os error 6)",
         [](const fs::path& d) { EXPECT_TRUE(fs::is_fifo(d / "pipe")); }},
        {"name of 255 bytes", [](const fs::path& d) { return d / std::string(255, 'n'); }, "",
         [](const fs::path& d) { EXPECT_EQ(read_file(d / std::string(255, 'n')), pattern(20)); }},
        {"write-protected file",
         [](const fs::path& d) {
             write_file(d / "kept", std::string_view("old"));
             ::chmod((d / "kept").c_str(), 0444);
             return d / "kept";
         },
         "Failed to create destination file: Permission denied (os error 13)",
         [](const fs::path& d) { EXPECT_EQ(read_file(d / "kept"), Bytes({'o', 'l', 'd'})); }},
        {"link loop", [](const fs::path& d) {
             fs::create_symlink("loop", d / "loop");
             return d / "loop";
         },
         "Failed to create destination file: Too many levels of symbolic links (os error 40)",
         [](const fs::path& d) { EXPECT_TRUE(fs::is_symlink(d / "loop")); }},
    };
    // Every case gets fresh source and destination folders. Afterward the destination folder may
    // contain only names that were there before, plus "made" from the link chain and the 255-byte
    // name from the long-name case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir source_dir;
        write_file(source_dir / "src", pattern(100));
        TempDir dir;
        const fs::path dest = c.prepare(dir.path());
        const auto before = names_in(dir.path());
        EXPECT_EQ(extract(source_dir / "src", dest, 0, 20), c.text.empty() ? extracted(20) : rejected(c.text));
        c.check(dir.path());
        for (const auto& name : names_in(dir.path())) {
            EXPECT_TRUE(before.contains(name) || name == "made" || name.size() == 255) << name;
        }
    }
}

// A range longer than the copy buffer goes through it in pieces. The destination is
// a device, which is written in place rather than replaced by a file.
TEST(Extract, RangeLongerThanTheBufferIntoADevice) {
    TempDir dir;
    // 300ULL << 20 is 314572800 bytes (300 MiB). resize_file grows the empty file to that size
    // without writing it byte by byte.
    const std::uint64_t size = 300ULL << 20;
    // The comma expression writes an empty file first and then passes its path on for resizing.
    fs::resize_file((write_file(dir / "big", Bytes{}), dir / "big"), size);
    // A null device of the test's own where it can be made (as root, who could also
    // replace the system's); otherwise the system's, which a user cannot.
    const fs::path device = ::mknod((dir / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0 ? dir / "null" : fs::path("/dev/null");
    // Asking for size + 1 bytes makes the copy stop at end of file, so the reply counts exactly
    // size. The later check shows the device was not replaced by a regular file.
    EXPECT_EQ(extract(dir / "big", device, 0, size + 1), extracted(size));
    EXPECT_TRUE(fs::is_character_file(device));
}

// An empty list gives an empty array. Results come back in order: offset 95 with length 10 copies
// 5 bytes, the 100 − 95 left. On the first failure the whole call answers that single rejection.
// Items already copied (c) stay, and later items (e) never run.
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
