// Helpers for the analysis-command tests: run a command through the command table,
// make fixtures with the system's tools in a temporary folder, build device-tree
// blobs token by token.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/commands.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/invocation.hpp"
#include "bridge/json.hpp"

namespace quorvane::test {

using Bytes = std::vector<std::uint8_t>;
using bridge::Json;

// The command's answer through the command table, argument decoding included: the
// JSON of a value, or {"rejected": text} for a rejection.
inline Json invoke(std::string_view name, Json args) {
    // `find_command` answers null for a name that is not in the table; throwing `logic_error` here
    // turns a misspelt command in a test into an immediate error instead of a null dereference.
    const bridge::Command* command = bridge::find_command(name);
    if (command == nullptr) throw std::logic_error("no command " + std::string(name));
    bridge::Invocation inv;
    inv.command = std::string(name);
    inv.args = std::move(args);
    // Argument decoding happens inside `run_command`, so a bad argument comes back as a reply with
    // `ok` false rather than as an exception.
    const bridge::Reply reply = bridge::run_command(*command, inv);
    // The reply text is parsed whether or not it succeeded; a rejection's text is wrapped under
    // "rejected" so a test can tell it apart from a value that happens to be a string.
    Json value = Json::parse(reply.json);
    if (!reply.ok) return Json{{"rejected", value}};
    return value;
}

// The same for a command whose one argument is a byte array sent as a raw body.
inline Json invoke_raw(std::string_view name, Bytes body) {
    bridge::Invocation inv;
    inv.command = std::string(name);
    // The raw body takes the place of the JSON object as the arguments, so the command reads its
    // byte argument from the body.
    inv.args = bridge::RawBody{std::move(body)};
    const bridge::Reply reply = bridge::run_command(*bridge::find_command(name), inv);
    Json value = Json::parse(reply.json);
    if (!reply.ok) return Json{{"rejected", value}};
    return value;
}

// Runs a shell command and answers its standard output; a failing command fails the
// test.
inline std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("popen failed: " + command);
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    // `pclose` answers the child's wait status, so any non-zero exit fails the test through
    // `EXPECT_EQ` with the command as its message; the collected output is still returned.
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << command;
    return out;
}

inline Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The `istreambuf_iterator` range copies every byte unformatted; if the file cannot be opened,
    // the stream is failed, the range is empty and the result is an empty vector.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    // `trunc` drops any longer earlier content, so the file holds exactly these bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void write_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

class TempDir {
public:
    TempDir() {
        // `mkdtemp` replaces the six trailing X characters in place, so the pattern must be a
        // writable buffer, and afterwards it holds the name of the created directory.
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        // The `error_code` overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ignored);
    }
    // Copying is deleted so that only one object removes the directory and its contents.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A device-tree source compiled by dtc.
inline Bytes compile_dts(std::string_view source) {
    // The directory and both files live only for this call; the compiled bytes are read into
    // memory before it is removed.
    TempDir dir;
    write_file(dir / "in.dts", source);
    // A dtc failure fails the test through `run`; `read_file` then answers empty bytes for the
    // missing output.
    run("dtc -q -I dts -O dtb -o " + (dir / "out.dtb").string() + " " + (dir / "in.dts").string());
    return read_file(dir / "out.dtb");
}

// Blobs made token by token, for what the source compiler will not write: no-ops,
// repeated property names, names that are not UTF-8, damage, deep nesting.
class FdtBuilder {
public:
    FdtBuilder& begin(std::string_view name) {
        // Token words follow the flattened device-tree format: 1 begins a node, 2 ends it, 3 is a
        // property, 4 is a no-op and 9 ends the structure.
        token(1);
        structure_.insert(structure_.end(), name.begin(), name.end());
        structure_.push_back(0);
        // The name is NUL-terminated and then padded to a 4-byte boundary; for example, "cpus"
        // plus its NUL is 5 bytes, padded to 8.
        pad();
        return *this;
    }
    FdtBuilder& end() { return token(2); }
    FdtBuilder& nop() { return token(4); }
    FdtBuilder& prop(std::string_view name, const Bytes& value) {
        token(3);
        // A property is its value length, then its name's offset in the strings block, then the
        // value bytes padded to 4.
        be32(structure_, static_cast<std::uint32_t>(value.size()));
        be32(structure_, string_offset(name));
        structure_.insert(structure_.end(), value.begin(), value.end());
        pad();
        return *this;
    }
    // The text is stored without a terminating NUL; a caller who wants one must include it in the
    // text.
    FdtBuilder& prop(std::string_view name, std::string_view text) { return prop(name, Bytes(text.begin(), text.end())); }
    // Writes any word as a token, which lets a test place unknown or misplaced tokens.
    FdtBuilder& raw(std::uint32_t word) { return token(word); }

    // The extra 4 counts the end token that `blob()` appends by default.
    std::size_t structure_size() const { return structure_.size() + 4; }

    // The blob with its header; `structure_keep` cuts the structure block short.
    Bytes blob(bool with_end_token = true, std::size_t structure_keep = SIZE_MAX) const {
        Bytes structure = structure_;
        // The end token goes onto a copy, so calling `blob` again, or adding more tokens after,
        // still works.
        if (with_end_token) be32(structure, 9);
        // The cut is applied after the end token is added, and the header's sizes and offsets
        // below describe the cut block; for example, a keep of `structure_size() - 4` drops
        // exactly the end token.
        if (structure_keep < structure.size()) structure.resize(structure_keep);
        // The reservation map starts right after the 40-byte header, so the header size also
        // serves as the map's offset.
        const std::uint32_t header = 40, rsvmap = 16;
        const auto struct_offset = header + rsvmap;
        const auto strings_offset = struct_offset + static_cast<std::uint32_t>(structure.size());
        const auto total = strings_offset + static_cast<std::uint32_t>(strings_.size());
        Bytes out;
        // Header words in the standard order: magic, total size, structure offset, strings offset,
        // reservation-map offset, version 17, last compatible version 16, boot CPU 0, strings
        // size, structure size.
        for (std::uint32_t v : {0xD00DFEEDu, total, struct_offset, strings_offset, header, 17u, 16u, 0u,
                                static_cast<std::uint32_t>(strings_.size()), static_cast<std::uint32_t>(structure.size())}) {
            be32(out, v);
        }
        // 16 zero bytes form a single reservation entry of address 0 and size 0, which ends the
        // map.
        out.resize(out.size() + rsvmap, 0);
        out.insert(out.end(), structure.begin(), structure.end());
        out.insert(out.end(), strings_.begin(), strings_.end());
        return out;
    }

    static void be32(Bytes& out, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    static void put_be32(Bytes& out, std::size_t at, std::uint32_t v) {
        // Written as a subtraction so that `at + 4` cannot overflow; any position that leaves
        // fewer than 4 bytes throws.
        if (at > out.size() || out.size() - at < 4) throw std::out_of_range("put_be32");
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                                       static_cast<std::uint8_t>(v)};
        // Patches a word in an already built blob, for example a header field, without changing
        // its length.
        std::copy(bytes, bytes + 4, out.begin() + static_cast<std::ptrdiff_t>(at));
    }

private:
    FdtBuilder& token(std::uint32_t t) {
        be32(structure_, t);
        return *this;
    }
    void pad() {
        while (structure_.size() % 4 != 0) structure_.push_back(0);
    }
    // Each name is appended to the strings block once, with its NUL; later properties with the
    // same name reuse the recorded offset.
    std::uint32_t string_offset(std::string_view name) {
        auto it = offsets_.find(std::string(name));
        if (it != offsets_.end()) return it->second;
        const auto offset = static_cast<std::uint32_t>(strings_.size());
        strings_.insert(strings_.end(), name.begin(), name.end());
        strings_.push_back(0);
        offsets_.emplace(std::string(name), offset);
        return offset;
    }

    Bytes structure_;
    Bytes strings_;
    std::map<std::string, std::uint32_t> offsets_;
};

}  // namespace quorvane::test
