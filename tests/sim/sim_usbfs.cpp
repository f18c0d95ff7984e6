// The fake system calls behind flashwire's Linux driver stand-in, answered by
// simulated boards: a sysfs folder, device nodes and the usbfs ioctls, with the
// kernel's answers (errno) where the boards or the test say so.
#include "sim_usbfs.hpp"

#include <dirent.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <variant>

#include <fmt/format.h>
#include <flashwire/flashwire.h>

namespace quorvane::sim {

namespace {

// Opened paths that begin with this root plus a slash are sysfs attributes; any other path is
// taken as a device node.
constexpr const char* kSysfs = "/sys/bus/usb/devices";
// Descriptors count up from here and are never reused, so a closed or made-up descriptor finds no
// file and gets EBADF.
constexpr int kFirstDescriptor = 1000;

// One sysfs entry; a null board marks a foreign device, which is listed but has no node that can
// be opened.
struct Listed {
    std::string name;  // "<bus>-<port>"
    std::uint8_t bus = 0;
    std::uint8_t port = 0;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    SimDevice* board = nullptr;  // null: another USB device
};

// After bulk_after passing bulk transfers, the next bulk_times transfers fail with bulk_errno;
// bulk_times 0 turns this off. A non-zero open_errno makes every open of the node fail.
struct Board {
    std::unique_ptr<SimDevice> device;
    int open_errno = 0;
    int bulk_errno = 0;
    std::uint64_t bulk_after = 0;
    std::uint32_t bulk_times = 0;
    std::optional<int> claimed_by;  // the descriptor holding interface 0
};

// The attribute's text is fixed when it is opened; offset carries sequential reads.
struct Attribute {
    std::string text;
    std::size_t offset = 0;
};

// generation is taken at open, so once the board re-enumerates this node is dead even though the
// descriptor stays open.
struct Node {
    std::size_t board = 0;
    std::uint64_t generation = 0;
    std::size_t offset = 0;
};

// names is a snapshot taken at opendir; entry is one buffer that each readdir overwrites.
struct FakeDir {
    std::vector<std::string> names;
    std::size_t next = 0;
    dirent entry{};
};

// Device, configuration, interface 0 and its two bulk endpoints, as a board's node
// reads them back.
std::vector<std::uint8_t> descriptors(const DeviceConfig& c) {
    // Device descriptor, 18 bytes: USB 2.00, control packet 64, one configuration; then 32 bytes
    // of configuration (0x80 bus-powered, 50 × 2 mA), one vendor-class interface and the
    // configured endpoints, 50 bytes in all.
    std::vector<std::uint8_t> d = {18, 1, 0x00, 0x02, 0, 0, 0, 64,
                                   std::uint8_t(kVendorId), std::uint8_t(kVendorId >> 8),
                                   std::uint8_t(kProductId), std::uint8_t(kProductId >> 8),
                                   0x00, 0x01, 0, 0, 0, 1};
    const std::uint16_t total = 9 + 9 + 7 + 7;
    const std::vector<std::uint8_t> rest = {
        9, 2, std::uint8_t(total), std::uint8_t(total >> 8), 1, 1, 0, 0x80, 50,  // configuration
        9, 4, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0,                                      // interface 0
        7, 5, c.endpoint_out, 2, 0x00, 0x02, 0,                                  // bulk OUT, 512
        7, 5, c.endpoint_in, 2, 0x00, 0x02, 0,                                   // bulk IN, 512
    };
    d.insert(d.end(), rest.begin(), rest.end());
    return d;
}

// Follows the system-call convention: errno set and -1 returned, also for ssize_t results.
int fail(int error) {
    errno = error;
    return -1;
}

}  // namespace

// Every field is guarded by mu; the public methods and the fake calls both take it.
struct SimUsbfs::Impl {
    mutable std::mutex mu;
    std::vector<Board> boards;
    std::vector<Listed> others;
    std::map<int, std::variant<Attribute, Node>> files;
    int next_descriptor = kFirstDescriptor;
    int open_dirs = 0;
    std::vector<std::string> calls;
    std::vector<std::string> violations;
    const fw_usbfs_table* previous_calls = nullptr;
    const fw_driver_table* previous_driver = nullptr;

    // Present boards and the other devices, in sysfs name order.
    std::vector<Listed> listing() const {
        // Rebuilt on each call, so an absent board drops out and a re-enumerated one shows its new
        // address. Names compare as strings: "1-10" sorts before "1-2".
        std::vector<Listed> all = others;
        for (const auto& b : boards) {
            if (!b.device->present()) continue;
            const auto& c = b.device->config();
            all.push_back({fmt::format("{}-{}", c.bus, c.port), c.bus, c.port, kVendorId, kProductId, b.device.get()});
        }
        std::sort(all.begin(), all.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
        return all;
    }

    std::optional<std::size_t> board_index(const SimDevice* device) const {
        for (std::size_t i = 0; i < boards.size(); ++i) {
            if (boards[i].device.get() == device) return i;
        }
        return std::nullopt;
    }

    int add_file(std::variant<Attribute, Node> file) {
        const int fd = next_descriptor++;
        files.emplace(fd, std::move(file));
        return fd;
    }

    int open_attribute(const std::string& path) {
        // <root>/<name>/<attribute>
        const std::string rest = path.substr(std::strlen(kSysfs) + 1);
        const auto slash = rest.find('/');
        if (slash == std::string::npos) return fail(EISDIR);
        const std::string name = rest.substr(0, slash);
        const std::string attribute = rest.substr(slash + 1);
        for (const auto& l : listing()) {
            if (l.name != name) continue;
            // A foreign device has no USB address, so devnum reports its port.
            const std::uint8_t address = l.board ? l.board->address() : l.port;
            if (attribute == "busnum") return add_file(Attribute{fmt::format("{}\n", l.bus)});
            if (attribute == "devnum") return add_file(Attribute{fmt::format("{}\n", address)});
            // Four lowercase hex digits and a newline, e.g. "1f3a\n".
            if (attribute == "idVendor") return add_file(Attribute{fmt::format("{:04x}\n", l.vendor)});
            if (attribute == "idProduct") return add_file(Attribute{fmt::format("{:04x}\n", l.product)});
            // Only these four attributes exist; interface names such as "1-1:1.0" never match a
            // listed name.
            return fail(ENOENT);
        }
        return fail(ENOENT);
    }

    int open_node(const std::string& path) {
        // Recorded before any check, so failed opens appear in the calls too.
        calls.push_back("open " + path);
        unsigned bus = 0, address = 0;
        // "/dev/bus/usb/001/005" gives bus 1, address 5; a node path from before a re-enumeration
        // matches no board's current address.
        if (std::sscanf(path.c_str(), "/dev/bus/usb/%3u/%3u", &bus, &address) != 2) return fail(ENOENT);
        for (std::size_t i = 0; i < boards.size(); ++i) {
            auto& b = boards[i];
            if (!b.device->present() || b.device->bus() != bus || b.device->address() != address) continue;
            if (b.open_errno != 0) return fail(b.open_errno);
            return add_file(Node{i, b.device->generation(), 0});
        }
        return fail(ENOENT);
    }

    Node* node(int fd) {
        auto it = files.find(fd);
        // Null for an unknown descriptor and for an attribute, so ioctls on attribute files get
        // EBADF.
        return it == files.end() ? nullptr : std::get_if<Node>(&it->second);
    }

    // The usbfs requests flashwire makes; `lock` is let go around a bulk transfer,
    // which may wait at the board's gate.
    int ioctl(std::unique_lock<std::mutex>& lock, int fd, unsigned long request, void* argument) {
        Node* n = node(fd);
        if (!n) return fail(EBADF);
        Board& b = boards[n->board];
        // Gone: unplugged, or re-enumerated since this node was opened.
        const bool gone = !b.device->present() || b.device->generation() != n->generation;
        switch (request) {
        case USBDEVFS_IOCTL: {
            auto* io = static_cast<usbdevfs_ioctl*>(argument);
            // DISCONNECT is the only USBDEVFS_IOCTL sub-request handled; any other falls through
            // to the unknown-request violation.
            if (io->ioctl_code != int(USBDEVFS_DISCONNECT)) break;
            calls.push_back(fmt::format("disconnect {}", io->ifno));
            // ENODATA while present is the answer for an interface with no kernel driver bound.
            return fail(gone ? ENODEV : ENODATA);  // no kernel driver is bound
        }
        case USBDEVFS_CLAIMINTERFACE: {
            const unsigned interface = *static_cast<unsigned*>(argument);
            calls.push_back(fmt::format("claim {}", interface));
            if (gone) return fail(ENODEV);
            if (interface != 0) return fail(EINVAL);
            // A repeat claim on the same descriptor is recorded as a violation but still succeeds.
            if (b.claimed_by == fd) violations.push_back("interface 0 claimed twice");
            if (b.claimed_by && b.claimed_by != fd) return fail(EBUSY);
            // A claim refused by the board leaves claimed_by unchanged.
            if (b.device->claim_fails()) return fail(EBUSY);
            b.claimed_by = fd;
            return 0;
        }
        case USBDEVFS_RELEASEINTERFACE: {
            const unsigned interface = *static_cast<unsigned*>(argument);
            calls.push_back(fmt::format("release {}", interface));
            // Only the descriptor holding interface 0 may release it; the claim is cleared even
            // when the board is gone, which then gets ENODEV.
            if (b.claimed_by != fd || interface != 0) {
                violations.push_back("release of an interface that is not claimed");
                return fail(EINVAL);
            }
            b.claimed_by.reset();
            return gone ? fail(ENODEV) : 0;
        }
        case USBDEVFS_BULK: {
            auto* bulk = static_cast<usbdevfs_bulktransfer*>(argument);
            calls.push_back(fmt::format("bulk {:#04x} {}", bulk->ep, bulk->len));
            const auto& config = b.device->config();
            // Bit 7 gives the direction, and the address must equal the configured endpoint for
            // that direction (0x82 IN by default); anything else is refused before reaching the
            // board.
            const bool in = (bulk->ep & 0x80) != 0;
            if (bulk->ep != (in ? config.endpoint_in : config.endpoint_out)) {
                violations.push_back(fmt::format("bulk transfer on endpoint {:#04x}, which the board does not have", bulk->ep));
                return fail(ENOENT);
            }
            // Only recorded: the transfer still goes ahead.
            if (b.claimed_by != fd) violations.push_back("bulk transfer without a claimed interface");
            // bulk_after counts down only while failures remain: with after 2, two transfers pass
            // and the third fails; it stays 0 afterwards, so each following transfer fails until
            // bulk_times runs out.
            if (b.bulk_times > 0 && b.bulk_after-- == 0) {
                b.bulk_after = 0;
                --b.bulk_times;
                return fail(b.bulk_errno);
            }
            // Device and generation are copied out because add_device or close may move or erase
            // boards and files while the lock is released.
            SimDevice* device = b.device.get();
            const std::uint64_t generation = n->generation;
            // The board may hold the transfer at its gate or delay it; releasing the lock lets
            // other fake calls and the public methods run meanwhile.
            lock.unlock();
            const Transfer t = in ? device->host_in(generation, static_cast<std::uint8_t*>(bulk->data), bulk->len)
                                  : device->host_out(generation, static_cast<const std::uint8_t*>(bulk->data), bulk->len);
            lock.lock();
            switch (t.status) {
            // The byte count may be less than requested, or zero, when the board cuts a transfer
            // short.
            case Transfer::Status::Ok: return int(t.moved);
            case Transfer::Status::Stall: return fail(EPIPE);
            case Transfer::Status::NoDevice: return fail(ENODEV);
            case Transfer::Status::Timeout: return fail(ETIMEDOUT);
            }
            // Any other status value is answered with EIO.
            return fail(EIO);
        }
        default: break;
        }
        // Requests not handled above land here and get ENOTTY.
        violations.push_back(fmt::format("unknown usbfs request {:#x}", request));
        return fail(ENOTTY);
    }

    // With `at` set this is pread. An attribute's offset moves on pread as well, but a node's
    // offset only moves on read.
    ssize_t read(int fd, void* buffer, std::size_t size, std::optional<std::size_t> at) {
        auto it = files.find(fd);
        if (it == files.end()) return fail(EBADF);
        if (auto* a = std::get_if<Attribute>(&it->second)) {
            std::size_t& offset = a->offset;
            if (at) offset = *at;
            // An offset past the end clamps to zero bytes: "1\n" read 64 at a time gives 2 bytes,
            // then 0.
            const std::size_t n = std::min(size, a->text.size() - std::min(offset, a->text.size()));
            std::memcpy(buffer, a->text.data() + offset, n);
            offset += n;
            return ssize_t(n);
        }
        auto& n = std::get<Node>(it->second);
        calls.push_back("descriptors");
        // Built from the config on every read, and not tied to the generation, so a dead node
        // still reads descriptors.
        const auto bytes = descriptors(boards[n.board].device->config());
        std::size_t offset = at ? *at : n.offset;
        const std::size_t count = std::min(size, bytes.size() - std::min(offset, bytes.size()));
        std::memcpy(buffer, bytes.data() + offset, count);
        if (!at) n.offset += count;
        return ssize_t(count);
    }

    int close(int fd) {
        auto it = files.find(fd);
        if (it == files.end()) return fail(EBADF);
        if (auto* n = std::get_if<Node>(&it->second)) {
            calls.push_back("close");
            // Closing the node lets go of what it claimed, as the kernel does.
            if (boards[n->board].claimed_by == fd) boards[n->board].claimed_by.reset();
        }
        // The number is never handed out again, so a second close of it gets EBADF.
        files.erase(it);
        return 0;
    }
};

namespace {

// The live SimUsbfs's state; every fake call dereferences it, so there must be exactly one
// SimUsbfs while flashwire uses the table.
SimUsbfs::Impl* current = nullptr;

DIR* fake_opendir(const char* path) {
    std::lock_guard lock(current->mu);
    if (std::strcmp(path, kSysfs) != 0) {
        errno = ENOENT;
        return nullptr;
    }
    auto* dir = new FakeDir;
    // Each device gives two entries, "<bus>-<port>" and its interface "<bus>-<port>:1.0", after
    // "." and "..".
    dir->names = {".", ".."};
    for (const auto& l : current->listing()) {
        dir->names.push_back(l.name);
        dir->names.push_back(l.name + ":1.0");  // its interface
    }
    ++current->open_dirs;
    return reinterpret_cast<DIR*>(dir);
}

// Takes no lock: it touches only the FakeDir's own snapshot.
dirent* fake_readdir(DIR* d) {
    auto* dir = reinterpret_cast<FakeDir*>(d);
    if (dir->next == dir->names.size()) return nullptr;
    const auto& name = dir->names[dir->next++];
    // snprintf cuts a name that is too long to fit d_name and keeps it NUL-terminated.
    std::snprintf(dir->entry.d_name, sizeof dir->entry.d_name, "%s", name.c_str());
    return &dir->entry;
}

int fake_closedir(DIR* d) {
    std::lock_guard lock(current->mu);
    delete reinterpret_cast<FakeDir*>(d);
    --current->open_dirs;
    return 0;
}

int fake_open(const char* path, int) {
    std::lock_guard lock(current->mu);
    const std::string p = path;
    // The root itself with no trailing slash falls to open_node, fails its sscanf and gets ENOENT.
    if (p.rfind(std::string(kSysfs) + "/", 0) == 0) return current->open_attribute(p);
    return current->open_node(p);
}

ssize_t fake_read(int fd, void* buffer, std::size_t size) {
    std::lock_guard lock(current->mu);
    return current->read(fd, buffer, size, std::nullopt);
}

ssize_t fake_pread(int fd, void* buffer, std::size_t size, off_t offset) {
    std::lock_guard lock(current->mu);
    return current->read(fd, buffer, size, std::size_t(offset));
}

int fake_ioctl(int fd, unsigned long request, void* argument) {
    // A unique_lock, so ioctl can release it around a bulk transfer.
    std::unique_lock lock(current->mu);
    return current->ioctl(lock, fd, request, argument);
}

int fake_close(int fd) {
    std::lock_guard lock(current->mu);
    return current->close(fd);
}

// Positional: the order must match the fields of fw_usbfs_table.
const fw_usbfs_table fake_calls = {
    fake_opendir, fake_readdir, fake_closedir, fake_open, fake_read, fake_pread, fake_ioctl, fake_close,
};

}  // namespace

// The fake calls can run as soon as the table is installed, so current is set first; the returned
// tables are kept for the destructor.
SimUsbfs::SimUsbfs() : impl_(std::make_unique<Impl>()) {
    current = impl_.get();
    fw_usbfs_set_sysfs_root(nullptr);
    impl_->previous_driver = fw_set_driver_table(nullptr);
    impl_->previous_calls = fw_set_usbfs_table(&fake_calls);
}

// The earlier tables are put back before current is cleared.
SimUsbfs::~SimUsbfs() {
    fw_set_usbfs_table(impl_->previous_calls);
    fw_set_driver_table(impl_->previous_driver);
    current = nullptr;
}

SimDevice& SimUsbfs::add_device(DeviceConfig config) {
    std::lock_guard lock(impl_->mu);
    impl_->boards.push_back(Board{std::make_unique<SimDevice>(std::move(config))});
    // Boards may move as the vector grows, but each device sits behind its unique_ptr, so the
    // returned reference stays valid.
    return *impl_->boards.back().device;
}

void SimUsbfs::add_foreign_device(std::uint16_t vendor_id, std::uint16_t product_id, std::uint8_t bus, std::uint8_t port) {
    std::lock_guard lock(impl_->mu);
    // Appears in sysfs listings and attributes only; open_node searches boards alone, so opening
    // its node gets ENOENT.
    impl_->others.push_back({fmt::format("{}-{}", bus, port), bus, port, vendor_id, product_id, nullptr});
}

void SimUsbfs::set_open_errno(std::size_t index, int error) {
    std::lock_guard lock(impl_->mu);
    // index counts boards in add_device order; at() throws for a bad one.
    impl_->boards.at(index).open_errno = error;
}

void SimUsbfs::fail_bulk(std::size_t index, int error, std::uint64_t after, std::uint32_t times) {
    std::lock_guard lock(impl_->mu);
    auto& b = impl_->boards.at(index);
    b.bulk_errno = error;
    b.bulk_after = after;
    b.bulk_times = times;
}

std::vector<std::string> SimUsbfs::calls() const {
    std::lock_guard lock(impl_->mu);
    return impl_->calls;
}

int SimUsbfs::open_descriptors() const {
    std::lock_guard lock(impl_->mu);
    // Descriptors and directories not yet closed; zero once the host has closed everything it
    // opened.
    return int(impl_->files.size()) + impl_->open_dirs;
}

std::vector<std::string> SimUsbfs::violations() const {
    std::lock_guard lock(impl_->mu);
    // usbfs-level violations come first, then each board's own, tagged "board <index>: ".
    auto all = impl_->violations;
    for (std::size_t i = 0; i < impl_->boards.size(); ++i) {
        for (const auto& v : impl_->boards[i].device->violations()) all.push_back(fmt::format("board {}: {}", i, v));
    }
    return all;
}

}  // namespace quorvane::sim
