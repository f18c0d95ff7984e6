// A stand-alone ADB server for whole-application tests: one device whose files are a
// local folder, served over the host, shell (plain and v2) and sync protocols on a
// loopback ephemeral port.
//
//   scripted-adb-server --root DIR [--serial R1] [--log FILE] [--deny-root]
//
// The first line on standard output is "port <N>" once the server listens on the free
// port N the system gave it. Every request
// is appended to FILE as one line: host requests as sent ("host:devices"), device
// requests after the serial ("R1 reboot:bootloader", "R1 sync:LIST /sdcard"); a shell
// request is written as "R1 shell:<command>" whether it came in the plain or the v2 form.
//
// Lines on standard input change the device while it runs:
//   root yes | root no       whether "root" succeeds (from the start: yes unless --deny-root)
//   state <text>             the state in the device list ("device", "offline", ...);
//                            "absent" takes the device off the list
// Each is answered on standard output, once in effect, by "ok <line>" ("unknown <line>"
// when it is none of these), so that a test can wait until the device has changed.
//
// Device path "/" is DIR. A path that leads outside DIR, by ".." or by a symbolic link,
// is refused as the device would refuse a path it may not touch.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace fs = std::filesystem;

namespace {

// Largest DATA payload accepted in a SEND upload and the chunk size used when streaming a RECV
// download.
constexpr std::uint32_t kMaxSyncData = 64 * 1024;
// Checked before the argument of a sync request is read, so a larger length ends the sync session
// with FAIL instead of allocating that many bytes.
constexpr std::uint32_t kMaxSyncPath = 1024;
// Answered to "host:features" and "host:host-features", and to "host:features" sent after a
// transport.
const char* const kFeatures = "shell_v2,cmd";

// Thrown by Connection on end of stream, a socket error or a malformed length prefix; serve
// catches it and drops the connection without a reply.
struct ClientGone : std::runtime_error {
    ClientGone() : std::runtime_error("the client closed the connection") {}
};

// One instance lives in main and is shared by reference with every connection thread and the
// control thread.
struct Device {
    fs::path root;
    std::string serial = "R1";
    std::mutex lock;  // one request's file work at a time; also guards the fields below
    std::string state = "device";
    bool root_allowed = true;
    bool rooted = false;
    // Opened by main only when --log is given; record does nothing while it is closed.
    std::ofstream log;

    // Takes the lock itself, so it must not be called while the lock is already held (std::mutex
    // is not recursive); Sync::run calls it before locking for that reason.
    void record(const std::string& line) {
        std::lock_guard guard(lock);
        if (!log.is_open()) return;
        log << line << '\n';
        log.flush();
    }
};

// ---- paths ------------------------------------------------------------------------------

// The local file for a device path, or nothing when the path leaves the device's folder.
std::optional<fs::path> local_path(const Device& device, std::string_view device_path) {
    // Normalizes the device path lexically: empty and "." segments are dropped and ".." pops one
    // segment, e.g. "/sdcard/../data//x" gives [data, x], while "/.." has nothing to pop and is
    // refused.
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Using <= makes the segment after the last slash count too; start then lands past the end and
    // the loop stops.
    while (start <= device_path.size()) {
        std::size_t end = device_path.find('/', start);
        if (end == std::string_view::npos) end = device_path.size();
        std::string part(device_path.substr(start, end - start));
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
            continue;
        }
        parts.push_back(std::move(part));
    }
    // The leading '/' yields an empty first segment that is skipped, so device "/" maps to the
    // root folder itself.
    fs::path local = device.root;
    for (const auto& part : parts) local /= part;
    // Symbolic links inside the folder must not lead out of it either.
    std::error_code ec;
    // weakly_canonical follows symbolic links in the existing prefix and normalizes the rest, so
    // targets that do not exist yet (mkdir, SEND) can still be checked.
    fs::path resolved = fs::weakly_canonical(local, ec);
    if (ec) return std::nullopt;
    // Compares element by element against the root that main canonicalized; with root /tmp/d,
    // /tmp/d/x passes, while a link resolving to /etc differs at "tmp" and is refused.
    auto [root_end, _] = std::mismatch(device.root.begin(), device.root.end(), resolved.begin(), resolved.end());
    if (root_end != device.root.end()) return std::nullopt;
    // The unresolved path is returned, so later operations act on the links as named inside the
    // folder.
    return local;
}

// ---- socket -----------------------------------------------------------------------------

class Connection {
public:
    // Owns the accepted socket and closes it when serve's Connection goes out of scope, whether
    // the request ended normally or by ClientGone.
    explicit Connection(int fd) : fd_(fd) {}
    ~Connection() { ::close(fd_); }

    // Loops until exactly n bytes arrive, retrying on EINTR, so callers never see a short read; a
    // closed or failed socket throws instead.
    std::string read(std::size_t n) {
        std::string bytes(n, '\0');
        std::size_t got = 0;
        while (got < n) {
            ssize_t r = ::recv(fd_, bytes.data() + got, n - got, 0);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) throw ClientGone();
            got += static_cast<std::size_t>(r);
        }
        return bytes;
    }

    // Little-endian: bytes are folded from the last to the first, so 10 00 00 00 reads as 16.
    std::uint32_t read_u32() {
        std::string b = read(4);
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[static_cast<std::size_t>(i)]);
        return v;
    }

    // A request: four hexadecimal digits of length, then the text.
    std::string read_request() {
        // The length is hexadecimal in either case, e.g. "000c" gives 12; any other character
        // throws ClientGone, ending the connection with no answer.
        std::string digits = read(4);
        std::size_t length = 0;
        for (char c : digits) {
            int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : (c >= 'a' && c <= 'f')                  ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F')                  ? c - 'A' + 10
                                                              : -1;
            if (v < 0) throw ClientGone();
            length = length * 16 + static_cast<std::size_t>(v);
        }
        return read(length);
    }

    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; a partial send resumes with the
    // remaining bytes.
    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw ClientGone();
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // Smart-socket status replies: FAIL and reply carry a four-hex-digit length, e.g.
    // reply("R1\tdevice\n") sends "OKAY000aR1\tdevice\n".
    void okay() { send("OKAY"); }
    void fail(std::string_view message) { send(fmt::format("FAIL{:04x}{}", message.size(), message)); }
    void reply(std::string_view body) { send(fmt::format("OKAY{:04x}{}", body.size(), body)); }

private:
    int fd_;
};

// Inverse of read_u32: lowest byte first, so 65536 becomes 00 00 01 00.
std::string le32(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}

// ---- shell --------------------------------------------------------------------------------

struct ShellResult {
    std::string out;
    std::string err;
    // Sent as a single byte in the v2 exit packet, and non-zero from root() turns the "root:"
    // service into FAIL.
    int exit_code = 0;
};

// The words of a command line: single quotes keep everything, double quotes and a
// backslash outside quotes escape the next character.
std::optional<std::vector<std::string>> split_words(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // in_word is tracked apart from word so that an empty quoted argument such as '' still
        // yields an empty word.
        if (c == ' ' || c == '\t' || c == '\n') {
            if (in_word) words.push_back(std::exchange(word, {}));
            in_word = false;
            continue;
        }
        in_word = true;
        if (c == '\'') {
            std::size_t end = line.find('\'', i + 1);
            if (end == std::string_view::npos) return std::nullopt;
            word.append(line.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size() && std::strchr("\"\\$`", line[i + 1]) != nullptr) ++i;
                word += line[i];
            }
            if (i >= line.size()) return std::nullopt;
        } else if (c == '\\') {
            // A backslash at the very end of the line adds nothing.
            if (++i < line.size()) word += line[i];
        } else if (std::strchr(";&|<>`$()", c) != nullptr) {
            return std::nullopt;
        } else {
            word += c;
        }
    }
    if (in_word) words.push_back(word);
    return words;
}

// Runs one simple command against the device folder; it does not lock, so serve_device holds
// device.lock around both construction and run, since file work and root() touch shared state.
class Shell {
public:
    explicit Shell(Device& device) : device_(device) {}

    ShellResult run(std::string_view line) {
        auto words = split_words(line);
        if (!words) return fail("/system/bin/sh: this shell runs single plain commands only", 2);
        if (words->empty()) return {};
        std::string name = words->front();
        std::vector<std::string> args(words->begin() + 1, words->end());
        std::vector<std::string> flags, operands;
        // Any argument longer than one character that starts with '-' is a flag wherever it
        // appears, and flags match by letter anywhere, so "-rf" sets both r and f; a lone "-"
        // stays an operand.
        for (auto& a : args) (a.size() > 1 && a[0] == '-' ? flags : operands).push_back(a);
        auto has = [&flags](char f) {
            return std::any_of(flags.begin(), flags.end(), [f](const std::string& s) { return s.find(f) != std::string::npos; });
        };
        // Flags a command does not know are ignored; echo receives args unfiltered so its flags
        // are printed.
        if (name == "rm") return rm(operands, has('r') || has('R'), has('f'));
        if (name == "mkdir") return mkdir(operands, has('p'));
        if (name == "mv") return move(operands);
        if (name == "cp") return copy(operands, has('r') || has('R') || has('a'));
        if (name == "cat") return cat(operands);
        if (name == "ls") return ls(operands, has('a'));
        if (name == "echo") return echo(args);
        if (name == "root") return root();
        // Reports success and changes nothing; the "reboot:" service is handled separately in
        // serve_device.
        if (name == "reboot") return {};
        return fail(fmt::format("/system/bin/sh: {}: inaccessible or not found", name), 127);
    }

    // Messages go to standard output even on failure; read_controls decides root_allowed and
    // clears rooted on "root no", so the next call fails again.
    ShellResult root() {
        if (!device_.root_allowed) return {"adbd cannot run as root in production builds\n", "", 1};
        if (device_.rooted) return {"adbd is already running as root\n", "", 0};
        device_.rooted = true;
        return {"restarting adbd as root\n", "", 0};
    }

private:
    static ShellResult fail(std::string message, int code = 1) { return {"", message + "\n", code}; }

    // The local file, or a failure line of `tool` about `path`.
    std::optional<fs::path> resolve(const std::string& tool, const std::string& path, ShellResult& result) {
        auto local = local_path(device_, path);
        if (!local) {
            result.err += fmt::format("{}: {}: Permission denied\n", tool, path);
            result.exit_code = 1;
        }
        return local;
    }

    // Uses symlink_status so a dangling link still counts as present; any error counts as absent.
    static bool exists(const fs::path& p) {
        std::error_code ec;
        return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
    }

    ShellResult rm(const std::vector<std::string>& paths, bool recursive, bool force) {
        ShellResult result;
        // "rm -f" with no operands succeeds without doing anything, as the loop below has no
        // paths.
        if (paths.empty() && !force) return fail("rm: Needs 1 argument");
        for (const auto& path : paths) {
            auto local = resolve("rm", path, result);
            if (!local) continue;
            // local_path returns the root itself for "/" and for paths like "/sdcard/..", so both
            // are refused here.
            if (*local == device_.root) {
                result.err += fmt::format("rm: {}: Device or resource busy\n", path);
                result.exit_code = 1;
                continue;
            }
            std::error_code ec;
            if (!exists(*local)) {
                if (!force) {
                    result.err += fmt::format("rm: {}: No such file or directory\n", path);
                    result.exit_code = 1;
                }
                continue;
            }
            // symlink_status means a link to a folder is treated as a file and removed without -r;
            // remove_all removes the link itself, not what it points to.
            if (fs::is_directory(fs::symlink_status(*local)) && !recursive) {
                result.err += fmt::format("rm: {}: Is a directory\n", path);
                result.exit_code = 1;
                continue;
            }
            fs::remove_all(*local, ec);
            if (ec) {
                result.err += fmt::format("rm: {}: {}\n", path, ec.message());
                result.exit_code = 1;
            }
        }
        return result;
    }

    ShellResult mkdir(const std::vector<std::string>& paths, bool parents) {
        ShellResult result;
        if (paths.empty()) return fail("mkdir: Needs 1 argument");
        for (const auto& path : paths) {
            auto local = resolve("mkdir", path, result);
            if (!local) continue;
            std::error_code ec;
            if (parents) {
                // With -p an existing folder is fine, but an existing non-folder at that path is
                // reported as "File exists".
                fs::create_directories(*local, ec);
                if (!ec && !fs::is_directory(*local)) ec = std::make_error_code(std::errc::file_exists);
            } else if (exists(*local)) {
                ec = std::make_error_code(std::errc::file_exists);
            } else {
                fs::create_directory(*local, ec);
            }
            if (ec) {
                result.err += fmt::format("mkdir: '{}': {}\n", path, ec.message());
                result.exit_code = 1;
            }
        }
        return result;
    }

    // The target of mv/cp: into `to` when it is a folder, else `to` itself.
    static fs::path target_of(const fs::path& from, const fs::path& to) {
        return fs::is_directory(to) ? to / from.filename() : to;
    }

    ShellResult move(const std::vector<std::string>& paths) {
        // Both sides are resolved before returning so a refused source and a refused destination
        // are both reported.
        if (paths.size() != 2) return fail("mv: Needs 2 arguments");
        ShellResult result;
        auto from = resolve("mv", paths[0], result);
        auto to = resolve("mv", paths[1], result);
        if (!from || !to) return result;
        if (!exists(*from)) return fail(fmt::format("mv: bad '{}': No such file or directory", paths[0]));
        std::error_code ec;
        fs::rename(*from, target_of(*from, *to), ec);
        // Any rename error is reported against the destination operand.
        if (ec) return fail(fmt::format("mv: {}: {}", paths[1], ec.message()));
        return result;
    }

    ShellResult copy(const std::vector<std::string>& paths, bool recursive) {
        if (paths.size() != 2) return fail("cp: Needs 2 arguments");
        ShellResult result;
        auto from = resolve("cp", paths[0], result);
        auto to = resolve("cp", paths[1], result);
        if (!from || !to) return result;
        if (!exists(*from)) return fail(fmt::format("cp: {}: No such file or directory", paths[0]));
        // The recursive flag only decides whether a folder may be copied; copy_options::recursive
        // is always passed, symbolic links are copied as links and existing files are replaced.
        if (fs::is_directory(*from) && !recursive) return fail(fmt::format("cp: Skipped dir '{}'", paths[0]));
        std::error_code ec;
        fs::copy(*from, target_of(*from, *to),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing | fs::copy_options::copy_symlinks, ec);
        if (ec) return fail(fmt::format("cp: {}: {}", paths[1], ec.message()));
        return result;
    }

    ShellResult cat(const std::vector<std::string>& paths) {
        ShellResult result;
        // With no operands the result is empty with exit code 0; standard input is never read.
        for (const auto& path : paths) {
            auto local = resolve("cat", path, result);
            if (!local) continue;
            std::ifstream in(*local, std::ios::binary);
            // Opening a folder as a stream can succeed, so the folder check is applied as well and
            // chooses which message is printed.
            if (!in || fs::is_directory(*local)) {
                result.err += fmt::format("cat: {}: {}\n", path, fs::is_directory(*local) ? "Is a directory" : "No such file or directory");
                result.exit_code = 1;
                continue;
            }
            result.out.append(std::istreambuf_iterator<char>(in), {});
        }
        return result;
    }

    ShellResult ls(std::vector<std::string> paths, bool all) {
        ShellResult result;
        // No operands lists the device root, like "ls /".
        if (paths.empty()) paths.emplace_back("/");
        for (const auto& path : paths) {
            auto local = resolve("ls", path, result);
            if (!local) continue;
            if (!exists(*local)) {
                result.err += fmt::format("ls: {}: No such file or directory\n", path);
                result.exit_code = 1;
                continue;
            }
            if (!fs::is_directory(*local)) {
                // A non-folder operand is echoed back exactly as it was written.
                result.out += path + "\n";
                continue;
            }
            std::vector<std::string> names;
            // With -a, "." and ".." stay first and unsorted; only the names after them are sorted,
            // byte-wise.
            if (all) names = {".", ".."};
            for (const auto& entry : fs::directory_iterator(*local)) {
                std::string name = entry.path().filename().string();
                // Names beginning with '.' are hidden unless -a was given.
                if (all || name[0] != '.') names.push_back(name);
            }
            std::sort(names.begin() + (all ? 2 : 0), names.end());
            for (const auto& name : names) result.out += name + "\n";
        }
        return result;
    }

    // Joins every argument, flags included, with single spaces, so "echo -n a" prints "-n a"
    // followed by a newline.
    static ShellResult echo(const std::vector<std::string>& words) {
        std::string line;
        for (const auto& w : words) line += (line.empty() ? "" : " ") + w;
        return {line + "\n", "", 0};
    }

    Device& device_;
};

// A shell v2 frame: one id byte, a little-endian length, then the payload; packet(3, "\0") is 03
// 01 00 00 00 00.
std::string packet(char id, std::string_view payload) {
    return std::string(1, id) + le32(static_cast<std::uint32_t>(payload.size())) + std::string(payload);
}

// "shell:cmd", "shell,v2,raw:cmd", "shell,v2,TERM=xterm,raw:cmd": whether v2, and the command.
std::pair<bool, std::string> parse_shell_request(std::string_view request) {
    // Everything after the first colon is the command, so colons in the command survive; with no
    // colon the command is empty.
    std::size_t colon = request.find(':');
    std::string_view head = request.substr(0, colon);
    std::string command(colon == std::string_view::npos ? "" : request.substr(colon + 1));
    bool v2 = false;
    std::size_t start = 0;
    // The options before the colon are split on commas and only an exact "v2" counts; e.g.
    // "shell,v2,raw:ls /" gives {true, "ls /"}, while "TERM=..." and "raw" are ignored.
    while (start < head.size()) {
        std::size_t end = head.find(',', start);
        if (end == std::string_view::npos) end = head.size();
        if (head.substr(start, end - start) == "v2") v2 = true;
        start = end + 1;
    }
    return {v2, command};
}

// ---- sync -------------------------------------------------------------------------------

class Sync {
public:
    // Runs on the connection after "sync:" was answered with OKAY, until QUIT, a protocol error or
    // the client going away.
    Sync(Device& device, Connection& link) : device_(device), link_(link) {}

    void run() {
        while (true) {
            // Each request is a four-byte id, a little-endian length and an argument of that
            // length; QUIT's argument is never read.
            std::string id = link_.read(4);
            std::uint32_t length = link_.read_u32();
            if (id == "QUIT") return;
            // DATA and DONE belong only inside a SEND upload, so seeing them here ends the
            // session.
            if (id == "DATA" || id == "DONE" || length > kMaxSyncPath) {
                link_.send(failure("unexpected sync request " + id));
                return;
            }
            std::string argument = link_.read(length);
            // Logged before taking the lock, because record locks on its own.
            device_.record(fmt::format("{} sync:{} {}", device_.serial, id, argument));
            // LIST, STAT and RECV hold the device lock for the whole reply, network sends
            // included; SEND locks only around the final rename so a slow upload does not hold up
            // other connections.
            if (id == "LIST") {
                std::lock_guard guard(device_.lock);
                list(argument);
            } else if (id == "STAT") {
                std::lock_guard guard(device_.lock);
                stat(argument);
            } else if (id == "RECV") {
                std::lock_guard guard(device_.lock);
                recv(argument);
            } else if (id == "SEND") {
                if (!send(argument)) return;
            } else {
                link_.send(failure("unknown sync request " + id));
                return;
            }
        }
    }

private:
    // Sync failures carry a little-endian binary length, unlike the hexadecimal text length of
    // smart-socket FAIL.
    static std::string failure(std::string_view message) {
        return "FAIL" + le32(static_cast<std::uint32_t>(message.size())) + std::string(message);
    }

    // STAT is the id plus mode, size and mtime; DENT adds the name length and name. Size and mtime
    // are cut to 32 bits by the casts.
    static std::string dent(std::string_view id, const struct stat& st, std::string_view name) {
        std::string frame(id);
        frame += le32(st.st_mode) + le32(static_cast<std::uint32_t>(st.st_size)) + le32(static_cast<std::uint32_t>(st.st_mtime));
        if (id == "DENT") frame += le32(static_cast<std::uint32_t>(name.size())) + std::string(name);
        return frame;
    }

    void list(const std::string& path) {
        std::string frames;
        auto local = local_path(device_, path);
        struct stat st {};
        // stat follows links for the listed folder itself, while entries below use lstat so links
        // show as links.
        if (local && ::stat(local->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            frames += dent("DENT", st, ".");
            struct stat parent {};
            ::stat(local->parent_path().c_str(), &parent);
            // At the root, ".." repeats the root's own stat so nothing about the folder above it
            // is sent.
            frames += dent("DENT", *local == device_.root ? st : parent, "..");
            std::error_code ec;
            // An iteration error just ends the entries early, with no failure sent.
            for (const auto& entry : fs::directory_iterator(*local, ec)) {
                struct stat child {};
                if (::lstat(entry.path().c_str(), &child) != 0) continue;
                frames += dent("DENT", child, entry.path().filename().string());
            }
        }
        // A missing, refused or non-folder path gets only this terminator; its 16 zero bytes pad
        // it to the 20-byte size of a DENT header.
        frames += "DONE" + std::string(16, '\0');
        link_.send(frames);
    }

    void stat(const std::string& path) {
        auto local = local_path(device_, path);
        struct stat st {};
        // lstat reports a link itself; a refused or missing path sends STAT with all fields zero.
        if (!local || ::lstat(local->c_str(), &st) != 0) st = {};
        link_.send(dent("STAT", st, ""));
    }

    // Errors are sent as FAIL before any DATA; a 150000-byte file goes out as DATA 65536, DATA
    // 65536, DATA 18928, then DONE.
    void recv(const std::string& path) {
        auto local = local_path(device_, path);
        if (!local) return link_.send(failure("Permission denied"));
        if (fs::is_directory(*local)) return link_.send(failure("Is a directory"));
        std::ifstream in(*local, std::ios::binary);
        if (!in) return link_.send(failure(std::strerror(ENOENT)));
        std::string chunk(kMaxSyncData, '\0');
        // A final partial read sets failbit but gcount is non-zero, so that last chunk is still
        // sent and the next check ends the loop.
        while (in) {
            in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            auto n = static_cast<std::size_t>(in.gcount());
            if (n == 0) break;
            link_.send("DATA" + le32(static_cast<std::uint32_t>(n)) + chunk.substr(0, n));
        }
        link_.send("DONE" + le32(0));
    }

    // The data goes to a file beside the target that replaces it only once complete.
    // False when the connection must end.
    bool send(const std::string& argument) {
        // The argument is "path,mode" split at the last comma, so commas inside the path stay;
        // strtoul base 0 accepts octal or decimal, e.g. ",33188" masked with 0777 gives 0644.
        // Without a comma the whole argument is the path and mode is 0644.
        std::size_t comma = argument.rfind(',');
        std::string path = argument.substr(0, comma);
        mode_t mode = 0644;
        if (comma != std::string::npos) mode = static_cast<mode_t>(std::strtoul(argument.c_str() + comma + 1, nullptr, 0) & 0777);
        auto local = local_path(device_, path);
        std::string error;
        std::string temp;
        int fd = -1;
        if (!local) {
            error = "Permission denied";
        } else {
            std::error_code ec;
            // Missing parent folders are created so a push into a new folder works; an error here
            // shows up when the temporary file is opened.
            fs::create_directories(local->parent_path(), ec);
            if (fs::is_directory(*local)) {
                error = fmt::format("{}: Is a directory", path);
            } else {
                // The temporary file sits beside the target with ".receiving" appended; O_TRUNC
                // replaces any leftover from an earlier upload.
                temp = local->string() + ".receiving";
                fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
                if (fd < 0) error = fmt::format("{}: {}", path, std::strerror(errno));
            }
        }
        // After any error, DATA frames are still read and dropped so the stream stays in step, and
        // the error is reported once DONE arrives; DONE's length field carries the file's mtime.
        std::uint32_t mtime = 0;
        while (true) {
            std::string id = link_.read(4);
            std::uint32_t length = link_.read_u32();
            if (id == "DONE") {
                mtime = length;
                break;
            }
            // An unexpected frame ends the whole connection after removing the temporary file.
            if (id != "DATA" || length > kMaxSyncData) {
                if (fd >= 0) ::close(fd), ::unlink(temp.c_str());
                link_.send(failure("bad sync frame " + id));
                return false;
            }
            std::string data = link_.read(length);
            // A short write records the error, removes the temporary file and sets fd to -1 so the
            // rest of the data is discarded.
            if (fd >= 0 && ::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
                error = fmt::format("{}: {}", path, std::strerror(errno));
                ::close(fd), ::unlink(temp.c_str());
                fd = -1;
            }
        }
        if (fd >= 0) {
            ::close(fd);
            // The rename happens under the lock, so shell commands and other sync requests see
            // either the old file or the complete new one.
            std::lock_guard guard(device_.lock);
            if (::rename(temp.c_str(), local->c_str()) != 0) {
                error = fmt::format("{}: {}", path, std::strerror(errno));
                ::unlink(temp.c_str());
            } else {
                // Access and modification times are both set to the mtime the client gave in DONE.
                timeval times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
                ::utimes(local->c_str(), times);
            }
        }
        // Returns true even when the upload failed, so the session continues with the next
        // request.
        link_.send(error.empty() ? "OKAY" + le32(0) : failure(error));
        return true;
    }

    Device& device_;
    Connection& link_;
};

// ---- requests -----------------------------------------------------------------------------

std::string device_list(Device& device, bool long_form) {
    std::lock_guard guard(device.lock);
    if (device.state == "absent") return "";
    if (!long_form) return fmt::format("{}\t{}\n", device.serial, device.state);
    return fmt::format("{:<22} {} product:scripted model:Scripted_Device device:scripted transport_id:1\n", device.serial,
                       device.state);
}

// Only a device in state "device" can be selected; the any, usb and local forms all pick the
// single device, otherwise the serial must match, e.g. "host:transport:R1" or
// "host:tport:serial:R1".
bool selects_device(Device& device, const std::string& request) {
    std::lock_guard guard(device.lock);
    if (device.state != "device") return false;
    for (const char* any : {"host:transport-any", "host:transport-usb", "host:transport-local", "host:tport:any",
                             "host:tport:usb", "host:tport:local"}) {
        if (request == any) return true;
    }
    return request == "host:transport:" + device.serial || request == "host:tport:serial:" + device.serial;
}

// Both shell forms are logged normalized, e.g. "R1 shell:ls /"; the raw request was already logged
// by serve, so a transport connection leaves two log lines.
void serve_device(Device& device, Connection& link, const std::string& request) {
    device.record(fmt::format("{} {}", device.serial, request.rfind("shell", 0) == 0
                                                          ? "shell:" + parse_shell_request(request).second
                                                          : request));
    if (request == "host:features") return link.reply(kFeatures);
    // OKAY comes first, then the same connection switches to sync framing until the session ends.
    if (request == "sync:") {
        link.okay();
        return Sync(device, link).run();
    }
    if (request.rfind("shell", 0) == 0) {
        // The command runs to completion before OKAY, so output is sent in one piece rather than
        // streamed.
        auto [v2, command] = parse_shell_request(request);
        ShellResult result;
        {
            std::lock_guard guard(device.lock);
            result = Shell(device).run(command);
        }
        link.okay();
        // The plain form sends standard output then standard error in one stream and carries no
        // exit code; closing the connection marks the end.
        if (!v2) return link.send(result.out + result.err);
        std::string frames;
        // Empty streams are omitted, but the exit packet is always sent last.
        if (!result.out.empty()) frames += packet(1, result.out);
        if (!result.err.empty()) frames += packet(2, result.err);
        // The exit code travels as one byte, e.g. 127 as 0x7f.
        frames += packet(3, std::string(1, static_cast<char>(result.exit_code)));
        return link.send(frames);
    }
    if (request == "root:") {
        ShellResult result;
        {
            std::lock_guard guard(device.lock);
            result = Shell(device).root();
        }
        // Failure drops the message's trailing newline, so FAIL carries "adbd cannot run as root
        // in production builds"; success sends OKAY and then the message text.
        if (result.exit_code != 0) return link.fail(result.out.substr(0, result.out.size() - 1));
        link.okay();
        return link.send(result.out);
    }
    // Accepted without any effect on the device state.
    if (request.rfind("reboot:", 0) == 0) return link.okay();
    link.fail(fmt::format("unknown device request: {}", request));
}

// Runs on its own detached thread per connection, and every request is logged raw before it is
// dispatched.
void serve(Device& device, int fd) {
    // One host request per connection, or a transport and then one device request.
    Connection link(fd);
    try {
        std::string request = link.read_request();
        device.record(request);
        if (request.rfind("host:transport", 0) == 0 || request.rfind("host:tport:", 0) == 0) {
            if (!selects_device(device, request)) {
                // The name in the message is the text after the last ':' or '-', so
                // "host:transport:R9" gives "device 'R9' not found" and "host:transport-any" gives
                // "device 'any' not found".
                return link.fail(fmt::format("device '{}' not found", request.substr(request.find_last_of(":-") + 1)));
            }
            link.okay();
            // The newer form answers the transport's id as well.
            if (request.rfind("host:tport:", 0) == 0) link.send(std::string("\1") + std::string(7, '\0'));
            // The device request is read as a second length-prefixed request on the same
            // connection.
            return serve_device(device, link, link.read_request());
        }
        if (request == "host:version") return link.reply("0029");
        if (request == "host:devices") return link.reply(device_list(device, false));
        if (request == "host:devices-l") return link.reply(device_list(device, true));
        if (request == "host:features" || request == "host:host-features") return link.reply(kFeatures);
        // Only answers OKAY; the server keeps running.
        if (request == "host:kill") return link.okay();
        link.fail(fmt::format("unknown host service: {}", request));
    } catch (const ClientGone&) {
    }
}

// Runs until standard input closes; each change is applied under the lock before "ok" is printed,
// so once a test reads "ok" every later request sees the new state.
void read_controls(Device& device) {
    for (std::string line; std::getline(std::cin, line);) {
        bool known = true;
        {
            std::lock_guard guard(device.lock);
            if (line == "root yes") {
                device.root_allowed = true;
            } else if (line == "root no") {
                device.root_allowed = false;
                device.rooted = false;
            } else if (line.rfind("state ", 0) == 0) {
                // Any text is stored as the state; only "absent" hides the device from the list,
                // and only "device" lets a transport select it.
                device.state = line.substr(6);
            } else {
                known = false;
            }
        }
        if (!known) std::cerr << "scripted-adb-server: unknown control line: " << line << std::endl;
        // endl flushes, so a test waiting on this line sees it at once.
        std::cout << (known ? "ok " : "unknown ") << line << std::endl;
    }
}

[[noreturn]] void usage() {
    std::cerr << "usage: scripted-adb-server --root DIR [--serial SERIAL] [--log FILE] [--deny-root]\n";
    // Exit status 2 marks a usage error, the same status main uses for a bad --root.
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    // Ignoring SIGPIPE keeps a failed write to standard output or to a socket from ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    Device device;
    std::string root, log;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--deny-root") {
            device.root_allowed = false;
            continue;
        }
        // Every option except --deny-root takes a value, so a missing value also prints the usage
        // text.
        if (i + 1 >= argc) usage();
        if (arg == "--root") {
            root = argv[++i];
        } else if (arg == "--serial") {
            device.serial = argv[++i];
        } else if (arg == "--log") {
            log = argv[++i];
        } else {
            usage();
        }
    }
    if (root.empty()) usage();
    std::error_code ec;
    // Canonicalizing here is needed for the element-by-element check in local_path, which compares
    // against resolved paths; a missing folder fails.
    device.root = fs::canonical(root, ec);
    if (ec || !fs::is_directory(device.root)) {
        std::cerr << "scripted-adb-server: no such folder: " << root << "\n";
        return 2;
    }
    // Opened for appending so several runs share one log; if it cannot be opened the log stays
    // closed and record skips writing.
    if (!log.empty()) device.log.open(log, std::ios::app);

    // sin_port is left zero, so bind picks a free port, and getsockname reads it back into sa.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    socklen_t len = sizeof sa;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        std::perror("scripted-adb-server: listen");
        return 1;
    }
    // endl flushes, so a test blocked on this line learns the port as soon as the server listens.
    std::cout << "port " << ntohs(sa.sin_port) << std::endl;

    // The control thread and connection threads hold references to device, which lives in main's
    // scope for as long as the accept loop runs.
    std::thread(read_controls, std::ref(device)).detach();
    while (true) {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Interrupted and aborted accepts are retried; any other error ends the server with
            // status 1.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            std::perror("scripted-adb-server: accept");
            return 1;
        }
        // Each connection is served concurrently; the device lock serializes their file work and
        // state access.
        std::thread(serve, std::ref(device), fd).detach();
    }
}
