// The dispatcher: name matching, both command kinds, and the bridge's rejection texts
// end to end through the invoke tool.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <future>
#include <set>
#include <string>

#include "adb/manager.hpp"
#include "bridge/dispatcher.hpp"

namespace quorvane::bridge {
namespace {

// Walks the whole command table and checks two things: each entry's name must look up that same
// entry, and no name may be 9 or 27 characters long. At the end there must be 67 distinct names,
// 23 of them Sync.
TEST(CommandTable, HoldsSixtySevenDistinctNamesOfBothKinds) {
    std::set<std::string_view> names;
    int sync = 0;
    for (const auto& c : all_commands()) {
        names.insert(c.name);
        // The bool adds 0 or 1, so this counts the Sync entries.
        sync += c.kind == CommandKind::Sync;
        EXPECT_NE(c.name.size(), 9u);
        EXPECT_NE(c.name.size(), 27u);
        // find_command returns one pointer per name, so two entries sharing a name cannot both
        // pass this check.
        EXPECT_EQ(find_command(c.name), &c);
    }
    EXPECT_EQ(names.size(), 67u);
    EXPECT_EQ(sync, 23);
}

TEST(CommandTable, MatchesWholeCaseSensitiveNamesOnly) {
    // Prefixes, a trailing space, upper case, an empty string and names with one extra character
    // must all miss, so matching is on the whole name, exactly.
    for (const char* name : {"adb_sta", "adb_stat ", "ADB_STAT", "adb_pull_folder", "", "download_partition_from_filex",
                             "efex_fel_rea", "efex_fel_readx"}) {
        EXPECT_EQ(find_command(name), nullptr) << name;
    }
    ASSERT_NE(find_command("download_partition_from_file"), nullptr);
    EXPECT_EQ(find_command("efex_fel_read")->kind, CommandKind::Task);
    EXPECT_EQ(find_command("adb_select_device")->kind, CommandKind::Sync);
}

// Dispatches once and blocks until the reply callback fires. The callback holds the promise by
// reference, so this function must not return before f.get(). A second reply would make set_value
// throw std::future_error.
Reply call(Dispatcher& d, Invocation inv) {
    std::promise<Reply> done;
    auto f = done.get_future();
    d.dispatch(std::move(inv), [&done](Reply r) { done.set_value(std::move(r)); });
    return f.get();
}

// An application handle that drops emitted events, for commands that only need a handle to exist.
class NullApp : public AppHandle {
public:
    void emit(std::string_view, const OrderedJson&) override {}
};

// Every case must fail with its exact bridge text. The cases cover an unknown command, a missing
// key, an out-of-range value, a wrong type, a raw byte body where keyed arguments are read,
// open_devtools's fixed refusal, and a nested struct given as a string.
TEST(Dispatcher, AnswersEachKindOnceWithTheBridgeTexts) {
    Dispatcher d;
    auto app = std::make_shared<NullApp>();
    auto state = std::make_shared<adb::AdbState>();
    struct Case {
        const char* command;
        const char* args;  // nullptr: raw byte body
        const char* expected;
    };
    const std::array cases = {
        Case{"adb_pull_folder", "{}", R"("Command adb_pull_folder not found")"},
        Case{"efex_select_device", R"({"bus":1})",
             R"("invalid args `port` for command `efex_select_device`: command efex_select_device missing required key port")"},
        Case{"efex_select_device", R"({"bus":256,"port":1})",
             R"("invalid args `bus` for command `efex_select_device`: invalid value: integer `256`, expected u8")"},
        Case{"efex_select_device", R"({"bus":"1","port":1})",
             R"("invalid args `bus` for command `efex_select_device`: invalid type: string \"1\", expected u8")"},
        Case{"efex_fel_read", R"({"addr":1.5,"len":4})",
             R"("invalid args `addr` for command `efex_fel_read`: invalid type: floating point `1.5`, expected u32")"},
        Case{"efex_fel_read", nullptr,
             R"("invalid args `addr` for command `efex_fel_read`: command efex_fel_read expected a value for key addr but the IPC call used a bytes payload")"},
        Case{"open_devtools", "{}", R"("current webview is not a webview window")"},
        Case{"download_partition_from_file", R"({"partitionInfo":"x"})",
             R"("invalid args `partitionInfo` for command `download_partition_from_file`: invalid type: string \"x\", expected struct ExternalFileDownloadInfo")"},
    };
    for (const auto& c : cases) {
        // Designated initializers leave args unset; the branch below fills it with parsed JSON, or
        // with a raw byte body when args is nullptr.
        Invocation inv{.command = c.command, .app = app, .state = state};
        if (c.args == nullptr) {
            // A byte body has no keys, so the failure names the first field read, addr.
            inv.args = RawBody{{1, 2}};
        } else {
            inv.args = Json::parse(c.args);
        }
        Reply r = call(d, std::move(inv));
        EXPECT_FALSE(r.ok) << c.command;
        EXPECT_EQ(r.json, c.expected) << c.command;
    }
}

// Submits twenty Sync calls through handle without waiting on any of them. The callbacks must
// record 0 to 19 in order, which holds only if sync commands are answered one at a time, in
// arrival order.
TEST(Dispatcher, SyncCommandsRunOneAtATimeInArrivalOrder) {
    Dispatcher d;
    std::mutex m;
    std::vector<int> order;
    std::vector<std::future<void>> done;
    for (int i = 0; i < 20; ++i) {
        auto p = std::make_shared<std::promise<void>>();
        done.push_back(p->get_future());
        Invocation inv{.command = "open_devtools"};
        // The callback captures i by value and the shared promise, so each reply completes its own
        // future; the mutex guards order against callbacks on other threads.
        ASSERT_TRUE(d.handle(std::move(inv), [&, i, p](Reply) {
            std::lock_guard lock(m);
            order.push_back(i);
            p->set_value();
        }));
    }
    // Waiting on every future before reading order ensures all twenty callbacks have run.
    for (auto& f : done) f.get();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
}

// Runs the invoke tool through the shell with the given argument string, collects all of its
// stdout and requires exit status 0.
std::string run_invoke(const std::string& args) {
    std::string out;
    FILE* p = popen((std::string(INVOKE_PATH) + " " + args).c_str(), "r");
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
    return out;
}

// The tool takes command and JSON-argument pairs and prints one {"err": ...} line per command, in
// the order given.
TEST(InvokeTool, PrintsOneLinePerAnswerInOrder) {
    EXPECT_EQ(run_invoke(R"(adb_pull_folder '{}' efex_select_device '{"bus":1}' efex_set_fel_timeout '{"timeoutSecs":"9"}')"),
              "{\"err\":\"Command adb_pull_folder not found\"}\n"
              "{\"err\":\"invalid args `port` for command `efex_select_device`: command efex_select_device missing required key port\"}\n"
              "{\"err\":\"invalid args `timeoutSecs` for command `efex_set_fel_timeout`: invalid type: string \\\"9\\\", expected u64\"}\n");
}

}  // namespace
}  // namespace quorvane::bridge
