#include "file_replacement.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

#include <fmt/format.h>

namespace quorvane::file {
namespace {

// As many links as the system itself follows before it gives up.
constexpr int kMaxLinkHops = 40;

std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path a plain create would write to: links followed to their end. `existing`
// receives the status of that file when it exists. Answers 0 or the error code.
int resolve_links(std::string& path, struct stat& status, bool& exists) {
    for (int hops = 0;; ++hops) {
        if (::lstat(path.c_str(), &status) != 0) {
            if (errno != ENOENT) return errno;
            exists = false;
            return 0;
        }
        if (!S_ISLNK(status.st_mode)) {
            exists = true;
            return 0;
        }
        if (hops == kMaxLinkHops) return ELOOP;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return errno;
        if (static_cast<std::size_t>(n) >= target.size()) return ENAMETOOLONG;
        target.resize(static_cast<std::size_t>(n));
        path = target.starts_with('/') ? target : folder_of(path) + "/" + target;
    }
}

// Creating the file would be refused without write permission. The system does not
// check it for root, so a file with no write bit at all is refused explicitly.
int check_writable(int folder, const std::string& name, const struct stat& status) {
    if (::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) != 0) return errno;
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
    return 0;
}

}  // namespace

FileReplacement::~FileReplacement() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlinkat(folder_, temporary_.c_str(), 0);
    if (folder_ >= 0) ::close(folder_);
}

int FileReplacement::open(std::string path) {
    if (path.empty()) return ENOENT;
    if (path.back() == '/') return EISDIR;
    struct stat status {};
    bool exists = false;
    if (const int error = resolve_links(path, status, exists)) return error;
    if (exists && S_ISDIR(status.st_mode)) return EISDIR;

    // Everything below names the file relative to its folder, so the temporary
    // name's length never depends on how long the path is.
    folder_ = ::open(folder_of(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) return errno;
    name_ = name_of(path);

    if (exists && !S_ISREG(status.st_mode)) {
        // Not replaceable by a file. Opening without blocking turns a pipe that
        // nobody reads into an error instead of a wait without end.
        fd_ = ::openat(folder_, name_.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return errno;
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
        return 0;
    }
    if (exists) {
        if (const int error = check_writable(folder_, name_, status)) return error;
    }

    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = fmt::format(".quorvane-{:016x}.part", random());
        // Mode 0666 before the umask, as a plainly created file would get.
        const int fd = ::openat(folder_, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            temporary_ = std::move(candidate);
            if (exists) {
                if (::geteuid() == 0 && (status.st_uid != ::geteuid() || status.st_gid != ::getegid())) {
                    (void)::fchown(fd_, status.st_uid, status.st_gid);
                }
                (void)::fchmod(fd_, status.st_mode & 07777);
            }
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

int FileReplacement::commit() {
    if (fd_ >= 0 && ::close(std::exchange(fd_, -1)) != 0) return errno;
    if (temporary_.empty()) return 0;
    if (::renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0) return errno;
    temporary_.clear();
    return 0;
}

}  // namespace quorvane::file
