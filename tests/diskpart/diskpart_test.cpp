// MBR and GPT commands: the readers' rules and texts on hand-made tables, the
// answers against sfdisk's own reading of the images it made, and damaged tables.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fmt/format.h>

#include "analysis_support.hpp"
#include "diskpart/gpt/reader.hpp"
#include "diskpart/mbr/reader.hpp"

namespace quorvane::test {
namespace {

using diskpart::gpt::Guid;

// Writes the low `size` bytes of `value` little-endian from `at`; for example, value 2048 with
// size 4 gives 00 08 00 00. Nothing here grows the buffer, so it must already reach at + size.
// That is why put_mbr and make_gpt size their images before calling it.
void put_le(Bytes& out, std::size_t at, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) out.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// The four fields of a 16-byte MBR entry that the tests set. All default to zero, so an empty
// initializer writes a slot of type 0, which the reader leaves out of its list.
struct Slot {
    std::uint8_t boot = 0;
    std::uint8_t type = 0;
    std::uint32_t start = 0;
    std::uint32_t sectors = 0;
};

// One MBR or EBR sector at `offset`, growing the image as needed.
void put_mbr(Bytes& image, std::size_t offset, std::vector<Slot> slots, bool signature = true, std::uint32_t disk_signature = 0xCAFE0001) {
    // The image only grows, and new bytes are zero. Writing a record at sector 100 of a one-sector
    // image therefore also creates the zeroed sectors in between, and every byte this helper does
    // not set stays zero.
    if (image.size() < offset + 512) image.resize(offset + 512, 0);
    // Every record written here, extended ones included, carries the disk signature at byte 440.
    // The default 0xCAFE0001 is the 3405643777 that PrimarySlots expects as disk_signature.
    put_le(image, offset + 440, disk_signature, 4);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // Entries start at byte 446, 16 bytes apart. Within one, byte 0 is the boot flag, byte 4
        // the type, bytes 8 to 11 the start and 12 to 15 the sector count, both counted in
        // sectors. Slot i of the list lands in entry i, so the list's second slot is partition 2
        // in the reader's numbering.
        const std::size_t e = offset + 446 + 16 * i;
        image[e] = slots[i].boot;
        image[e + 4] = slots[i].type;
        put_le(image, e + 8, slots[i].start, 4);
        put_le(image, e + 12, slots[i].sectors, 4);
    }
    // 0x55 then 0xAA at bytes 510 and 511 is the mark the reader requires; a sector without it
    // yields "invalid MBR signature", as the 512-zero-byte case shows.
    if (signature) {
        image[offset + 510] = 0x55;
        image[offset + 511] = 0xAA;
    }
}

// Runs the data form of the MBR command. A null sector size lets the command choose, and the
// expected answers show that choice is 512.
Json mbr(const Bytes& image, Json sector_size = nullptr) { return invoke("parse_mbr_from_data", {{"data", image}, {"sectorSize", sector_size}}); }

// The whole answer every MBR failure must equal, so a test also checks that no partial mbr_info or
// partition list comes back beside the message.
Json mbr_failure(const std::string& message) {
    return Json{{"success", false}, {"message", message}, {"mbr_info", nullptr}, {"partitions", Json::array()}};
}

// The listed (index, absolute start) pairs.
std::vector<std::pair<int, std::uint64_t>> starts(const Json& answer) {
    // Reduces an answer to index and absolute start per listed partition, which is enough to
    // follow a chain walk without restating names and sizes.
    std::vector<std::pair<int, std::uint64_t>> out;
    for (const auto& p : answer["partitions"]) out.emplace_back(p["index"].get<int>(), p["start_lba"].get<std::uint64_t>());
    return out;
}

TEST(Mbr, PrimarySlots) {
    Bytes ntfs;
    // Slots 1 and 3 are empty and do not appear, yet the others keep their slot numbers 2 and 4.
    // Expected end_lba is 2048 + 204800 - 1 = 206847 and size is 204800 × 512 = 104857600 bytes.
    // The zero-length slot 4 shows end_lba equal to its start and size 0, and total_size is the
    // 512-byte image length.
    put_mbr(ntfs, 0, {{}, {0x80, 0x07, 2048, 204800}, {}, {0, 0xEE, 1, 0}});
    EXPECT_EQ(mbr(ntfs), Json::parse(R"({"success":true,"message":"Successfully parsed 2 partitions",
        "mbr_info":{"disk_signature":3405643777,"partition_count":2,"sector_size":512,"total_size":512},
        "partitions":[
          {"index":2,"name":"Partition 2","start_lba":2048,"end_lba":206847,"size":104857600,"partition_type":7,
           "partition_type_name":"NTFS/EXFAT","bootable":true},
          {"index":4,"name":"Partition 4","start_lba":1,"end_lba":1,"size":0,"partition_type":238,
           "partition_type_name":"GPT Protective","bootable":false}]})"));
    // With 4096-byte sectors the LBAs stay the same and only the byte size scales: 204800 × 4096 =
    // 838860800.
    const Json wide = mbr(ntfs, 4096);
    EXPECT_EQ(wide["partitions"][0]["end_lba"], 206847);
    EXPECT_EQ(wide["partitions"][0]["size"], 838860800);
    EXPECT_EQ(wide["mbr_info"]["sector_size"], 4096);

    Bytes names;
    // The type-0 third slot is dropped, so three names come back. A type with no known name is
    // shown as "Unknown (0x0A)", with two upper-case hex digits.
    put_mbr(names, 0, {{0, 0x0A, 1, 1}, {0, 0xEF, 2, 1}, {0, 0x00, 3, 1}, {0, 0x85, 4, 1}});
    std::vector<std::string> got;
    const Json named = mbr(names);
    ASSERT_EQ(named["success"], true) << named;
    for (const auto& p : named["partitions"]) got.push_back(p["partition_type_name"]);
    EXPECT_EQ(got, (std::vector<std::string>{"Unknown (0x0A)", "EFI System", "Linux Extended"}));
    // The name table still has an entry for type 0, even though such slots never reach the list.
    EXPECT_EQ(diskpart::mbr::mbr_type_name(0x00), "Empty");

    // A signed sector with no slots is a success with zero partitions, not a refusal.
    Bytes empty;
    put_mbr(empty, 0, {});
    EXPECT_EQ(mbr(empty)["message"], "Successfully parsed 0 partitions");
    EXPECT_EQ(mbr(empty)["partitions"], Json::array());
}

TEST(Mbr, RefusalsAndTheirTexts) {
    Bytes bad_flag;
    // The third slot is otherwise empty, but its boot flag 0x01 is still checked and refuses the
    // whole table, while the first slot's 0x80 is accepted.
    put_mbr(bad_flag, 0, {{0x80, 0x83, 1, 1}, {}, {0x01, 0x00, 0, 0}});
    Bytes ok;
    put_mbr(ok, 0, {{0, 0x83, 1, 1}});
    struct Case {
        const char* name;
        Bytes data;
        Json sector_size;
        std::string message;
    };
    // The size check comes before the signature check (511 bytes versus 512 zero bytes). Sector
    // sizes of 0 and 2^32 are refused in-band, with the number quoted.
    const Case cases[] = {
        {"511 bytes", Bytes(511, 0), nullptr, "Data too small to contain MBR"},
        {"512 zero bytes", Bytes(512, 0), nullptr, "Failed to parse MBR: invalid MBR signature"},
        {"boot flag 0x01 in an unused slot", bad_flag, nullptr, "Failed to parse MBR: partition has invalid boot flag"},
        {"sector size 0", ok, 0, "Failed to parse MBR: invalid sector size 0"},
        {"sector size 2^32", ok, 4294967296ULL, "Failed to parse MBR: invalid sector size 4294967296"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mbr(c.data, c.sector_size), mbr_failure(c.message));
    }
    // A negative size fails argument decoding before any reader runs, so the answer carries a
    // "rejected" text rather than the failure shape above.
    EXPECT_EQ(invoke("parse_mbr_from_data", {{"data", ok}, {"sectorSize", -1}}).value("rejected", ""),
              "invalid args `sectorSize` for command `parse_mbr_from_data`: invalid value: integer `-1`, expected u64");
}

// An extended partition at LBA 100 in slot 2 whose chain has records at offsets 0,
// 10 and 20.
Bytes chained(std::size_t sector = 512) {
    Bytes image;
    // Slot 2 is an extended partition of type 0x0F covering LBAs 100 to 199. The records below sit
    // at byte offset LBA × `sector`, so the same layout serves 4096-byte sectors.
    put_mbr(image, 0, {{0, 0x83, 1, 50}, {0, 0x0F, 100, 100}});
    // Each record's first entry starts relative to the record itself (100 + 2 = 102). Its second
    // entry, type 0x05, links to the next record relative to the extended start (100 + 10 = 110).
    put_mbr(image, 100 * sector, {{0, 0x83, 2, 5}, {0, 0x05, 10, 10}});
    // This logical partition is bootable and starts at 110 + 3 = 113; the link reaches 100 + 20 =
    // 120.
    put_mbr(image, 110 * sector, {{0x80, 0x82, 3, 5}, {0, 0x05, 20, 10}});
    // The last record holds a type-0 entry and an empty link, which ends the walk.
    put_mbr(image, 120 * sector, {{0, 0x00, 4, 5}, {}});
    return image;
}

TEST(Mbr, ExtendedBootRecordChain) {
    const Json answer = mbr(chained());
    // Logical partitions are numbered from 5, after the four primary slots.
    EXPECT_EQ(answer["message"], "Successfully parsed 4 partitions");
    // Record 7's entry has type 0: it is skipped but keeps its number from the others.
    EXPECT_EQ(starts(answer), (std::vector<std::pair<int, std::uint64_t>>{{1, 1}, {2, 100}, {5, 102}, {6, 113}}));
    // The extended slot itself is listed, named after type 0x0F.
    EXPECT_EQ(answer["partitions"][1]["partition_type_name"], "Extended (LBA)");
    EXPECT_EQ(answer["partitions"][3]["bootable"], true);
    // Built and read with 4096-byte sectors, the chain gives the same LBAs, since starts and links
    // are counted in sectors.
    EXPECT_EQ(starts(mbr(chained(4096), 4096)), starts(answer));

    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        std::string message;  // empty: success with the primary slots only
    };
    // Damage to the first record drops the chain and keeps the primaries, while damage to a later
    // record, or one only partly present, fails the whole parse. Byte 446 + 16 is a record's
    // second-entry boot flag and + 8 its start. "Link to itself" points record 110 at 100 + 10 =
    // 110, and "link backwards" points record 120 at 105; that refusal is expected even though the
    // entry's type is still 0.
    const Case cases[] = {
        {"first record without signature", [](Bytes& b) { b[100 * 512 + 510] = 0; }, ""},
        {"first record beyond the data", [](Bytes& b) { b.resize(100 * 512); }, ""},
        {"second record without signature", [](Bytes& b) { b[110 * 512 + 511] = 0; }, "Failed to parse MBR: invalid MBR signature"},
        {"second record beyond the data", [](Bytes& b) { b.resize(110 * 512 + 100); }, "Failed to parse MBR: deserialization failed"},
        {"bad flag in a record's link", [](Bytes& b) { b[110 * 512 + 446 + 16] = 0x02; }, "Failed to parse MBR: partition has invalid boot flag"},
        {"link to itself", [](Bytes& b) { put_le(b, 110 * 512 + 446 + 16 + 8, 10, 4); }, "Failed to parse MBR: inconsistent extended boot record"},
        {"link backwards", [](Bytes& b) { put_le(b, 120 * 512 + 446 + 16 + 8, 5, 4); }, "Failed to parse MBR: inconsistent extended boot record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = chained();
        c.damage(image);
        const Json answer = mbr(image);
        if (c.message.empty()) {
            EXPECT_EQ(starts(answer), (std::vector<std::pair<int, std::uint64_t>>{{1, 1}, {2, 100}}));
        } else {
            EXPECT_EQ(answer, mbr_failure(c.message));
        }
    }
}

TEST(Mbr, FileFormAndTotalSize) {
    TempDir dir;
    write_file(dir / "short.img", Bytes(100, 0));
    Bytes image = chained();
    // Padding to 200 sectors makes the file longer than the chain, so total_size reports the data
    // length: 200 × 512 = 102400.
    image.resize(200 * 512, 0);
    write_file(dir / "disk.img", image);
    const auto missing = (dir / "none.img").string();
    EXPECT_EQ(invoke("parse_mbr_from_file", {{"filePath", missing}}), mbr_failure("File not found: " + missing));
    // Through a file, the 100-byte image fails with "deserialization failed", not the "Data too
    // small" text the data form gives below 512 bytes.
    EXPECT_EQ(invoke("parse_mbr_from_file", {{"filePath", (dir / "short.img").string()}}), mbr_failure("Failed to parse MBR: deserialization failed"));
    // The file form answers exactly like the data form for the same bytes.
    EXPECT_EQ(invoke("parse_mbr_from_file", {{"filePath", (dir / "disk.img").string()}}), mbr(image));
    EXPECT_EQ(mbr(image)["mbr_info"]["total_size"], 200 * 512);
    ::chmod((dir / "short.img").c_str(), 0);
    // Root can open the file despite mode 0, so the permission text, which carries the OS error
    // text and number, is only checked for other users.
    if (::geteuid() != 0) {
        EXPECT_EQ(invoke("parse_mbr_from_file", {{"filePath", (dir / "short.img").string()}})["message"],
                  "Failed to open file: Permission denied (os error 13)");
    }
}

TEST(Mbr, AgreesWithSfdisk) {
    TempDir dir;
    const auto image = (dir / "disk.img").string();
    // A sparse 64 MiB image; sfdisk writes the table below, and its JSON reading of the result is
    // the reference.
    run("truncate -s 64M " + image);
    // Three primaries, slot 2 being an extended partition of type f spanning LBAs 22528 to 62527,
    // and three logical partitions 5 to 7 inside it.
    write_file(dir / "layout", std::string_view("label: dos\n"
                                                "start=2048, size=20480, type=7, bootable\n"
                                                "start=22528, size=40000, type=f\n"
                                                "start=90000, size=1000, type=ef\n"
                                                "disk.img5 : start=24576, size=10000, type=83\n"
                                                "disk.img6 : start=36864, size=10000, type=82\n"
                                                "disk.img7 : start=49152, size=8000, type=8e\n"));
    // sfdisk runs in the image's directory on the bare file name, matching the disk.imgN names
    // used in the layout.
    run(fmt::format("cd {} && sfdisk -q disk.img < layout", dir.path().string()));
    const Json ours = invoke("parse_mbr_from_file", {{"filePath", image}});
    const Json theirs = Json::parse(run("sfdisk -J " + image))["partitiontable"];
    // sfdisk gives the identifier as hex text; stoul in base 16 also accepts a leading 0x.
    EXPECT_EQ(ours["mbr_info"]["disk_signature"], std::stoul(theirs["id"].get<std::string>(), nullptr, 16));
    ASSERT_EQ(ours["partitions"].size(), theirs["partitions"].size());
    for (std::size_t i = 0; i < ours["partitions"].size(); ++i) {
        const Json& o = ours["partitions"][i];
        const Json& t = theirs["partitions"][i];
        SCOPED_TRACE(t["node"].get<std::string>());
        // sfdisk names each partition by the image path plus its number. Stripping the directory
        // and its separator leaves disk.imgN to compare with our index.
        EXPECT_EQ("disk.img" + std::to_string(o["index"].get<int>()), t["node"].get<std::string>().substr(dir.path().string().size() + 1));
        EXPECT_EQ(o["start_lba"], t["start"]);
        // sfdisk counts size in sectors, ours in bytes at the default 512.
        EXPECT_EQ(o["size"].get<std::uint64_t>(), t["size"].get<std::uint64_t>() * 512);
        EXPECT_EQ(o["partition_type"].get<int>(), std::stoi(t["type"].get<std::string>(), nullptr, 16));
        // sfdisk leaves out "bootable" when it is false, hence the default.
        EXPECT_EQ(o["bootable"], t.value("bootable", false));
    }
}

TEST(Mbr, TruncationAtEveryOffsetAnswers) {
    Bytes image;
    // The extended slot starts at LBA 2, and one-sector records at LBAs 2, 3 and 4 link in turn,
    // so the image is 5 × 512 bytes long.
    put_mbr(image, 0, {{0, 0x05, 2, 10}});
    put_mbr(image, 2 * 512, {{0, 0x83, 1, 1}, {0, 0x05, 1, 1}});
    put_mbr(image, 3 * 512, {{0, 0x83, 1, 1}, {0, 0x05, 2, 1}});
    put_mbr(image, 4 * 512, {{0, 0x83, 1, 1}});
    // Every length from zero to the whole image is read, so no cut may crash. Only cuts from one
    // sector up to just short of the last record have their outcome checked.
    for (std::size_t n = 0; n <= image.size(); ++n) {
        const diskpart::MemorySource source(std::span(image.data(), n));
        const auto answer = diskpart::mbr::read_mbr_result(source, 512);
        if (n >= 512 && n < 5 * 512) {
            // Below 3 × 512 the first record at LBA 2 is absent or partial and only the chain is
            // lost. From there on a later record is cut short, which fails the parse.
            EXPECT_EQ(answer.success, n < 3 * 512) << n << answer.message;
        }
    }
}

// --- GPT ---------------------------------------------------------------------

// Stored bytes of a GUID written as text.
Guid guid(std::string_view text) {
    // Strips the dashes, reads 16 hex byte pairs in text order, then stores the first three groups
    // byte-reversed and the last eight bytes as written, the mixed order GPT uses.
    std::string hex;
    for (char c : text) {
        if (c != '-') hex += c;
    }
    Guid raw{};
    for (std::size_t i = 0; i < 16; ++i) raw[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    // order[i] is where text byte i is stored: "00112233-4455-6677-8899-…" becomes 33 22 11 00 55
    // 44 77 66 88 99 …, which guid_text reads back.
    const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    Guid out{};
    for (std::size_t i = 0; i < 16; ++i) out[static_cast<std::size_t>(order[i])] = raw[i];
    return out;
}

// Type GUIDs in the text form the reader prints, turned into stored bytes.
const Guid kEfi = guid("c12a7328-f81f-11d2-ba4b-00a0c93ec93b");
const Guid kLinux = guid("0fc63daf-8483-4772-8e79-3d69d8477de4");

// One entry to write. `slot` is its index in the array and `start` and `end` are inclusive LBAs.
// `name` is UTF-16 code units written as given, so a lone surrogate or a name without a terminator
// can be built.
struct Entry {
    std::size_t slot;
    Guid type;
    std::uint64_t start;
    std::uint64_t end;
    std::u16string name;
    std::uint64_t attributes = 0;
};

// The defaults give a 128-sector, 64 KiB image of 512-byte sectors, with 128 entries of 128 bytes:
// a 16384-byte, 32-sector array. `primary` and `backup` choose which header and array copies get
// written.
struct GptLayout {
    std::uint64_t sector = 512;
    std::uint64_t sectors = 128;
    std::uint32_t entry_count = 128;
    std::uint32_t entry_size = 128;
    bool primary = true;
    bool backup = true;
};

// Writes a 92-byte header at `lba`. It holds the signature, revision 0x00010000, header size 92,
// its own and the other header's LBA, the usable range 34 to sectors - 34, a fixed disk GUID, the
// array LBA, the entry count and size, and the array CRC.
void put_header(Bytes& image, const GptLayout& l, std::uint64_t lba, std::uint64_t other_lba, std::uint64_t entries_lba, std::uint32_t entries_crc) {
    const std::size_t at = lba * l.sector;
    std::copy_n("EFI PART", 8, image.begin() + static_cast<std::ptrdiff_t>(at));
    put_le(image, at + 8, 0x00010000, 4);
    put_le(image, at + 12, 92, 4);
    put_le(image, at + 24, lba, 8);
    put_le(image, at + 32, other_lba, 8);
    put_le(image, at + 40, 34, 8);
    put_le(image, at + 48, l.sectors - 34, 8);
    const Guid disk = guid("00112233-4455-6677-8899-aabbccddeeff");
    std::copy(disk.begin(), disk.end(), image.begin() + static_cast<std::ptrdiff_t>(at + 56));
    put_le(image, at + 72, entries_lba, 8);
    put_le(image, at + 80, l.entry_count, 4);
    put_le(image, at + 84, l.entry_size, 4);
    put_le(image, at + 88, entries_crc, 4);
    // The header CRC covers all 92 bytes and is computed last, while its own field at offset 16 is
    // still zero in the fresh image; patch_primary zeroes it first for the same reason.
    put_le(image, at + 16, diskpart::gpt::crc32(image.data() + at, 92), 4);
}

Bytes make_gpt(const GptLayout& l, const std::vector<Entry>& entries) {
    Bytes image(l.sectors * l.sector, 0);
    Bytes array(std::size_t{l.entry_count} * l.entry_size, 0);
    for (const auto& e : entries) {
        const std::size_t at = e.slot * l.entry_size;
        std::copy(e.type.begin(), e.type.end(), array.begin() + static_cast<std::ptrdiff_t>(at));
        // Only the first byte of the partition GUID is set, to slot + 1. Slot 0 thus shows as
        // "00000001-0000-…", which keeps the GUIDs distinct and tells the slot.
        array[at + 16] = static_cast<std::uint8_t>(e.slot + 1);
        put_le(array, at + 32, e.start, 8);
        put_le(array, at + 40, e.end, 8);
        put_le(array, at + 48, e.attributes, 8);
        // Names are written as UTF-16 little-endian from byte 56; 36 code units fill the field to
        // byte 127 with no terminator.
        for (std::size_t i = 0; i < e.name.size(); ++i) put_le(array, at + 56 + 2 * i, e.name[i], 2);
    }
    // One CRC over the whole array, empty entries included, shared by both headers.
    const std::uint32_t crc = diskpart::gpt::crc32(array.data(), array.size());
    // Array length in sectors, rounded up: 16384 bytes at 512 per sector gives 32.
    const std::uint64_t array_sectors = (array.size() + l.sector - 1) / l.sector;
    const std::uint64_t last = l.sectors - 1;
    if (l.primary) {
        std::copy(array.begin(), array.end(), image.begin() + static_cast<std::ptrdiff_t>(2 * l.sector));
        // Primary header at LBA 1, pointing at the backup in the last sector and at its array from
        // LBA 2.
        put_header(image, l, 1, last, 2, crc);
    }
    if (l.backup) {
        // The backup array ends just before the last sector, at 127 - 32 = 95 with the defaults.
        // The backup header at 127 points back to LBA 1. Nothing is written at LBA 0.
        std::copy(array.begin(), array.end(), image.begin() + static_cast<std::ptrdiff_t>((last - array_sectors) * l.sector));
        put_header(image, l, last, 1, last - array_sectors, crc);
    }
    return image;
}

// The sector size is passed through, but per the test below it does not change the answer.
Json gpt(const Bytes& image, Json sector_size = nullptr) { return invoke("parse_gpt_from_data", {{"data", image}, {"sectorSize", sector_size}}); }

// GPT failures carry only a null gpt_info, with no partition list.
Json gpt_failure(const std::string& message) { return Json{{"success", false}, {"message", message}, {"gpt_info", nullptr}}; }

TEST(Gpt, EntriesNamesAndSizes) {
    const std::u16string full36(36, u'x');
    // Slot 0 spans 2048 to 4095, past this 128-sector image and its last usable LBA 94, yet it is
    // listed with size 2048 × 512 = 1048576. Slot 5 is one sector, with a name filling all 36
    // units and attributes 2^63 + 1 = 9223372036854775809. Slot 7 ends before it starts and gets
    // size 0, and its lone surrogate 0xD800 is read as U+FFFD.
    const Bytes image = make_gpt({}, {{0, kEfi, 2048, 4095, u"boot"},
                                      {5, kLinux, 40, 40, full36, 0x8000000000000001ULL},
                                      {7, kLinux, 50, 49, u"a\xD800" u"b"}});
    const Json answer = gpt(image);
    const Json expected = Json::parse(R"({"success":true,"message":"Successfully parsed 3 partitions","gpt_info":{
        "header":{"disk_guid":"00112233-4455-6677-8899-aabbccddeeff","first_usable_lba":34,"last_usable_lba":94,
                  "partition_count":3,"partition_entry_size":128},
        "partitions":[
          {"name":"boot","start_lba":2048,"end_lba":4095,"size":1048576,"partition_type_guid":"c12a7328-f81f-11d2-ba4b-00a0c93ec93b",
           "partition_guid":"00000001-0000-0000-0000-000000000000","attributes":0},
          {"name":"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx","start_lba":40,"end_lba":40,"size":512,
           "partition_type_guid":"0fc63daf-8483-4772-8e79-3d69d8477de4","partition_guid":"00000006-0000-0000-0000-000000000000",
           "attributes":9223372036854775809},
          {"name":"a\ufffdb","start_lba":50,"end_lba":49,"size":0,"partition_type_guid":"0fc63daf-8483-4772-8e79-3d69d8477de4",
           "partition_guid":"00000008-0000-0000-0000-000000000000","attributes":0}],
        "sector_size":512,"total_size":65536}})");
    // partition_count is 3, the entries with a non-zero type, not the 128 the header declares.
    // Entries come in slot order without an index, and total_size is the image length 128 × 512 =
    // 65536.
    EXPECT_EQ(answer, expected);
    // The argument is checked but the size is always detected.
    EXPECT_EQ(gpt(image, 4096), answer);
    // guid_text prints stored bytes in the mixed order, byte 3 first.
    EXPECT_EQ(diskpart::gpt::guid_text(Guid{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), "03020100-0504-0706-0809-0a0b0c0d0e0f");
}

TEST(Gpt, DetectsFourKibibyteSectors) {
    // One 4096-byte sector holds all 32 entries, so the array sits at LBA 2 and the backup array
    // at 14, before the backup header at 15. The partition spans LBAs 6 to 9, four sectors.
    const Bytes image = make_gpt({.sector = 4096, .sectors = 16, .entry_count = 32}, {{0, kLinux, 6, 9, u"data"}});
    const Json answer = gpt(image);
    EXPECT_EQ(answer["gpt_info"]["sector_size"], 4096);
    // 4 × 4096 = 16384 bytes: the size follows the detected sector size.
    EXPECT_EQ(answer["gpt_info"]["partitions"][0]["size"], 4 * 4096);
    // The primary header alone is enough, and so is the backup alone.
    Bytes no_primary = image;
    // Zeroes LBA 1, bytes 4096 to 8191, the whole primary header.
    std::fill_n(no_primary.begin() + 4096, 4096, 0);
    EXPECT_EQ(gpt(no_primary)["gpt_info"]["partitions"], answer["gpt_info"]["partitions"]);
}

TEST(Gpt, HeaderFallBackAndRefusals) {
    const Bytes good = make_gpt({}, {{0, kLinux, 34, 40, u"p"}});
    auto corrupt_primary_crc = [](Bytes b) {
        // Stores 0xDEADBEEF, 3735928559 in decimal as the message below prints it, leaving every
        // other header byte as it was.
        put_le(b, 512 + 16, 0xDEADBEEF, 4);
        return b;
    };
    // The right CRC for the expected message is found the way put_header found it: over the 92
    // header bytes with the CRC field zeroed.
    Bytes header_copy(good.begin() + 512, good.begin() + 512 + 92);
    put_le(header_copy, 16, 0, 4);
    const std::uint32_t computed = diskpart::gpt::crc32(header_copy.data(), 92);

    Bytes mbr_only;
    // A valid MBR padded to 16 KiB passes the size check but has no header at LBA 1.
    put_mbr(mbr_only, 0, {{0, 0x83, 1, 10}});
    mbr_only.resize(16384, 0);
    Bytes array_crc = good;
    // Flips one bit at byte 100 of the primary array, inside entry 0's name field. The backup copy
    // stays intact, yet the expected answer is a failure, so a bad array does not send the reader
    // to the backup.
    array_crc[2 * 512 + 100] ^= 1;
    // The stored array CRC, read little-endian from header offset 88, and the CRC of the damaged
    // 128 × 128-byte array from LBA 2 form the "stored != computed" pair in the message.
    const std::uint32_t stored_array_crc = static_cast<std::uint32_t>(good[512 + 88] | good[512 + 89] << 8 | good[512 + 90] << 16 | good[512 + 91] << 24);
    const std::uint32_t damaged_array_crc = diskpart::gpt::crc32(array_crc.data() + 1024, 128 * 128);
    Bytes bad_revision = make_gpt({.backup = false}, {});
    // The revision changes without the CRC being recomputed, yet the expected text names the
    // revision, so the revision is checked before the checksum.
    put_le(bad_revision, 512 + 8, 0x00020000, 4);

    struct Case {
        const char* name;
        Bytes data;
        std::string message;  // empty: success
    };
    // 1023 bytes is under two sectors and refused on size; 1024 zero bytes pass that check and
    // fail on the signature. With the primary CRC wrong and no backup, the message gives both
    // headers' reasons, the backup's being "invalid signature" because the last sector is zero.
    const Case cases[] = {
        {"1,023 bytes", Bytes(1023, 0), "Data too small to contain GPT"},
        {"1,024 zero bytes", Bytes(1024, 0), "Failed to parse GPT: invalid signature"},
        {"MBR only", mbr_only, "Failed to parse GPT: invalid signature"},
        {"primary CRC wrong, backup sound", corrupt_primary_crc(good), ""},
        {"primary CRC wrong, no backup", corrupt_primary_crc(make_gpt({.backup = false}, {{0, kLinux, 34, 40, u"p"}})),
         fmt::format("Failed to parse GPT: could not read primary header (corrupted CRC32 checksum (3735928559 != {})) nor backup header "
                     "(invalid signature)",
                     computed)},
        {"primary revision wrong, no backup", bad_revision,
         "Failed to parse GPT: could not read primary header (invalid revision) nor backup header (invalid signature)"},
        {"entry array damaged", array_crc,
         fmt::format("Failed to parse GPT: corrupted partition entry array CRC32 checksum ({} != {})", stored_array_crc, damaged_array_crc)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json answer = gpt(c.data);
        if (c.message.empty()) {
            // A rescued table must list the same partitions as the undamaged one.
            EXPECT_EQ(answer["gpt_info"]["partitions"], gpt(good)["gpt_info"]["partitions"]);
        } else {
            EXPECT_EQ(answer, gpt_failure(c.message));
        }
    }
}

// The primary header with some fields changed and its checksum made right again.
Bytes patch_primary(Bytes image, std::size_t field, std::uint64_t value, int size) {
    // `field` is an offset within the header at LBA 1.
    put_le(image, 512 + field, value, size);
    // The CRC field is zeroed before the sum because the sum covers it, then the new value is
    // stored, so only the check aimed at can fail.
    put_le(image, 512 + 16, 0, 4);
    put_le(image, 512 + 16, diskpart::gpt::crc32(image.data() + 512, 92), 4);
    return image;
}

TEST(Gpt, HostileHeadersAnswerInBand) {
    // No backup, so nothing can rescue a refused primary.
    const Bytes base = make_gpt({.backup = false}, {});
    struct Case {
        const char* name;
        Bytes data;
        std::string message;
    };
    // An entry size of 64 is refused even with both headers present. An entry count of 0xFFFFFFFF,
    // an entry size near 2^32, and an array at LBA 2^56 (2^65 bytes at 512 per sector) must all
    // come back as an in-band I/O error. The last case spans LBA 0 to 2^64 - 1, whose byte size
    // exceeds 64 bits, and the message quotes the name.
    const Case cases[] = {
        {"entries shorter than 128 bytes", make_gpt({.entry_size = 64}, {}), "Failed to parse GPT: invalid partition entry size (64 < 128)"},
        {"absurd entry count", patch_primary(base, 80, 0xFFFFFFFF, 4), "Failed to parse GPT: generic I/O error"},
        {"absurd entry size", patch_primary(base, 84, 0xFFFFFFF0, 4), "Failed to parse GPT: generic I/O error"},
        {"array position beyond 64 bits", patch_primary(base, 72, 0x0100000000000000ULL, 8), "Failed to parse GPT: generic I/O error"},
        {"size beyond 64 bits", make_gpt({}, {{0, kLinux, 0, UINT64_MAX, u"all"}}), "Failed to parse GPT: partition \"all\" is larger than 2^64 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gpt(c.data), gpt_failure(c.message));
    }
}

TEST(Gpt, FileFormAndSfdiskOracle) {
    TempDir dir;
    const auto image = (dir / "disk.img").string();
    run("truncate -s 8M " + image);
    // The second line gives no start or type, so sfdisk places it and picks the type; its
    // RequiredPartition attribute is checked below.
    write_file(dir / "layout", std::string_view("label: gpt\n"
                                                "start=2048, size=2048, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, name=\"boot\"\n"
                                                "size=4096, name=\"rootfs\", attrs=\"RequiredPartition\"\n"
                                                "start=10240, size=100, type=0657FD6D-A4AB-43C4-84E5-0933C84B4F4F, name=\"swap\"\n"));
    run(fmt::format("sfdisk -q {} < {}", image, (dir / "layout").string()));
    const Json ours = invoke("parse_gpt_from_file", {{"filePath", image}});
    const Json theirs = Json::parse(run("sfdisk -J " + image))["partitiontable"];
    ASSERT_EQ(ours["success"], true) << ours;
    // sfdisk prints the disk GUID in upper case, while the reader prints lower case.
    EXPECT_EQ(ours["gpt_info"]["header"]["disk_guid"], [&] {
        std::string id = theirs["id"];
        for (auto& c : id) c = static_cast<char>(std::tolower(c));
        return id;
    }());
    EXPECT_EQ(ours["gpt_info"]["header"]["first_usable_lba"], theirs["firstlba"]);
    EXPECT_EQ(ours["gpt_info"]["header"]["last_usable_lba"], theirs["lastlba"]);
    // 8 << 20 = 8388608 bytes, the file length.
    EXPECT_EQ(ours["gpt_info"]["total_size"], 8 << 20);
    ASSERT_EQ(ours["gpt_info"]["partitions"].size(), theirs["partitions"].size());
    for (std::size_t i = 0; i < theirs["partitions"].size(); ++i) {
        const Json& o = ours["gpt_info"]["partitions"][i];
        const Json& t = theirs["partitions"][i];
        auto lower = [](std::string s) {
            for (auto& c : s) c = static_cast<char>(std::tolower(c));
            return s;
        };
        EXPECT_EQ(o["start_lba"], t["start"]);
        // sfdisk sizes are in sectors.
        EXPECT_EQ(o["size"].get<std::uint64_t>(), t["size"].get<std::uint64_t>() * 512);
        EXPECT_EQ(o["partition_type_guid"], lower(t["type"]));
        EXPECT_EQ(o["partition_guid"], lower(t["uuid"]));
        EXPECT_EQ(o["name"], t["name"]);
    }
    // RequiredPartition on the second partition comes back as attributes value 1.
    EXPECT_EQ(ours["gpt_info"]["partitions"][1]["attributes"], 1);
    const auto missing = (dir / "none").string();
    EXPECT_EQ(invoke("parse_gpt_from_file", {{"filePath", missing}}), gpt_failure("File not found: " + missing));
    // 16 KiB of zeros: large enough, but without a signature.
    write_file(dir / "mbr.img", Bytes(16384, 0));
    EXPECT_EQ(invoke("parse_gpt_from_file", {{"filePath", (dir / "mbr.img").string()}}), gpt_failure("Failed to parse GPT: invalid signature"));
}

TEST(Gpt, TruncationAtEveryOffsetAnswers) {
    // Eight sectors with four entries, so the array fills one sector: the primary header is at LBA
    // 1 and its array at 2, the backup array at 6 and its header at 7.
    const Bytes image = make_gpt({.sectors = 8, .entry_count = 4}, {{1, kLinux, 3, 4, u"x"}});
    for (std::size_t n = 0; n <= image.size(); ++n) {
        const diskpart::MemorySource source(std::span(image.data(), n));
        const auto answer = diskpart::gpt::read_gpt_result(source);
        // The primary header and its array fit in the first three sectors.
        EXPECT_EQ(answer.success, n >= 3 * 512) << n << answer.message;
    }
}

}  // namespace
}  // namespace quorvane::test
