// The file-system plug-in. Every path is resolved against its base folder, normalised
// and checked against the call's scope, the plug-in's global scope and the paths the
// user picked or dropped, before any file is touched. The I/O itself runs in order on
// the file queue, away from the event loop.
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "command_plugin.hpp"
#include "webshell/plugins.hpp"

namespace webshell {
namespace {

namespace fs = std::filesystem;

// 256 << 20 is 268,435,456 bytes (256 MiB). This is the cap on one read through an open handle.
constexpr std::size_t kReadLimit = std::size_t{256} << 20;  // one read answers at most this much

// The default argument reads errno when the call is made, so this must run before anything else
// can change errno.
std::string os_error(int err = errno) { return std::strerror(err); }

// Owns one descriptor stored in the resources table. The descriptor closes when the last shared
// reference goes, so a queued job that holds the file keeps it open. The mutex serialises read,
// seek and write on the descriptor, because they share its file position.
class OpenFile final : public Resource {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    ~OpenFile() override { ::close(fd_); }
    int fd() const { return fd_; }
    std::mutex lock;

private:
    int fd_;
};

std::vector<std::uint8_t> base64_arg(const PluginCall& call, const char* key) {
    std::string text = arg_string(call, key);
    // Every 4 base64 characters decode to at most 3 bytes, with 3 spare bytes for an unpadded
    // tail. "aGk=" (4 characters) gets 6 bytes and decodes to 2.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t len = 0;
    // With no ignore set and no end pointer, whitespace or any other character outside the
    // alphabet fails the whole argument.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
        throw PluginError(fmt::format("invalid args `{}` for command `{}`: expected base64 bytes", key, call.command));
    }
    out.resize(len);
    return out;
}

Json file_info(const struct stat& st) {
    // Milliseconds since the epoch. For example, 1 s and 500,000,000 ns give 1500.
    auto ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    // "readonly" means that no write bit is set for anyone. It does not say whether the current
    // user may write.
    return Json{{"isFile", S_ISREG(st.st_mode)},          {"isDirectory", S_ISDIR(st.st_mode)},
                {"isSymlink", S_ISLNK(st.st_mode)},       {"size", static_cast<std::uint64_t>(st.st_size)},
                {"mtime", ms},                            {"readonly", (st.st_mode & 0222) == 0}};
}

// Loops because write can write less than asked. EINTR retries, and any other error throws,
// leaving the bytes already written in the file.
void write_all(int fd, const std::uint8_t* data, std::size_t size, const std::string& path) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw PluginError(fmt::format("failed to write {}: {}", path, os_error()));
        }
        done += static_cast<std::size_t>(n);
    }
}

// Stops at len bytes or at end of file, so a shorter result means end of file was reached. EINTR
// retries.
std::vector<std::uint8_t> read_up_to(int fd, std::size_t len, const std::string& what) {
    std::vector<std::uint8_t> out(len);
    std::size_t done = 0;
    while (done < len) {
        ssize_t n = ::read(fd, out.data() + done, len - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw PluginError(fmt::format("failed to read {}: {}", what, os_error()));
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return out;
}

// Reads in 1 MiB chunks until a chunk comes back short. The size from fstat only sets the
// reservation, so a file that grows during the read is still read to its end. A file of exactly 2
// MiB ends with one empty chunk.
std::vector<std::uint8_t> read_whole(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw PluginError(fmt::format("failed to open file at path: {} with error: {}", path, os_error()));
    std::vector<std::uint8_t> out;
    try {
        struct stat st {};
        // The result of fstat is not checked. If it fails, st stays zeroed and nothing is
        // reserved.
        fstat(fd, &st);
        out.reserve(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)));
        for (;;) {
            auto chunk = read_up_to(fd, 1 << 20, path);
            out.insert(out.end(), chunk.begin(), chunk.end());
            if (chunk.size() < (1 << 20)) break;
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return out;
}

void write_whole(const std::string& path, const std::uint8_t* data, std::size_t size, bool append, bool create) {
    // Append keeps the content, and otherwise the file is truncated. Without create, a missing
    // file fails to open. New files get 0644, less the umask.
    int flags = O_WRONLY | O_CLOEXEC | (append ? O_APPEND : O_TRUNC) | (create ? O_CREAT : 0);
    int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) throw PluginError(fmt::format("failed to open file at path: {} with error: {}", path, os_error()));
    try {
        write_all(fd, data, size, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    // The result of close is checked and reported as a write failure.
    if (::close(fd) != 0) throw PluginError(fmt::format("failed to write {}: {}", path, os_error()));
}

// A folder asked for with an access mode keeps to it even when it was there before: a
// private folder that was left open to others is closed again. Only a folder of our own
// is changed, never the target of a link planted in its place.
void restrict_existing_folder(const std::string& path, mode_t mode) {
    // refuse throws, so nothing after a refusal runs.
    auto refuse = [&](std::string_view why) { throw PluginError(fmt::format("failed to create directory {}: {}", path, why)); };
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A link fails as ELOOP or, with O_DIRECTORY, as ENOTDIR; what stood there was a folder.
    if (fd < 0) refuse(errno == ELOOP || errno == ENOTDIR ? "it is a link, not a folder" : os_error());
    struct stat st {};
    std::string why;
    if (::fstat(fd, &st) != 0) {
        why = os_error();
    } else if (st.st_uid != ::geteuid()) {
        why = "the folder belongs to another user";
    } else if ((st.st_mode & 07777 & ~mode) != 0 && ::fchmod(fd, st.st_mode & 07777 & mode) != 0) {
        why = os_error();
    }
    ::close(fd);
    if (!why.empty()) refuse(why);
}

class FsPlugin final : public Plugin {
public:
    std::string name() const override { return "fs"; }

    // prepare reads the arguments and checks the paths on the calling thread, and only the
    // returned job touches files. A null job means an unknown command.
    void call(Host& host, PluginCall call) override {
        auto job = prepare(host, call);
        if (!job) {
            call.respond(not_available(call));
            return;
        }
        Respond respond = call.respond;
        // A PluginError or a standard exception from the job becomes an error reply. Exceptions of
        // other types are not caught here.
        host.file_queue().post([job = std::move(job), respond] {
            try {
                respond(job());
            } catch (const PluginError& e) {
                respond(Reply::error_text(e.what()));
            } catch (const std::exception& e) {
                respond(Reply::error_text(e.what()));
            }
        });
    }

private:
    using Job = std::function<Reply()>;

    // The checked path of argument `key`: absolute, or relative to the base folder.
    static std::string checked(Host& host, const PluginCall& call, const char* key) { return checked(host, call, key, call.scope); }

    // Nothing for `scope`: the caller holds no grant that admits this use of the path.
    static std::string checked(Host& host, const PluginCall& call, const char* key, const std::optional<Scope>& scope) {
        // A relative path needs a "baseDir" that host.folder knows, and the path is joined under
        // that folder. Either failure throws before anything is queued.
        std::string raw = arg_string(call, key);
        fs::path p(raw);
        if (!p.is_absolute()) {
            auto base = arg_opt_string(call, "baseDir");
            if (!base) throw PluginError(fmt::format("path must be absolute or have a base folder: {}", raw));
            auto dir = host.folder(*base);
            if (!dir) throw PluginError(fmt::format("unknown base folder: {}", *base));
            p = fs::path(*dir) / p;
        }
        // The scope is checked on the normalised string, and that same string is what the job
        // later opens.
        std::string path = lexically_normal(p.string());
        // A missing scope refuses every path. Otherwise the path must pass path_allowed with the
        // call's scope, the global scope, the allowance and the pattern folders.
        if (!scope || !path_allowed(path, *scope, call.global, host.allowance(), host.pattern_folders())) {
            throw PluginError(fmt::format("forbidden path: {}", path));
        }
        return path;
    }

    // The scope of another command's grants for the same caller; nothing when it has none.
    static std::optional<Scope> grants_scope(Host& host, const PluginCall& call, std::string_view key) {
        // Looks up the grants for key that belong to the same caller, and turns them into a call
        // scope.
        const PermissionTable& acl = host.context().acl;
        auto grants = acl.check(key, call.caller);
        if (!grants) return std::nullopt;
        return acl.call_scope(*grants);
    }

    static std::shared_ptr<OpenFile> file_of(Host& host, const PluginCall& call) {
        std::uint64_t rid = arg_u64(call, "rid");
        // Ids above 32 bits cannot name a resource and are refused without a lookup. An id with no
        // OpenFile behind it gets the same error.
        auto file = rid <= UINT32_MAX ? host.resources().get<OpenFile>(static_cast<std::uint32_t>(rid)) : nullptr;
        if (!file) throw PluginError(fmt::format("resource id {} is invalid", rid));
        return file;
    }

    static Job prepare(Host& host, const PluginCall& c) {
        const std::string& cmd = c.command;
        if (cmd == "exists") {
            // Uses lstat, so a dangling link still counts as existing. Any failure, permission
            // errors included, answers false.
            return [path = checked(host, c, "path")] {
                struct stat st {};
                return Reply::value(::lstat(path.c_str(), &st) == 0);
            };
        }
        if (cmd == "stat" || cmd == "lstat") {
            // stat follows links, and lstat describes the link itself, which is the only way
            // isSymlink can be true.
            bool follow = cmd == "stat";
            return [path = checked(host, c, "path"), follow] {
                struct stat st {};
                if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
                    throw PluginError(fmt::format("failed to get metadata of {}: {}", path, os_error()));
                }
                return Reply::value(file_info(st));
            };
        }
        if (cmd == "mkdir") {
            // An optional access mode for the folder itself (parents made on the way get the default),
            // so that a private folder is never open to others, not even for a moment; an existing
            // folder loses what the mode does not grant.
            std::optional<mode_t> mode;
            // A null mode counts as absent. A mode above 07777 is refused here, before anything is
            // queued.
            if (c.args.contains("mode") && !c.args["mode"].is_null()) {
                std::uint64_t m = arg_u64(c, "mode");
                if (m > 07777) throw PluginError("invalid args `mode` for command `mkdir`: expected an access mode up to 0o7777");
                mode = static_cast<mode_t>(m);
            }
            // With recursive, missing parents are created first with default permissions. Only the
            // last folder gets mode, which the umask can still reduce.
            return [path = checked(host, c, "path"), recursive = arg_flag(c, "recursive", false), mode] {
                std::error_code ec;
                if (recursive) {
                    fs::path parent = fs::path(path).parent_path();
                    // A failure to create a parent sets ec, and the mkdir is skipped.
                    if (!parent.empty()) fs::create_directories(parent, ec);
                }
                if (!ec && ::mkdir(path.c_str(), mode.value_or(0777)) != 0) {
                    int err = errno;
                    struct stat st {};
                    // In recursive mode an existing folder counts as success. A file at that path,
                    // or EEXIST without recursive, still fails.
                    bool present = err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
                    if (!(recursive && present)) ec = std::error_code(err, std::generic_category());
                }
                if (ec) throw PluginError(fmt::format("failed to create directory {}: {}", path, ec.message()));
                // Also runs on a folder that already existed in recursive mode. It cuts that
                // folder down to mode and refuses a link or a folder owned by another user.
                if (mode) restrict_existing_folder(path, *mode);
                return Reply::null();
            };
        }
        if (cmd == "remove") {
            return [path = checked(host, c, "path"), recursive = arg_flag(c, "recursive", false)] {
                std::error_code ec;
                if (recursive) {
                    // Removing a missing path recursively reports no error.
                    fs::remove_all(path, ec);
                } else if (!fs::remove(path, ec) && !ec) {
                    ec = std::make_error_code(std::errc::no_such_file_or_directory);
                }
                if (ec) throw PluginError(fmt::format("failed to remove {}: {}", path, ec.message()));
                return Reply::null();
            };
        }
        if (cmd == "read_file") {
            // The whole file is read into memory, and kReadLimit does not apply here.
            return [path = checked(host, c, "path")] { return Reply::from_bytes(read_whole(path)); };
        }
        if (cmd == "read_text_file") {
            return [path = checked(host, c, "path")] {
                auto bytes = read_whole(path);
                // The bytes are copied as they are, and they are not checked for valid UTF-8.
                return Reply::value(std::string(bytes.begin(), bytes.end()));
            };
        }
        if (cmd == "write_file") {
            // The data is decoded while the job is prepared, so bad base64 fails without touching
            // the file. create defaults to true.
            return [path = checked(host, c, "path"), data = base64_arg(c, "data"), append = arg_flag(c, "append", false),
                    create = arg_flag(c, "create", true)] {
                write_whole(path, data.data(), data.size(), append, create);
                return Reply::null();
            };
        }
        if (cmd == "write_text_file") {
            return [path = checked(host, c, "path"), text = arg_string(c, "text"), append = arg_flag(c, "append", false),
                    create = arg_flag(c, "create", true)] {
                write_whole(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), append, create);
                return Reply::null();
            };
        }
        if (cmd == "read_dir") {
            return [path = checked(host, c, "path")] {
                Json entries = Json::array();
                std::error_code ec;
                // An error while opening or advancing the listing ends the loop and fails the
                // whole call, dropping the entries already gathered. A type-check error for an
                // entry (e2) is ignored and reads as false.
                for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
                    std::error_code e2;
                    entries.push_back(Json{{"name", it->path().filename().string()},
                                           {"isFile", it->is_regular_file(e2)},
                                           {"isDirectory", it->is_directory(e2)},
                                           {"isSymlink", it->is_symlink(e2)}});
                }
                if (ec) throw PluginError(fmt::format("failed to read directory {}: {}", path, ec.message()));
                return Reply::value(entries);
            };
        }
        if (cmd == "rename" || cmd == "copy_file") {
            bool copy = cmd == "copy_file";
            // Both paths are checked against the same call scope, and either check can refuse the
            // call.
            std::string from = checked(host, c, copy ? "fromPath" : "oldPath");
            std::string to = checked(host, c, copy ? "toPath" : "newPath");
            return [from, to, copy] {
                std::error_code ec;
                if (copy) {
                    // copy_file replaces an existing target.
                    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
                } else {
                    fs::rename(from, to, ec);
                }
                if (ec) throw PluginError(fmt::format("failed to {} {} to {}: {}", copy ? "copy" : "rename", from, to, ec.message()));
                return Reply::null();
            };
        }
        if (cmd == "truncate") {
            // A missing len empties the file. A length past the end extends the file with zero
            // bytes.
            return [path = checked(host, c, "path"), len = c.args.contains("len") ? arg_u64(c, "len") : 0] {
                if (::truncate(path.c_str(), static_cast<off_t>(len)) != 0) {
                    throw PluginError(fmt::format("failed to truncate {}: {}", path, os_error()));
                }
                return Reply::null();
            };
        }
        if (cmd == "open" || cmd == "create") {
            // "create" is open with write, create and truncate, so an existing file is emptied.
            Json o = cmd == "create" ? Json{{"write", true}, {"create", true}, {"truncate", true}} : c.args.value("options", Json::object());
            if (!o.is_object()) throw PluginError("invalid args `options` for command `open`: expected an object");
            // When open_changes_files is true for the options, the path is checked against the
            // caller's write_file grants instead of this call's own scope. With no such grant,
            // every path is refused.
            std::string path = cmd == "open" && open_changes_files(o) ? checked(host, c, "path", grants_scope(host, c, "plugin:fs|write_file"))
                                                                      : checked(host, c, "path");
            bool read = o.value("read", false), write = o.value("write", false), append = o.value("append", false);
            bool truncate = o.value("truncate", false), create = o.value("create", false), create_new = o.value("createNew", false);
            // When no access flag is given, the file opens read-only.
            if (!read && !write && !append) read = true;
            // Write or append together with read gives O_RDWR. Write or append alone gives
            // O_WRONLY.
            int flags = O_CLOEXEC | ((write || append) ? (read ? O_RDWR : O_WRONLY) : O_RDONLY);
            if (append) flags |= O_APPEND;
            if (truncate) flags |= O_TRUNC;
            if (create || create_new) flags |= O_CREAT;
            // With O_CREAT and O_EXCL, the open fails if anything already exists at the path, a
            // link included.
            if (create_new) flags |= O_EXCL;
            // The job keeps a raw pointer, so the host must outlive every queued job.
            Host* h = &host;
            return [h, path, flags] {
                int fd = ::open(path.c_str(), flags, 0644);
                if (fd < 0) throw PluginError(fmt::format("failed to open file at path: {} with error: {}", path, os_error()));
                // The answer is the new resource id. The descriptor stays open while the resource
                // is held.
                return Reply::value(h->resources().add(std::make_shared<OpenFile>(fd)));
            };
        }
        if (cmd == "read") {
            auto file = file_of(host, c);
            std::uint64_t len = arg_u64(c, "len");
            return [file, len] {
                // The lock keeps the position query, size check and read together, with no seek or
                // write on the same handle in between.
                std::lock_guard lock(file->lock);
                // Never more than the rest of the file, so a huge length cannot exhaust memory.
                struct stat st {};
                off_t pos = ::lseek(file->fd(), 0, SEEK_CUR);
                std::uint64_t want = len;
                // Only regular files are clamped. For example, size 100, position 90 and len
                // 1,000,000,000 give want 10. For pipes and devices, len is used as given.
                if (fstat(file->fd(), &st) == 0 && S_ISREG(st.st_mode) && pos >= 0) {
                    want = std::min<std::uint64_t>(want, st.st_size > pos ? static_cast<std::uint64_t>(st.st_size - pos) : 0);
                }
                // A read that is still above the cap after clamping is refused, not shortened.
                if (want > kReadLimit) throw PluginError(fmt::format("a single read is limited to {} bytes", kReadLimit));
                return Reply::from_bytes(read_up_to(file->fd(), static_cast<std::size_t>(want), "file"));
            };
        }
        if (cmd == "seek") {
            auto file = file_of(host, c);
            std::int64_t offset = arg_i64(c, "offset");
            // 0, 1 and 2 mean from the start, from the current position and from the end. The
            // check keeps the kWhence index in range.
            std::uint64_t whence = c.args.value("whence", 0);
            if (whence > 2) throw PluginError("invalid args `whence` for command `seek`: expected 0, 1 or 2");
            return [file, offset, whence] {
                std::lock_guard lock(file->lock);
                static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
                off_t pos = ::lseek(file->fd(), static_cast<off_t>(offset), kWhence[whence]);
                if (pos < 0) throw PluginError(fmt::format("failed to seek: {}", os_error()));
                return Reply::value(static_cast<std::uint64_t>(pos));
            };
        }
        if (cmd == "write") {
            auto file = file_of(host, c);
            return [file, data = base64_arg(c, "data")] {
                std::lock_guard lock(file->lock);
                write_all(file->fd(), data.data(), data.size(), "file");
                // Answers the full byte count, because write_all either writes everything or
                // throws.
                return Reply::value(data.size());
            };
        }
        if (cmd == "fstat") {
            auto file = file_of(host, c);
            // fstat does not take the handle's lock, because it does not depend on the file
            // position.
            return [file] {
                struct stat st {};
                if (fstat(file->fd(), &st) != 0) throw PluginError(fmt::format("failed to get metadata: {}", os_error()));
                return Reply::value(file_info(st));
            };
        }
        if (cmd == "ftruncate") {
            auto file = file_of(host, c);
            std::uint64_t len = c.args.contains("len") ? arg_u64(c, "len") : 0;
            return [file, len] {
                // ftruncate does not take the lock either. A missing len empties the file, and the
                // file position stays where it was.
                if (::ftruncate(file->fd(), static_cast<off_t>(len)) != 0) throw PluginError(fmt::format("failed to truncate: {}", os_error()));
                return Reply::null();
            };
        }
        // A null job makes call answer not-available.
        return nullptr;
    }
};

}  // namespace

std::unique_ptr<Plugin> make_fs_plugin() { return std::make_unique<FsPlugin>(); }

}  // namespace webshell
