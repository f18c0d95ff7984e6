// Records: exact JSON text of every written record, and the record decoders.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "bridge/records/adb.hpp"
#include "bridge/records/device.hpp"
#include "bridge/records/disasm.hpp"
#include "bridge/records/diskpart.hpp"
#include "bridge/records/download.hpp"
#include "bridge/records/extract.hpp"
#include "bridge/records/fdt.hpp"
#include "bridge/reply.hpp"

namespace quorvane::bridge {
namespace {

// Largest u64, used to show that 64-bit unsigned fields are written as full integers.
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// One written-record case: a name that becomes the test-name suffix, a closure that produces the
// reply text, and the exact JSON expected.
struct WriteCase {
    const char* name;
    std::function<std::string()> write;
    const char* expected;
};

// Captures the record by value and defers serialization to test time; the text checked is the json
// field of Reply::value.
template <class T>
std::function<std::string()> written(T record) {
    return [record] { return Reply::value(record).json; };
}

class WriteTable : public ::testing::TestWithParam<WriteCase> {};

// The comparison is byte for byte, so key order, spacing and number formatting all matter.
TEST_P(WriteTable, WritesExactCompactJson) { EXPECT_EQ(GetParam().write(), GetParam().expected); }

// Device records. The error object's keys come out sorted (code, message, name), while the other
// records keep field order. 0x1681 is written as 5761. The CRC fields of VerifyResult are signed,
// so -1 and INT32_MIN stay negative. A backend code of 7 is written as "winusb". The closing
// lambda names each instance after WriteCase::name.
INSTANTIATE_TEST_SUITE_P(
    Device, WriteTable,
    ::testing::Values(
        WriteCase{"efex_error_keys_sorted", [] { return Reply::error_value(efex_error_to_json({-110, "Timeout", "Scan device timeout"})).json; },
                  R"({"code":-110,"message":"Scan device timeout","name":"Timeout"})"},
        WriteCase{"device_info", written(EfexDeviceInfo{0x1681, "fel", "DEVICE_MODE_FEL", 1, 3}),
                  R"({"chip_version":5761,"mode":"fel","mode_str":"DEVICE_MODE_FEL","bus":1,"port":3})"},
        WriteCase{"verify_result_signed_words", written(VerifyResult{kVerifyFlagValid, -1, 1}),
                  R"({"flag":1784772099,"fes_crc":-1,"media_crc":1})"},
        WriteCase{"verify_result_min_word", written(VerifyResult{0, INT32_MIN, 0}), R"({"flag":0,"fes_crc":-2147483648,"media_crc":0})"},
        WriteCase{"usb_backend_other", [] { return Reply::value(usb_backend_text(7)).json; }, R"("winusb")"},
        WriteCase{"hotplug_arrived", written(UsbHotplugEvent{HotplugEventKind::Arrived, 0x1F3A, 0xEFE8}),
                  R"({"event":"arrived","vendor_id":7994,"product_id":61416})"},
        WriteCase{"hotplug_left", written(UsbHotplugEvent{HotplugEventKind::Left, 0x1F3A, 0xEFE8}),
                  R"({"event":"left","vendor_id":7994,"product_id":61416})"}),
    [](const auto& info) { return std::string(info.param.name); });

// Download records: bytes_written carries the full u64 maximum. An invalid UTF-8 byte (0xff) in a
// log message is replaced by U+FFFD, encoded EF BF BD, instead of the record being refused.
INSTANTIATE_TEST_SUITE_P(
    Download, WriteTable,
    ::testing::Values(WriteCase{"result_u64_max", written(DownloadResult{true, kU64Max, "boot"}),
                                R"({"success":true,"bytes_written":18446744073709551615,"partition_name":"boot"})"},
                      WriteCase{"progress", written(DownloadProgress{"Downloading boot", "boot", 65536, 131072}),
                                R"({"stage":"Downloading boot","partition_name":"boot","bytes_written":65536,"total_bytes":131072})"},
                      WriteCase{"log_invalid_utf8_replaced", written(DownloadLog{"warn", "bad \xff byte"}),
                                "{\"level\":\"warn\",\"message\":\"bad \xEF\xBF\xBD byte\"}"}),
    [](const auto& info) { return std::string(info.param.name); });

// Analysis records: absent optionals are written as null rather than omitted, and empty vectors as
// []. Byte vectors such as reg and raw_value become arrays of numbers. A nested FdtChosen with
// nothing set still lists every key as null. The GPT attributes field holds the u64 maximum, and
// the MBR disk signature 0xDEADBEEF comes out unsigned as 3735928559.
INSTANTIATE_TEST_SUITE_P(
    Analysis, WriteTable,
    ::testing::Values(
        WriteCase{"fdt_parse_failed", written(FdtParseResult{false, "Invalid magic", std::nullopt}),
                  R"({"success":false,"message":"Invalid magic","fdt_info":null})"},
        WriteCase{"fdt_info_empty_lists_and_chosen",
                  written(FdtInfo{FdtRoot{"board", {}, 2, std::nullopt}, {}, {}, {}, 1}),
                  R"({"root":{"model":"board","compatible":[],"address_cells":2,"size_cells":null},"memory_regions":[],"cpus":[],)"
                  R"("chosen":{"bootargs":null,"stdout_path":null,"stdin_path":null,"linux_initrd_start":null,"linux_initrd_end":null},"total_nodes":1})"},
        WriteCase{"fdt_cpu_reg_bytes", written(FdtCpu{"cpu@0", "cpu", {"arm,cortex-a7"}, std::vector<std::uint8_t>{0, 0, 0, 1}, std::nullopt, 24000000}),
                  R"({"name":"cpu@0","device_type":"cpu","compatible":["arm,cortex-a7"],"reg":[0,0,0,1],"clock_frequency":null,"timebase_frequency":24000000})"},
        WriteCase{"fdt_chosen_initrd", written(FdtChosen{std::nullopt, std::nullopt, std::nullopt, 0x80000000ULL, std::nullopt}),
                  R"({"bootargs":null,"stdout_path":null,"stdin_path":null,"linux_initrd_start":2147483648,"linux_initrd_end":null})"},
        WriteCase{"fdt_node", written(FdtNodeResult{true, "ok", FdtNode{"a", "/a", {FdtProperty{"p", "<0x1>", std::vector<std::uint8_t>{0, 0, 0, 1}}}, {"/a/b"}}}),
                  R"({"success":true,"message":"ok","node":{"name":"a","path":"/a","properties":[{"name":"p","value":"<0x1>","raw_value":[0,0,0,1]}],"children":["/a/b"]}})"},
        WriteCase{"fdt_children_failed", written(FdtChildrenResult{false, "no", {}}), R"({"success":false,"message":"no","children":[]})"},
        WriteCase{"fdt_dts", written(FdtDtsResult{true, "ok", "/dts-v1/;\n"}), R"({"success":true,"message":"ok","dts":"/dts-v1/;\n"})"},
        WriteCase{"gpt_failed", written(GptParseResult{false, "No GPT", std::nullopt}), R"({"success":false,"message":"No GPT","gpt_info":null})"},
        WriteCase{"gpt_info",
                  written(GptInfo{GptHeader{"G", 34, 2047, 1, 128}, {GptPartition{"boot", 2048, 4095, 1048576, "T", "P", kU64Max}}, 512, 2097152}),
                  R"({"header":{"disk_guid":"G","first_usable_lba":34,"last_usable_lba":2047,"partition_count":1,"partition_entry_size":128},)"
                  R"("partitions":[{"name":"boot","start_lba":2048,"end_lba":4095,"size":1048576,"partition_type_guid":"T","partition_guid":"P",)"
                  R"("attributes":18446744073709551615}],"sector_size":512,"total_size":2097152})"},
        WriteCase{"mbr_failed", written(MbrParseResult{false, "No MBR", std::nullopt, {}}),
                  R"({"success":false,"message":"No MBR","mbr_info":null,"partitions":[]})"},
        WriteCase{"mbr_logical", written(MbrParseResult{true, "ok", MbrInfo{0xDEADBEEF, 1, 512, 1024}, {MbrPartition{5, "Logical 1", 10, 19, 5120, 0x83, "Linux", false}}}),
                  R"({"success":true,"message":"ok","mbr_info":{"disk_signature":3735928559,"partition_count":1,"sector_size":512,"total_size":1024},)"
                  R"("partitions":[{"index":5,"name":"Logical 1","start_lba":10,"end_lba":19,"size":5120,"partition_type":131,"partition_type_name":"Linux","bootable":false}]})"},
        WriteCase{"disasm_failed", written(DisasmResult{{}, "no arch"}), R"({"instructions":[],"error":"no arch"})"},
        WriteCase{"disasm_instruction", written(DisasmResult{{DisasmInstruction{0x1000, 4, {0x1e, 0xff, 0x2f, 0xe1}, "bx", "lr"}}, std::nullopt}),
                  R"({"instructions":[{"address":4096,"size":4,"bytes":[30,255,47,225],"mnemonic":"bx","op_str":"lr"}],"error":null})"},
        WriteCase{"extract_result_list", [] { return Reply::value(std::vector<FileExtractResult>{{true, "done", 3}}).json; },
                  R"([{"success":true,"message":"done","bytes_written":3}])"}),
    [](const auto& info) { return std::string(info.param.name); });

// ADB records: a missing version and each empty optional device field are written as null. A size
// of 4294967295 is a plain integer, and a default ProxyConfig gives three nulls.
INSTANTIATE_TEST_SUITE_P(
    Adb, WriteTable,
    ::testing::Values(
        WriteCase{"server_down", written(AdbServerStatus{false, std::nullopt, 5037}), R"({"running":false,"version":null,"port":5037})"},
        WriteCase{"server_up", written(AdbServerStatus{true, AdbVersionInfo{"1.0.41", 1, 0, 41}, 5037}),
                  R"({"running":true,"version":{"version":"1.0.41","major":1,"minor":0,"patch":41},"port":5037})"},
        WriteCase{"device_list", [] { return Reply::value(std::vector<AdbDevice>{{"abc", "device", {}, {}, {}, {}}}).json; },
                  R"([{"serial":"abc","state":"device","model":null,"product":null,"device":null,"transport_id":null}])"},
        WriteCase{"listing", written(AdbDirectoryListing{"/sdcard", {AdbFileEntry{"d", "/sdcard/d", 4294967295ULL, true, 1700000000, "755"}}}),
                  R"({"path":"/sdcard","items":[{"name":"d","path":"/sdcard/d","size":4294967295,"is_directory":true,"modified_time":1700000000,"permissions":"755"}]})"},
        WriteCase{"empty_listing", written(AdbDirectoryListing{"/e", {}}), R"({"path":"/e","items":[]})"},
        WriteCase{"proxy_none", written(ProxyConfig{}), R"({"http_proxy":null,"https_proxy":null,"all_proxy":null})"}),
    [](const auto& info) { return std::string(info.param.name); });

// Record decoders: compact JSON of what was read, or the reader's error text.
struct ReadCase {
    const char* name;
    // Turns the parsed JSON into a flat text form, so a whole record compares as one string.
    std::function<std::string(const Json&)> decode;
    const char* input;
    const char* expected;
};

// Joins every PartitionInfo field with '|' in field order; fmt prints the bool as true or false.
std::string partition_text(const PartitionInfo& p) {
    return fmt::format("{}|{}|{}|{}|{}|{}|{}", p.name, p.classname, p.address, p.length, p.user_type, p.keydata, p.readonly);
}

// A partition that decodes becomes the seven-field text, for example
// boot|DISK|32768|65536|32768|0|false.
std::string read_partition(const Json& v) { return partition_text(decode_partition_info(v)); }
std::string read_download(const Json& v) {
    auto d = decode_partition_download_info(v);
    return fmt::format("{}|{}|{}|{}|{}", partition_text(d.partition), d.data_offset, d.data_length, d.need_verify,
                       d.external_file_path.value_or("<none>"));
}
// The three fields follow the order the array form uses: partition, file_path, need_verify.
std::string read_external(const Json& v) {
    auto d = decode_external_file_download_info(v);
    return fmt::format("{}|{}|{}", partition_text(d.partition), d.file_path, d.need_verify);
}
// Formats each option as source>dest@offset+length followed by ';'; an empty list yields an empty
// string.
std::string read_extract_list(const Json& v) {
    std::string out;
    for (const auto& o : decode_file_extract_options_list(v)) out += fmt::format("{}>{}@{}+{};", o.source_path, o.dest_path, o.offset, o.length);
    return out;
}

class ReadTable : public ::testing::TestWithParam<ReadCase> {};

// A record decoder either returns the whole record or throws on the first problem it meets, so no
// partial result is ever compared.
TEST_P(ReadTable, DecodesWholeOrRefusesFirstError) {
    std::string got;
    try {
        got = GetParam().decode(Json::parse(GetParam().input));
    } catch (const DecodeError& e) {
        // The DecodeError message gets the same "error: " prefix the expected column uses.
        got = std::string("error: ") + e.what();
    }
    EXPECT_EQ(got, GetParam().expected);
}

// A complete PartitionInfo object without its closing brace, so cases can append more keys before
// closing it; the extra_key case adds an unknown key, which decoding ignores.
#define PART R"({"name":"boot","classname":"DISK","address":32768,"length":65536,"user_type":32768,"keydata":0,"readonly":false)"

// Records may be an object keyed by field name or an array in field order. For PartitionInfo, 8
// elements are refused as too many and 6 as too few, naming the expected 7. With two fields
// missing, the one first in field order is reported; with two bad values, the key that sorts first
// wins, here address. Nested records pass their own error through. external_file_path may be
// missing or null in an object, but the array form needs it as element five. An extract list must
// be an array, and its elements may mix both forms.
INSTANTIATE_TEST_SUITE_P(
    Records, ReadTable,
    ::testing::Values(
        ReadCase{"partition_object_extra_key", read_partition, PART R"(,"extra":[1,{}]})", "boot|DISK|32768|65536|32768|0|false"},
        ReadCase{"partition_array", read_partition, R"(["boot","DISK",1,2,3,4,false])", "boot|DISK|1|2|3|4|false"},
        ReadCase{"partition_array_long", read_partition, R"(["boot","DISK",1,2,3,4,false,9])",
                 "error: invalid length 8, expected fewer elements in array"},
        ReadCase{"partition_array_short", read_partition, R"(["boot","DISK",1,2,3,4])",
                 "error: invalid length 6, expected struct PartitionInfo with 7 elements"},
        ReadCase{"partition_address_negative", read_partition,
                 R"({"name":"b","classname":"c","address":-1,"length":1,"user_type":0,"keydata":0,"readonly":false})",
                 "error: invalid value: integer `-1`, expected u64"},
        ReadCase{"partition_address_fraction", read_partition,
                 R"({"name":"b","classname":"c","address":1.0,"length":1,"user_type":0,"keydata":0,"readonly":false})",
                 "error: invalid type: floating point `1.0`, expected u64"},
        ReadCase{"partition_user_type_too_big", read_partition,
                 R"({"name":"b","classname":"c","address":1,"length":1,"user_type":4294967296,"keydata":0,"readonly":false})",
                 "error: invalid value: integer `4294967296`, expected u32"},
        ReadCase{"partition_readonly_number", read_partition,
                 R"({"name":"b","classname":"c","address":1,"length":1,"user_type":0,"keydata":0,"readonly":0})",
                 "error: invalid type: integer `0`, expected a boolean"},
        // Keys are read in sorted order: "address" is met before "user_type".
        ReadCase{"partition_two_bad_fields_first_in_key_order", read_partition,
                 R"({"user_type":-2,"name":"b","classname":"c","address":"x","length":1,"keydata":0,"readonly":false})",
                 "error: invalid type: string \"x\", expected u64"},
        ReadCase{"partition_null", read_partition, "null", "error: invalid type: null, expected struct PartitionInfo"},
        ReadCase{"download_without_external_path", read_download,
                 R"({"partition":)" PART R"(},"data_offset":1024,"data_length":18446744073709551615,"need_verify":true})",
                 "boot|DISK|32768|65536|32768|0|false|1024|18446744073709551615|true|<none>"},
        ReadCase{"download_null_external_path", read_download,
                 R"({"partition":["a","b",1,2,3,4,true],"data_offset":0,"data_length":0,"need_verify":false,"external_file_path":null})",
                 "a|b|1|2|3|4|true|0|0|false|<none>"},
        ReadCase{"download_array_with_path", read_download, R"([["a","b",1,2,3,4,true],5,6,true,"/x.img"])",
                 "a|b|1|2|3|4|true|5|6|true|/x.img"},
        ReadCase{"download_array_missing_path", read_download, R"([["a","b",1,2,3,4,true],5,6,true])",
                 "error: invalid length 4, expected struct PartitionDownloadInfo with 5 elements"},
        ReadCase{"download_missing_need_verify", read_download,
                 R"({"partition":["a","b",1,2,3,4,true],"data_offset":0,"data_length":0})", "error: missing field `need_verify`"},
        ReadCase{"download_missing_two_names_first_declared", read_download,
                 R"({"partition":["a","b",1,2,3,4,true],"data_length":0})", "error: missing field `data_offset`"},
        ReadCase{"download_nested_error", read_download,
                 R"({"partition":["a","b",1,2,3,4],"data_offset":0,"data_length":0,"need_verify":true})",
                 "error: invalid length 6, expected struct PartitionInfo with 7 elements"},
        ReadCase{"external_string", read_external, R"("file.img")",
                 "error: invalid type: string \"file.img\", expected struct ExternalFileDownloadInfo"},
        ReadCase{"external_array_short", read_external, R"([["a","b",1,2,3,4,true]])",
                 "error: invalid length 1, expected struct ExternalFileDownloadInfo with 3 elements"},
        ReadCase{"external_object", read_external, R"({"need_verify":true,"file_path":"/f","partition":["a","b",1,2,3,4,true]})",
                 "a|b|1|2|3|4|true|/f|true"},
        ReadCase{"extract_list", read_extract_list, R"([["/a","/b",1,2],{"source_path":"/c","dest_path":"/d","offset":3,"length":4}])",
                 "/a>/b@1+2;/c>/d@3+4;"},
        ReadCase{"extract_list_single_object", read_extract_list, R"({"source_path":"/c","dest_path":"/d","offset":3,"length":4})",
                 "error: invalid type: map, expected a sequence"},
        ReadCase{"extract_list_second_lacks_length", read_extract_list,
                 R"([["/a","/b",1,2],{"source_path":"/c","dest_path":"/d","offset":3}])", "error: missing field `length`"},
        ReadCase{"extract_number", read_extract_list, R"([5])", "error: invalid type: integer `5`, expected struct FileExtractOptions"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvane::bridge
