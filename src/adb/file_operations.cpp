// The ADB file operations: listing, status and transfers over the sync service;
// delete, make-directory and rename through the device's shell.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "adb/manager.hpp"
#include "file_replacement.hpp"

namespace quorvane::adb {

using tarnbridge::AdbClientError;

namespace {

// The local file being pushed.
class FileSource : public tarnbridge::ByteSource {
public:
    explicit FileSource(int fd) : fd_(fd) {}
    ~FileSource() override { ::close(fd_); }

    std::size_t read(std::span<std::uint8_t> buffer) override {
        while (true) {
            ssize_t n = ::read(fd_, buffer.data(), buffer.size());
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) throw AdbClientError::os(errno);
        }
    }

private:
    int fd_;
};

// A pulled file: complete before it takes the place of what the local name held,
// so a failed pull leaves any existing file untouched and no partial file behind.
class PulledFile : public tarnbridge::ByteSink {
public:
    explicit PulledFile(const std::string& target) {
        if (const int error = file_.open(target)) {
            throw AdbFailure(fmt::format("Cannot create local file: {}", tarnbridge::os_error_text(error)));
        }
    }

    void write_all(std::span<const std::uint8_t> bytes) override {
        while (!bytes.empty()) {
            ssize_t n = ::write(file_.fd(), bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                throw AdbClientError::os(errno);
            }
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        }
    }

    void commit() {
        if (const int error = file_.commit()) {
            throw AdbFailure(fmt::format("Pull failed: {}", tarnbridge::os_error_text(error)));
        }
    }

private:
    file::FileReplacement file_;
};

// Whether a listed name is one entry of the folder. No file's name is empty or holds a
// '/' or a NUL; such a name, or one of the folder itself or its parent, would send every
// command made from the entry's path (a delete among them) somewhere else.
bool is_entry_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

}  // namespace

std::string shell_quote(std::string_view text) {
    std::string quoted;
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted;
}

bridge::AdbFileEntry make_file_entry(std::string_view directory, const tarnbridge::AdbListEntry& entry) {
    std::string path;
    if (directory.empty()) {
        path = "/" + entry.name;
    } else if (directory.back() == '/') {
        path = fmt::format("{}{}", directory, entry.name);
    } else {
        path = fmt::format("{}/{}", directory, entry.name);
    }
    return {entry.name, std::move(path), entry.size, entry.kind == 2, entry.mtime, fmt::format("{:o}", entry.permissions)};
}

bridge::AdbDirectoryListing AdbManager::adb_list_directory_entries(const std::optional<std::string>& serial,
                                                                   const std::string& path) const {
    auto client = new_server_client(settings_);
    auto session = resolve_device(client, serial);
    std::vector<tarnbridge::AdbListEntry> entries;
    try {
        entries = session.list(path);
    } catch (const AdbClientError& e) {
        throw AdbFailure(fmt::format("Failed to list directory: {}", e.text()));
    }
    bridge::AdbDirectoryListing listing{path, {}};
    for (const auto& entry : entries) {
        if (is_entry_name(entry.name)) listing.items.push_back(make_file_entry(path, entry));
    }
    return listing;
}

bridge::AdbFileEntry AdbManager::adb_stat_path(const std::optional<std::string>& serial, const std::string& path) const {
    auto client = new_server_client(settings_);
    auto session = resolve_device(client, serial);
    tarnbridge::AdbStatReply reply;
    try {
        reply = session.stat(path);
    } catch (const AdbClientError& e) {
        throw AdbFailure(fmt::format("Stat failed: {}", e.text()));
    }
    // The sync service answers a path it cannot read with a mode of no type at all.
    if (reply.mode == 0) throw AdbFailure(fmt::format("Stat failed: no such file or directory: {}", path));
    std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return {std::move(name), path, reply.size, (reply.mode & 0x4000) != 0, reply.mtime, fmt::format("{:o}", reply.mode)};
}

void AdbManager::adb_push_from_file(const std::optional<std::string>& serial, const std::string& local_path,
                                    const std::string& remote_path) const {
    auto client = new_server_client(settings_);
    auto session = resolve_device(client, serial);
    int fd = ::open(local_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw AdbFailure(fmt::format("Cannot open local file: {}", tarnbridge::os_error_text(errno)));
    FileSource source(fd);
    try {
        session.push(source, remote_path);
    } catch (const AdbClientError& e) {
        throw AdbFailure(fmt::format("Push failed: {}", e.text()));
    }
}

void AdbManager::adb_pull_to_file(const std::optional<std::string>& serial, const std::string& remote_path,
                                  const std::string& local_path) const {
    auto client = new_server_client(settings_);
    auto session = resolve_device(client, serial);
    PulledFile file(local_path);
    try {
        session.pull(remote_path, file);
    } catch (const AdbClientError& e) {
        throw AdbFailure(fmt::format("Pull failed: {}", e.text()));
    }
    file.commit();
}

std::string AdbManager::adb_delete_path(const std::optional<std::string>& serial, const std::string& path) const {
    std::string quoted = shell_quote(path);
    while (!quoted.empty() && quoted.back() == '/') quoted.pop_back();
    return run_file_command(serial, fmt::format("rm -rf '{}'", quoted), "Delete failed: ");
}

std::string AdbManager::adb_make_directory_path(const std::optional<std::string>& serial, const std::string& path) const {
    return run_file_command(serial, fmt::format("mkdir -p '{}'", shell_quote(path)), "Make directory failed: ");
}

std::string AdbManager::adb_rename_path(const std::optional<std::string>& serial, const std::string& old_path,
                                        const std::string& new_path) const {
    return run_file_command(serial, fmt::format("mv '{}' '{}'", shell_quote(old_path), shell_quote(new_path)),
                            "Rename failed: ");
}

}  // namespace quorvane::adb
