// Device-tree commands: header checks, summary, node queries, source text, the
// oracles (fdtget, dtc) and hostile blobs.
#include <gtest/gtest.h>

#include <sstream>

#include <fmt/format.h>

#include "analysis_support.hpp"

namespace quorvane::test {
namespace {

using namespace std::string_literals;

// In the fixture, alias console names another alias, and loop-a and loop-b name each other. cpu@0
// has an eight-byte clock-frequency, cpu@1 an empty reg, and cpu-map no properties.
// memory@c0000000 has no device_type, and bus@1 and bus@2 share the base name "bus", with dev only
// under bus@2.
const char* const kBoard = R"(/dts-v1/;
/ {
	model = "Test Board";
	compatible = "vendor,board", "vendor,soc";
	#address-cells = <1>;
	#size-cells = <1>;
	aliases {
		serial0 = "/soc/serial@1c28000";
		console = "serial0";
		loop-a = "loop-b";
		loop-b = "loop-a";
	};
	chosen {
		bootargs = "console=ttyS0,115200";
		stdout-path = "serial0:115200n8";
		linux,initrd-start = <0x0 0x80000000>;
		linux,initrd-end = <0x81000000>;
	};
	memory@40000000 {
		device_type = "memory";
		reg = <0x40000000 0x20000000 0x80000000 0x10000000>;
	};
	memory@c0000000 {
		reg = <0xc0000000 0x1000>;
	};
	cpus {
		cpu@0 {
			device_type = "cpu";
			compatible = [61 00 00 62 00];
			reg = <0>;
			clock-frequency = <0x0 1008000000>;
			timebase-frequency = <24000000>;
		};
		cpu@1 {
			reg = [];
		};
		cpu-map {
		};
	};
	soc {
		compatible = "simple-bus";
		serial@1c28000 {
			compatible = "snps,dw-apb-uart", "simple-bus";
			status = "okay";
		};
		bus@1 {
			other {
			};
		};
		bus@2 {
			dev {
				compatible = "Simple-Bus";
			};
		};
	};
};
)";

// Compiled on first use and shared by every test in this file.
const Bytes& board() {
    static const Bytes blob = compile_dts(kBoard);
    return blob;
}

// Adds the blob as "data" to any other arguments.
Json data_args(const Bytes& blob, Json extra = Json::object()) {
    extra["data"] = blob;
    return extra;
}

TEST(FdtOpen, HeaderChecksAnswerEveryCommandInBand) {
    Bytes small_total = board();
    // Sets the header's total size, the big-endian word at offset 4, to one past the data, so only
    // that check can fail.
    FdtBuilder::put_be32(small_total, 4, static_cast<std::uint32_t>(board().size() + 1));
    struct Case {
        const char* name;
        Bytes data;
        const char* error;
    };
    // Under 40 bytes is too small whatever the content; 40 zero bytes reach the magic check.
    const Case cases[] = {
        {"39 bytes", Bytes(39, 0xD0), "BufferTooSmall"},
        {"40 bytes without magic", Bytes(40, 0), "BadMagic"},
        {"total size beyond the data", small_total, "BufferTooSmall"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each of the six commands gives the same message, with its own payload field set to null
        // or an empty list.
        const std::string message = std::string("Failed to parse FDT: ") + c.error;
        EXPECT_EQ(invoke("fdt_parse_from_data", data_args(c.data)), (Json{{"success", false}, {"message", message}, {"fdt_info", nullptr}}));
        EXPECT_EQ(invoke("fdt_get_node", data_args(c.data, {{"nodePath", "/"}})), (Json{{"success", false}, {"message", message}, {"node", nullptr}}));
        EXPECT_EQ(invoke("fdt_get_property", data_args(c.data, {{"nodePath", "/"}, {"propertyName", "model"}})),
                  (Json{{"success", false}, {"message", message}, {"property", nullptr}}));
        EXPECT_EQ(invoke("fdt_list_node_children", data_args(c.data, {{"nodePath", "/"}})),
                  (Json{{"success", false}, {"message", message}, {"children", Json::array()}}));
        EXPECT_EQ(invoke("fdt_find_compatible", data_args(c.data, {{"compatibleString", "x"}})),
                  (Json{{"success", false}, {"message", message}, {"children", Json::array()}}));
        EXPECT_EQ(invoke("fdt_generate_dts", data_args(c.data)), (Json{{"success", false}, {"message", message}, {"dts", nullptr}}));
    }
    // Empty data is named as such only by the parse command; DTS generation reports the general
    // size error.
    EXPECT_EQ(invoke("fdt_parse_from_data", data_args({}))["message"], "Data is empty");
    EXPECT_EQ(invoke("fdt_generate_dts", data_args({}))["message"], "Failed to parse FDT: BufferTooSmall");
    Bytes trailing = board();
    // Bytes after the header's total size are ignored.
    trailing.resize(trailing.size() + 100, 0xEE);
    EXPECT_EQ(invoke("fdt_parse_from_data", data_args(trailing))["success"], true);
}

TEST(FdtSummary, ReadsRootMemoryCpusChosenAndCountsNodes) {
    // The fixture has 15 nodes. memory@c0000000 adds no region: the two regions are the first
    // memory node's two address and size pairs. linux,initrd-start is 8 bytes and reads as
    // 0x80000000, while the 4-byte initrd-end gives null.
    const Json answer = invoke("fdt_parse_from_data", data_args(board()));
    // cpu@0's compatible bytes [61 00 00 62 00] give ["a","b"], so empty strings drop from a CPU's
    // list, though the root's list keeps them below. Its 4-byte reg comes back as raw bytes, and
    // clock-frequency <0x0 1008000000> reads as its first cell, 0. Every child of /cpus counts as
    // a CPU, cpu-map included.
    const Json expected = Json::parse(R"({"success":true,
      "message":"Successfully parsed FDT with 15 nodes, 3 CPUs, 2 memory regions",
      "fdt_info":{
        "root":{"model":"Test Board","compatible":["vendor,board","vendor,soc"],"address_cells":1,"size_cells":1},
        "memory_regions":[{"starting_address":1073741824,"size":536870912},{"starting_address":2147483648,"size":268435456}],
        "cpus":[
          {"name":"cpu@0","device_type":"cpu","compatible":["a","b"],"reg":[0,0,0,0],"clock_frequency":0,"timebase_frequency":24000000},
          {"name":"cpu@1","device_type":null,"compatible":[],"reg":[],"clock_frequency":null,"timebase_frequency":null},
          {"name":"cpu-map","device_type":null,"compatible":[],"reg":null,"clock_frequency":null,"timebase_frequency":null}],
        "chosen":{"bootargs":"console=ttyS0,115200","stdout_path":"serial0:115200n8","stdin_path":null,
                  "linux_initrd_start":2147483648,"linux_initrd_end":null},
        "total_nodes":15}})");
    EXPECT_EQ(answer, expected);
}

TEST(FdtSummary, RootListsAndCellDefaults) {
    struct Case {
        const char* name;
        Bytes blob;
        Json root;
        Json memory;
    };
    // With no cell properties, the root shows null and entries take two address cells and one size
    // cell. That gives 0x00000001_00000002 = 4294967298 with size 3; the trailing 8 of 20 bytes,
    // not a whole entry, are dropped. A two-byte #address-cells also falls back to two cells
    // (address 5, size 6). Three address cells keep the last two, dropping the 7, and zero size
    // cells give size 0. Zero cells on both sides yield no region. Model text stops at its NUL,
    // while compatible keeps the empty string between two NULs.
    const Case cases[] = {
        {"no cells: 12-byte entries, a 20-byte reg gives one region",
         FdtBuilder().begin("").prop("compatible", Bytes{'a', 0, 0, 'b', 0}).prop("model", Bytes{'M', 0, 0, 0})
             .begin("memory").prop("reg", Bytes{0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 9, 9, 9, 9, 9, 9, 9, 9}).end().end().blob(),
         Json::parse(R"({"model":"M","compatible":["a","","b"],"address_cells":null,"size_cells":null})"),
         Json::parse(R"([{"starting_address":4294967298,"size":3}])")},
        {"short #address-cells counts as absent",
         FdtBuilder().begin("").prop("#address-cells", Bytes{0, 1}).prop("#size-cells", Bytes{0, 0, 0, 1})
             .begin("memory@0").prop("reg", Bytes{0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 6}).end().end().blob(),
         Json::parse(R"({"model":null,"compatible":[],"address_cells":null,"size_cells":1})"),
         Json::parse(R"([{"starting_address":5,"size":6}])")},
        {"three address cells keep the last two",
         FdtBuilder().begin("").prop("#address-cells", Bytes{0, 0, 0, 3}).prop("#size-cells", Bytes{0, 0, 0, 0})
             .begin("memory").prop("reg", Bytes{0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0, 2}).end().end().blob(),
         Json::parse(R"({"model":null,"compatible":[],"address_cells":3,"size_cells":0})"),
         Json::parse(R"([{"starting_address":4294967298,"size":0}])")},
        {"zero cells on both sides read nothing",
         FdtBuilder().begin("").prop("#address-cells", Bytes{0, 0, 0, 0}).prop("#size-cells", Bytes{0, 0, 0, 0})
             .begin("memory").prop("reg", Bytes{0, 0, 0, 7}).end().end().blob(),
         Json::parse(R"({"model":null,"compatible":[],"address_cells":0,"size_cells":0})"), Json::array()},
        {"model that is not UTF-8",
         FdtBuilder().begin("").prop("model", Bytes{0xFF, 0}).end().blob(),
         Json::parse(R"({"model":null,"compatible":[],"address_cells":null,"size_cells":null})"), Json::array()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json answer = invoke("fdt_parse_from_data", data_args(c.blob));
        ASSERT_EQ(answer["success"], true) << answer;
        EXPECT_EQ(answer["fdt_info"]["root"], c.root);
        EXPECT_EQ(answer["fdt_info"]["memory_regions"], c.memory);
    }
    // A lone root is one node, and with no chosen node every chosen field is null.
    const Json only_root = invoke("fdt_parse_from_data", data_args(FdtBuilder().begin("").end().blob()));
    EXPECT_EQ(only_root["message"], "Successfully parsed FDT with 1 nodes, 0 CPUs, 0 memory regions");
    EXPECT_EQ(only_root["fdt_info"]["chosen"], Json::parse(R"({"bootargs":null,"stdout_path":null,"stdin_path":null,
        "linux_initrd_start":null,"linux_initrd_end":null})"));
}

TEST(FdtSummary, FileFormMessages) {
    TempDir dir;
    write_file(dir / "board.dtb", board());
    write_file(dir / "empty.dtb", Bytes{});
    const auto missing = (dir / "missing.dtb").string();
    EXPECT_EQ(invoke("fdt_parse_from_file", {{"filePath", (dir / "board.dtb").string()}}), invoke("fdt_parse_from_data", data_args(board())));
    EXPECT_EQ(invoke("fdt_parse_from_file", {{"filePath", missing}}),
              (Json{{"success", false}, {"message", "File not found: " + missing}, {"fdt_info", nullptr}}));
    // An empty file reaches the parser and gets the size error, unlike the "Data is empty" text
    // from the data form.
    EXPECT_EQ(invoke("fdt_parse_from_file", {{"filePath", (dir / "empty.dtb").string()}})["message"], "Failed to parse FDT: BufferTooSmall");
    // A directory path fails when it is read, with the OS text and number.
    EXPECT_EQ(invoke("fdt_parse_from_file", {{"filePath", dir.path().string()}})["message"], "Failed to read file: Is a directory (os error 21)");
    // A non-string path is refused while the arguments are decoded.
    EXPECT_EQ(invoke("fdt_parse_from_file", {{"filePath", 5}}).value("rejected", ""),
              "invalid args `filePath` for command `fdt_parse_from_file`: invalid type: integer `5`, expected a string");
}

TEST(FdtNode, LookupRules) {
    struct Case {
        const char* path;
        const char* name;  // nullptr: not found
        std::vector<std::string> children;
    };
    // Paths are echoed as asked, and "" and "/" both mean the root, with a trailing slash allowed.
    // A component without "@" matches a child by its name before "@", first in order, so /memory
    // gives memory@40000000. When that branch lacks the rest, another match is tried, so
    // /soc/bus/dev finds dev under bus@2. Unit addresses compare as text, names are
    // case-sensitive, and an empty component fails. A path not starting with "/" is an alias,
    // followed through other aliases but not combined with more components, and a cycle ends as
    // not found.
    const Case cases[] = {
        {"/", "", {"/aliases", "/chosen", "/memory@40000000", "/memory@c0000000", "/cpus", "/soc"}},
        {"", "", {"/aliases", "/chosen", "/memory@40000000", "/memory@c0000000", "/cpus", "/soc"}},
        {"/soc/", "soc", {"/soc/serial@1c28000", "/soc/bus@1", "/soc/bus@2"}},
        {"/cpus/cpu", "cpu@0", {}},
        {"/memory", "memory@40000000", {}},
        {"/bus/dev", nullptr, {}},
        {"/soc/bus/dev", "dev", {}},
        {"/soc/serial@01c28000", nullptr, {}},
        {"/soc//serial", nullptr, {}},
        {"soc/serial", nullptr, {}},
        {"/SOC", nullptr, {}},
        {"serial0", "serial@1c28000", {}},
        {"console", "serial@1c28000", {}},
        {"serial0/x", nullptr, {}},
        {"loop-a", nullptr, {}},
        {"/cpus/", "cpus", {"/cpus/cpu@0", "/cpus/cpu@1", "/cpus/cpu-map"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Json answer = invoke("fdt_get_node", data_args(board(), {{"nodePath", c.path}}));
        // Not-found answers echo the path and carry a null node.
        if (c.name == nullptr) {
            EXPECT_EQ(answer, (Json{{"success", false}, {"message", std::string("Node not found: ") + c.path}, {"node", nullptr}}));
            continue;
        }
        EXPECT_EQ(answer["success"], true);
        EXPECT_EQ(answer["message"], std::string("Found node: ") + c.path);
        EXPECT_EQ(answer["node"]["name"], c.name);
        EXPECT_EQ(answer["node"]["path"], c.path);
        EXPECT_EQ(answer["node"]["children"], Json(c.children));
    }
    // An alias keeps the asked-for text as the base of the child paths.
    const Bytes aliased = FdtBuilder().begin("").begin("aliases").prop("s", "/a\0\0"s).end().begin("a").begin("b").end().end().end().blob();
    // The alias value "/a" is followed by padding after its NUL, and the node it names is still
    // found.
    EXPECT_EQ(invoke("fdt_get_node", data_args(aliased, {{"nodePath", "s"}}))["node"]["children"], Json::parse(R"(["s/b"])"));
}

TEST(FdtProperty, ValueTextRules) {
    struct Case {
        const char* name;
        Bytes value;
        std::string text;
    };
    // Valid UTF-8 comes back as text with trailing NULs removed, while inner NULs and control
    // bytes stay. Other values, including a surrogate encoded as UTF-8 bytes, become hex. Four or
    // eight bytes give the first four as one eight-digit word, so the eight-byte case shows only
    // 0x00000080, and two or three bytes are listed one by one.
    const Case cases[] = {
        {"four bytes of valid UTF-8 controls", {0, 0, 0, 1}, std::string("\0\0\0\1", 4)},
        {"four zero bytes", {0, 0, 0, 0}, ""},
        {"empty", {}, ""},
        {"interior NULs stay", {'a', 0, 'b', 0}, std::string("a\0b", 3)},
        {"not UTF-8, eight bytes", {0, 0, 0, 0x80, 0, 0, 1, 0}, "0x00000080"},
        {"not UTF-8, two bytes", {0xFF, 0x01}, "ff 01"},
        {"not UTF-8, three bytes", {0xAB, 0xCD, 0xEF}, "ab cd ef"},
        {"surrogate is not UTF-8", {0xED, 0xA0, 0x80, 0x41}, "0xeda08041"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A second "p" follows the first, and the answer holds the first one's bytes, so the
        // earliest duplicate wins here; raw_value is the stored bytes in every case.
        const Bytes blob = FdtBuilder().begin("").prop("p", c.value).prop("p", "second").end().blob();
        const Json answer = invoke("fdt_get_property", data_args(blob, {{"nodePath", "/"}, {"propertyName", "p"}}));
        EXPECT_EQ(answer, (Json{{"success", true}, {"message", "Found property: p"}, {"property", {{"name", "p"}, {"value", c.text}, {"raw_value", c.value}}}}));
    }
    // A missing property names both the property and the node.
    EXPECT_EQ(invoke("fdt_get_property", data_args(board(), {{"nodePath", "/soc"}, {"propertyName", "model"}})),
              (Json{{"success", false}, {"message", "Property not found: model in /soc"}, {"property", nullptr}}));
    EXPECT_EQ(invoke("fdt_get_property", data_args(board(), {{"nodePath", "/nope"}, {"propertyName", "model"}}))["message"], "Node not found: /nope");
}

TEST(FdtChildren, NamesAndTheNonUtf8Cut) {
    // Children come back as bare names, not paths.
    EXPECT_EQ(invoke("fdt_list_node_children", data_args(board(), {{"nodePath", "/cpus"}})),
              Json::parse(R"({"success":true,"message":"Found 3 children","children":["cpu@0","cpu@1","cpu-map"]})"));
    EXPECT_EQ(invoke("fdt_list_node_children", data_args(board(), {{"nodePath", "/cpus/cpu-map"}})),
              Json::parse(R"({"success":true,"message":"Found 0 children","children":[]})"));
    EXPECT_EQ(invoke("fdt_list_node_children", data_args(board(), {{"nodePath", "/x"}})),
              Json::parse(R"({"success":false,"message":"Node not found: /x","children":[]})"));
    // The name "b\xff" is not UTF-8, so listing stops there and "c" after it is lost too; the
    // summary counts only the root and "a". The NOP before it is skipped.
    const Bytes cut = FdtBuilder().begin("").begin("a").end().nop().begin("b\xff").end().begin("c").end().end().blob();
    EXPECT_EQ(invoke("fdt_list_node_children", data_args(cut, {{"nodePath", "/"}}))["children"], Json::parse(R"(["a"])"));
    EXPECT_EQ(invoke("fdt_parse_from_data", data_args(cut))["fdt_info"]["total_nodes"], 2);
}

TEST(FdtCompatible, PreOrderSearch) {
    struct Case {
        const char* text;
        std::vector<std::string> names;
    };
    // Matching is exact and case-sensitive per list entry, with no prefixes. Results are node
    // names in pre-order, with the root named "", and serial@1c28000 matches through its second
    // entry.
    const Case cases[] = {
        {"simple-bus", {"soc", "serial@1c28000"}},
        {"vendor,soc", {""}},
        {"Simple-Bus", {"dev"}},
        {"simple", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Json answer = invoke("fdt_find_compatible", data_args(board(), {{"compatibleString", c.text}}));
        EXPECT_EQ(answer, (Json{{"success", true}, {"message", fmt::format("Found {} nodes with compatible: {}", c.names.size(), c.text)}, {"children", c.names}}));
    }
    // Twice in one list counts once; the last "compatible" property counts; an entry
    // that is not UTF-8 ends the list.
    const Bytes blob = FdtBuilder()
                           .begin("")
                           .prop("compatible", "y\0y\0"s)
                           .begin("old").prop("compatible", "y\0"s).prop("compatible", "z\0"s).end()
                           .begin("cut").prop("compatible", Bytes{'x', 0, 0xFF, 0, 'y', 0}).end()
                           .begin("kept").nop().prop("compatible", "q\0y"s).end()
                           .end()
                           .blob();
    // Traced: the root is listed once, and "old" drops out because only its "z" counts. "cut"
    // loses the "y" after its 0xFF entry. "kept" matches although its last entry has no closing
    // NUL and a NOP precedes the property. This differs from fdt_get_property, where the first
    // duplicate wins.
    EXPECT_EQ(invoke("fdt_find_compatible", data_args(blob, {{"compatibleString", "y"}}))["children"], Json::parse(R"(["","kept"])"));
}

// The blob's structure as fdtget lists it, against our node answers.
TEST(FdtOracle, ChildrenPropertyOrderAndBytesMatchFdtget) {
    TempDir dir;
    const auto file = (dir / "board.dtb").string();
    write_file(file, board());
    // Each path is compared with fdtget: -l lists subnode names, -p property names in order, and
    // -t bx one property's bytes in hex.
    for (const char* path : {"/", "/cpus", "/cpus/cpu@0", "/soc", "/soc/serial@1c28000", "/chosen", "/aliases"}) {
        SCOPED_TRACE(path);
        const Json node = invoke("fdt_get_node", data_args(board(), {{"nodePath", path}}))["node"];
        std::istringstream subnodes(run(fmt::format("fdtget -l {} {}", file, path)));
        std::vector<std::string> expected_children;
        // Subnode names become full paths; for "/", path[1] is the terminating NUL, so no second
        // slash is added.
        for (std::string line; std::getline(subnodes, line);) expected_children.push_back(std::string(path) + (path[1] ? "/" : "") + line);
        EXPECT_EQ(node["children"], Json(expected_children));

        std::istringstream props(run(fmt::format("fdtget -p {} {}", file, path)));
        std::size_t i = 0;
        for (std::string name; std::getline(props, name); ++i) {
            // Checks the index before reading a property entry that might not exist.
            ASSERT_LT(i, node["properties"].size());
            EXPECT_EQ(node["properties"][i]["name"], name);
            std::istringstream hex(run(fmt::format("fdtget -t bx {} {} '{}'", file, path, name)));
            Bytes bytes;
            // Reads whitespace-separated hex tokens as bytes until the output ends.
            for (unsigned b; hex >> std::hex >> b;) bytes.push_back(static_cast<std::uint8_t>(b));
            EXPECT_EQ(node["properties"][i]["raw_value"], Json(bytes)) << name;
        }
        // The counts must match as well, so our side lists no extra properties.
        EXPECT_EQ(i, node["properties"].size());
    }
}

TEST(FdtDts, WritesEveryNodeWithValueForms) {
    const Bytes blob = FdtBuilder()
                           .begin("")
                           .prop("#address-cells", Bytes{0, 0, 0, 2})
                           .prop("empty", Bytes{})
                           .prop("text", "a\"b\\c\td\ne\0"s)
                           .prop("cr", "a\rb\0"s)
                           .prop("c1", "a\xc2\x85"s)
                           .prop("pair", "one\0three\0"s)
                           .prop("nul", Bytes{0})
                           .prop("zeros", Bytes{0, 0, 0, 0})
                           .prop("word", "abcd")
                           .prop("wide", Bytes{0, 0, 0, 1, 0, 0, 0, 2})
                           .prop("high", Bytes{0x80, 0, 0, 0, 0, 0, 0, 1})
                           .prop("twelve", Bytes(12, 0xAB))
                           .begin("a@1").nop().prop("x", "1").begin("b").begin("c").prop("deep", Bytes{1, 2, 3, 4}).end().end().end()
                           .begin("a").begin("own").end().end()
                           .end()
                           .blob();
    // Text such as "text" is quoted, with ", \, tab and newline escaped and its trailing NUL
    // dropped, and an empty value prints as "". A carriage return, the C1 control U+0085, an
    // interior NUL or a lone NUL each rule out a string. Such a value prints by length: four bytes
    // as one cell (cr, zeros), eight as one 64-bit number (wide, high), other lengths as bytes.
    // Children follow properties at one tab per level, and a@1 and a stay distinct.
    const std::string expected =
        "/dts-v1/;\n\n/ {\n"
        "\t#address-cells = <0x2>;\n"
        "\tempty = \"\";\n"
        "\ttext = \"a\\\"b\\\\c\\td\\ne\";\n"
        "\tcr = <0x610D6200>;\n"
        "\tc1 = [61 c2 85];\n"
        "\tpair = [6f 6e 65 00 74 68 72 65 65 00];\n"
        "\tnul = [00];\n"
        "\tzeros = <0x0>;\n"
        "\tword = \"abcd\";\n"
        "\twide = <0x100000002>;\n"
        "\thigh = <0x8000000000000001>;\n"
        "\ttwelve = [ab ab ab ab ab ab ab ab ab ab ab ab];\n"
        "\ta@1 {\n"
        "\t\tx = \"1\";\n"
        "\t\tb {\n"
        "\t\t\tc {\n"
        "\t\t\t\tdeep = <0x1020304>;\n"
        "\t\t\t};\n"
        "\t\t};\n"
        "\t};\n"
        "\ta {\n"
        "\t\town {\n"
        "\t\t};\n"
        "\t};\n"
        "};";
    EXPECT_EQ(invoke("fdt_generate_dts", data_args(blob)), (Json{{"success", true}, {"message", "DTS generated successfully"}, {"dts", expected}}));
    // A tree with only a root, and a blob with no nodes at all, both print an empty root with no
    // final newline.
    EXPECT_EQ(invoke("fdt_generate_dts", data_args(FdtBuilder().begin("").end().blob()))["dts"], "/dts-v1/;\n\n/ {\n};");
    EXPECT_EQ(invoke("fdt_generate_dts", data_args(FdtBuilder().blob()))["dts"], "/dts-v1/;\n\n/ {\n};");
}

// Source text of a tree without 8-byte values or string lists compiles back to the
// same tree.
TEST(FdtDts, RoundTripsThroughDtc) {
    // Built from source by dtc, so the round trip covers an escaped string, a byte list, one-cell
    // values and sibling names that differ only in unit address.
    const Bytes blob = compile_dts(R"(/dts-v1/;
/ {
	model = "Round \"Trip\"";
	#address-cells = <1>;
	soc {
		uart@1000 { reg = <0x1000>; status = "okay"; bytes = [01 02 03]; };
		x@1 { y { v = <7>; }; };
		x { z { label-text = "tab\there"; }; };
	};
};
)");
    const Json dts = invoke("fdt_generate_dts", data_args(blob));
    ASSERT_EQ(dts["success"], true);
    TempDir dir;
    write_file(dir / "original.dtb", blob);
    write_file(dir / "ours.dts", dts["dts"].get<std::string>());
    run(fmt::format("dtc -q -I dts -O dtb -o {} {}", (dir / "ours.dtb").string(), (dir / "ours.dts").string()));
    EXPECT_EQ(run("dtc -q -I dtb -O dts " + (dir / "ours.dtb").string()), run("dtc -q -I dtb -O dts " + (dir / "original.dtb").string()));
}

// Damaged and hostile blobs: every command answers in-band, none crashes or hangs.
std::vector<Json> answers_for(const Bytes& blob) {
    // The paths reach a missing nested node and the alias "loop", so node lookup runs on each
    // blob, not just the header and structure checks.
    return {invoke("fdt_parse_from_data", data_args(blob)),
            invoke("fdt_get_node", data_args(blob, {{"nodePath", "/a/b"}})),
            invoke("fdt_get_property", data_args(blob, {{"nodePath", "loop"}, {"propertyName", "p"}})),
            invoke("fdt_list_node_children", data_args(blob, {{"nodePath", "/"}})),
            invoke("fdt_find_compatible", data_args(blob, {{"compatibleString", "c"}})),
            invoke("fdt_generate_dts", data_args(blob))};
}

TEST(FdtRobustness, TruncationAtEveryOffsetAnswersInBand) {
    FdtBuilder builder;
    builder.begin("").prop("compatible", "c\0"s).begin("a").nop().prop("p", "v").begin("b").end().end().end();
    const Bytes whole = builder.blob();
    for (std::size_t n = 0; n < whole.size(); ++n) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        // Any cut shorter than the whole blob falls short of the header's total size, so DTS
        // generation gives the size error at every length.
        EXPECT_EQ(invoke("fdt_generate_dts", data_args(cut))["message"], "Failed to parse FDT: BufferTooSmall") << n;
    }
    // Cuts inside the structure block, with a header that agrees, so that the walk
    // itself meets the cut.
    for (std::size_t keep = 0; keep < builder.structure_size(); ++keep) {
        for (const Json& answer : answers_for(builder.blob(true, keep))) {
            // None of the answers may be an argument rejection; a failure may only be a structure
            // error or a lookup miss.
            ASSERT_FALSE(answer.contains("rejected")) << keep << answer;
            if (answer["success"] == false) {
                EXPECT_TRUE(answer["message"] == "Failed to parse FDT: BadStructure" || answer["message"].get<std::string>().starts_with("Node not found"))
                    << keep << answer;
            }
        }
    }
}

TEST(FdtRobustness, HostileStructuresAnswerInBand) {
    const Bytes good = FdtBuilder().begin("").begin("a").end().end().blob();
    // Copies the good blob with one big-endian header word replaced: offset 8 holds where the
    // structure block starts, and offset 32 the strings block size.
    auto patched = [&](std::size_t at, std::uint32_t value) {
        Bytes b = good;
        FdtBuilder::put_be32(b, at, value);
        return b;
    };
    FdtBuilder capped;
    capped.begin("");
    // A root and 255 nested "n" nodes, 256 levels in all, each closed again below.
    for (int i = 1; i < 256; ++i) capped.begin("n");
    for (int i = 0; i < 256; ++i) capped.end();
    struct Case {
        const char* name;
        Bytes blob;
        const char* parse_message;
    };
    // raw() writes single words: 3 starts a property and is followed by its length and name
    // offset, so the third and fourth cases break one of those, and 7 is no known token. In the
    // alias cases, a lookup of "loop" meets an alias that names itself and must still return
    // in-band.
    const Case cases[] = {
        {"structure offset beyond the blob", patched(8, 0xFFFFFFF0), "Failed to parse FDT: BadStructure"},
        {"strings size beyond the blob", patched(32, 0x7FFFFFFF), "Failed to parse FDT: BadStructure"},
        {"name offset outside the strings", FdtBuilder().begin("").raw(3).raw(0).raw(0x1000).end().blob(), "Failed to parse FDT: BadStructure"},
        {"value longer than the block", FdtBuilder().begin("").raw(3).raw(0xFFFFFFF0).raw(0).end().blob(), "Failed to parse FDT: BadStructure"},
        {"unknown token", FdtBuilder().begin("").raw(7).end().blob(), "Failed to parse FDT: BadStructure"},
        {"block ends inside a node", FdtBuilder().begin("").begin("a").end().blob(), "Failed to parse FDT: BadStructure"},
        {"property before any node", FdtBuilder().prop("p", "v").begin("").end().blob(), "Failed to parse FDT: BadStructure"},
        {"alias loops", FdtBuilder().begin("").begin("aliases").prop("loop", "loop").prop("x", "y").prop("y", "x").end().end().blob(),
         "Successfully parsed FDT with 2 nodes, 0 CPUs, 0 memory regions"},
        {"the deepest tree accepted", capped.blob(), "Successfully parsed FDT with 256 nodes, 0 CPUs, 0 memory regions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answers = answers_for(c.blob);
        EXPECT_EQ(answers[0]["message"], c.parse_message);
        for (const Json& answer : answers) EXPECT_FALSE(answer.contains("rejected")) << answer;
    }
    // Sent as a raw body: the tree is too large to pass through JSON quickly.
    FdtBuilder deep;
    // 200000 nested nodes with empty names.
    for (int i = 0; i < 200000; ++i) deep.begin("");
    for (int i = 0; i < 200000; ++i) deep.end();
    const Bytes deep_blob = deep.blob();
    // Both the summary and DTS output refuse this depth with TooDeep instead of walking it.
    EXPECT_EQ(invoke_raw("fdt_parse_from_data", deep_blob)["message"], "Failed to parse FDT: TooDeep");
    EXPECT_EQ(invoke_raw("fdt_generate_dts", deep_blob)["message"], "Failed to parse FDT: TooDeep");
}

}  // namespace
}  // namespace quorvane::test
