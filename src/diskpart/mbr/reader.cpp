/*
 * Parses an MBR from a byte source. It reads sector 0, checks the boot signature and all four
 * primary slots, then follows the linked extended boot records behind the first slot with an
 * extended type, recording one logical entry per record. read_mbr returns the raw table or a short
 * error text. read_mbr_result checks the sector size, drops empty entries, computes end LBAs and
 * byte sizes, and fills the bridge record. mbr_type_name maps a type byte to a label by table
 * lookup.
 */
#include "diskpart/mbr/reader.hpp"

#include <array>
#include <optional>
#include <utility>

#include <fmt/format.h>

namespace quorvane::diskpart::mbr {
namespace {

// The record itself is always 512 bytes whatever sector size is passed; only the position of each
// sector scales with that size.
constexpr std::size_t kSectorBytes = 512;
constexpr std::size_t kEntriesOffset = 446;
constexpr std::size_t kEntrySize = 16;

using Sector = std::array<std::uint8_t, kSectorBytes>;

// Little-endian, so the bytes 01 02 03 04 give 0x04030201.
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

struct RawEntry {
    std::uint8_t boot_flag;
    std::uint8_t type;
    std::uint32_t start_lba;
    std::uint32_t sectors;
};

// The entry for slot k starts at 446 + 16k, so slot 3 is at 494. The flag is byte 0, the type byte
// 4, the start LBA bytes 8 to 11 and the sector count bytes 12 to 15.
RawEntry entry_at(const Sector& sector, std::size_t slot) {
    const std::uint8_t* e = sector.data() + kEntriesOffset + slot * kEntrySize;
    return {e[0], e[4], le32(e + 8), le32(e + 12)};
}

bool has_boot_signature(const Sector& sector) { return sector[510] == 0x55 && sector[511] == 0xAA; }

// Exactly 0x00 and 0x80 pass; any bit set besides the top one fails.
bool boot_flag_valid(std::uint8_t flag) { return (flag & 0x7F) == 0; }

bool is_extended(std::uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85 || type == 0xC5 || type == 0xD5; }

// Called only with a failing status; Short and Failed both map to the deserialization text.
std::string read_error_text(ReadStatus status) {
    return status == ReadStatus::BadPosition ? "generic I/O error" : "deserialization failed";
}

// One sector at an LBA; positions that overflow 64 bits cannot be reached.
std::optional<std::string> read_sector(const ByteSource& source, std::uint64_t lba, std::uint32_t sector_size, Sector& out) {
    // Guards the multiplication below. With lba 2^33 and sector_size 2^31 the product would be
    // 2^64 and wrap, so that position is reported as unreachable instead.
    if (lba != 0 && sector_size > UINT64_MAX / lba) return read_error_text(ReadStatus::BadPosition);
    const auto status = source.read(lba * sector_size, out);
    if (status != ReadStatus::Ok) return read_error_text(status);
    return std::nullopt;
}

bridge::MbrParseResult failure(std::string message) { return {false, std::move(message), std::nullopt, {}}; }

}  // namespace

std::variant<MbrTable, std::string> read_mbr(const ByteSource& source, std::uint32_t sector_size) {
    Sector first{};
    if (auto error = read_sector(source, 0, sector_size, first)) return *error;
    // Without these two bytes at offsets 510 and 511, no slot is examined.
    if (!has_boot_signature(first)) return std::string("invalid MBR signature");

    MbrTable table;
    // The disk signature occupies bytes 440 to 443, read little-endian.
    table.disk_signature = le32(first.data() + 440);
    std::optional<RawEntry> extended;
    for (std::size_t slot = 0; slot < 4; ++slot) {
        const RawEntry e = entry_at(first, slot);
        // One bad flag in any of the four slots fails the whole read, even in a slot whose type is
        // zero.
        if (!boot_flag_valid(e.boot_flag)) return std::string("partition has invalid boot flag");
        // All four slots are kept and numbered 1 to 4, empty ones included; read_mbr_result drops
        // the type-0 entries later.
        table.entries.push_back({slot + 1, e.boot_flag, e.type, e.start_lba, e.sectors});
        // Only the first extended slot is followed; any later extended slot stays a plain entry.
        if (!extended && is_extended(e.type)) extended = e;
    }
    if (!extended) return table;

    // Each record's link must move forward, so the chain ends within the source.
    std::uint64_t offset = 0;
    // k counts the records read so far, giving logical numbers 5, 6, 7 and so on. Offsets are
    // relative to the extended slot's start, and a 32-bit start plus a 32-bit offset cannot
    // overflow 64 bits.
    for (std::uint64_t k = 0;; ++k) {
        Sector ebr{};
        std::optional<std::string> error = read_sector(source, std::uint64_t{extended->start_lba} + offset, sector_size, ebr);
        if (!error && !has_boot_signature(ebr)) error = "invalid MBR signature";
        // Only the first two entries of a record are checked and used: entry 0 is the logical
        // partition and entry 1 is the link to the next record.
        if (!error && !(boot_flag_valid(entry_at(ebr, 0).boot_flag) && boot_flag_valid(entry_at(ebr, 1).boot_flag))) {
            error = "partition has invalid boot flag";
        }
        if (error) {
            // A first record that is missing or not a record means no logical partitions.
            if (offset == 0) return table;
            return *error;
        }
        const RawEntry logical = entry_at(ebr, 0);
        // The logical start is relative to its own record. With the extended slot at 2048, this
        // record at offset 0 and an entry start of 63, the partition starts at 2111.
        table.entries.push_back({5 + k, logical.boot_flag, logical.type, std::uint64_t{extended->start_lba} + offset + logical.start_lba, logical.sectors});
        // The link is relative to the extended slot's start, not to the current record.
        const std::uint64_t next = entry_at(ebr, 1).start_lba;
        if (next == 0) return table;
        // A link at or before the current offset, such as one pointing back at its own record,
        // fails the whole read instead of returning the entries gathered so far.
        if (next <= offset) return std::string("inconsistent extended boot record");
        offset = next;
    }
}

bridge::MbrParseResult read_mbr_result(const ByteSource& source, std::uint64_t sector_size) {
    // The reader counts sectors in 32 bits: a size it cannot use, or none at all,
    // would place every sector at the same position.
    if (sector_size == 0 || sector_size > UINT32_MAX) {
        return failure(fmt::format("Failed to parse MBR: invalid sector size {}", sector_size));
    }
    // The cast is exact because of the range check above.
    auto read = read_mbr(source, static_cast<std::uint32_t>(sector_size));
    if (auto* error = std::get_if<std::string>(&read)) return failure(fmt::format("Failed to parse MBR: {}", *error));
    const auto& table = std::get<MbrTable>(read);

    bridge::MbrParseResult result;
    for (const auto& entry : table.entries) {
        // Type 0 marks an unused slot or record and is left out, so the reported counts exclude
        // such entries.
        if (entry.type == 0) continue;
        bridge::MbrPartition p;
        p.index = static_cast<std::uint8_t>(entry.number);
        p.name = fmt::format("Partition {}", entry.number);
        p.start_lba = entry.start_lba;
        // The end is inclusive: a start of 2048 with 1000 sectors ends at 3047. An entry with no
        // sectors reports its start as its end.
        p.end_lba = entry.sectors == 0 ? entry.start_lba : entry.start_lba + entry.sectors - 1;
        // Both factors fit in 32 bits, so the 64-bit product cannot overflow.
        p.size = std::uint64_t{entry.sectors} * sector_size;
        p.partition_type = entry.type;
        p.partition_type_name = mbr_type_name(entry.type);
        p.bootable = entry.boot_flag != 0;
        result.partitions.push_back(std::move(p));
    }
    result.success = true;
    result.message = fmt::format("Successfully parsed {} partitions", result.partitions.size());
    // The count is the filtered partition count, and the last field is the byte length of the
    // whole source.
    result.mbr_info = bridge::MbrInfo{table.disk_signature, result.partitions.size(), sector_size, source.size()};
    return result;
}

std::string unknown_mbr_type_name(std::uint8_t type) { return fmt::format("Unknown (0x{:02X})", type); }

std::string mbr_type_name(std::uint8_t type) {
    static constexpr std::pair<std::uint8_t, const char*> kNames[] = {
        {0x00, "Empty"}, {0x01, "FAT12"}, {0x04, "FAT16 <32M"}, {0x05, "Extended (CHS)"}, {0x06, "FAT16"},
        {0x07, "NTFS/EXFAT"}, {0x0B, "FAT32 (CHS)"}, {0x0C, "FAT32 (LBA)"}, {0x0E, "FAT16 (LBA)"}, {0x0F, "Extended (LBA)"},
        {0x11, "Hidden FAT12"}, {0x14, "Hidden FAT16 <32M"}, {0x16, "Hidden FAT16"}, {0x17, "Hidden NTFS"},
        {0x1B, "Hidden FAT32 (CHS)"}, {0x1C, "Hidden FAT32 (LBA)"}, {0x1E, "Hidden FAT16 (LBA)"}, {0x27, "PQSERVICE"},
        {0x39, "Plan 9"}, {0x3C, "PartitionMagic"}, {0x40, "Venix 80286"}, {0x41, "PPC PReP Boot"}, {0x42, "SFS/LDM"},
        {0x4D, "QNX4.x"}, {0x4E, "QNX4.x 2nd"}, {0x4F, "QNX4.x 3rd"}, {0x50, "OnTrack DM"}, {0x51, "OnTrack DM6 Aux1"},
        {0x52, "CP/M"}, {0x53, "OnTrack DM6 Aux3"}, {0x54, "OnTrack DM6"}, {0x55, "EZ-Drive"}, {0x56, "Golden Bow"},
        {0x5C, "Priam EDisk"}, {0x61, "SpeedStor"}, {0x63, "GNU HURD/SysV"}, {0x64, "Novell Netware"}, {0x65, "Novell Netware"},
        {0x70, "DiskSecure"}, {0x75, "PC/IX"}, {0x80, "Old Minix"}, {0x81, "Minix/old Linux"}, {0x82, "Linux Swap/Solaris"},
        {0x83, "Linux"}, {0x84, "OS/2 Hidden C:"}, {0x85, "Linux Extended"}, {0x86, "NTFT Mirror Set"}, {0x87, "NTFT Mirror Set"},
        {0x88, "Linux Plaintext"}, {0x8E, "Linux LVM"}, {0x93, "Amoeba"}, {0x94, "Amoeba BBT"}, {0x9F, "BSD/OS"},
        {0xA0, "IBM Thinkpad"}, {0xA5, "FreeBSD"}, {0xA6, "OpenBSD"}, {0xA7, "NeXTSTEP"}, {0xA8, "Darwin UFS"}, {0xA9, "NetBSD"},
        {0xAB, "Darwin Boot"}, {0xAF, "HFS/HFS+"}, {0xB7, "BSDI fs"}, {0xB8, "BSDI swap"}, {0xBB, "Boot Wizard"},
        {0xBE, "Solaris Boot"}, {0xBF, "Solaris"}, {0xC1, "DRDOS/Secure FAT12"}, {0xC4, "DRDOS/Secure FAT16 <32M"},
        {0xC6, "DRDOS/Secure FAT16"}, {0xC7, "Syrinx"}, {0xDA, "Non-FS Data"}, {0xDB, "CP/M/CTOS"}, {0xDE, "Dell Utility"},
        {0xDF, "BootIt"}, {0xE1, "DOS Access"}, {0xE3, "DOS R/O"}, {0xE4, "SpeedStor"}, {0xEB, "BeOS fs"}, {0xEE, "GPT Protective"},
        {0xEF, "EFI System"}, {0xF0, "Linux/PA-RISC"}, {0xF1, "SpeedStor"}, {0xF2, "DOS Secondary"}, {0xF4, "SpeedStor"},
        {0xFB, "VMware VMFS"}, {0xFC, "VMware VMKCORE"}, {0xFD, "Linux RAID"}, {0xFE, "LANstep/IBM PS2 IML"}, {0xFF, "Xenix BBT"},
    };
    // Pins the table's length, so adding or removing a name also means updating this count.
    static_assert(std::size(kNames) == 89);
    // Linear scan in which the first matching code wins; codes absent from the table fall through.
    for (const auto& [code, name] : kNames) {
        if (code == type) return name;
    }
    // For example, type 0x9A gives "Unknown (0x9A)", with two upper-case hex digits.
    return unknown_mbr_type_name(type);
}

}  // namespace quorvane::diskpart::mbr
