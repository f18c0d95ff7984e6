// Simulated boards described as text, the way `invoke --sim` and the test build's
// QUORVANE_TEST_SIM take them: "key=value,..." per board, boards separated by ";".
//
//   mode=fel,port=3;mode=srv,storage=1G,verify=bad
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim_device.hpp"

namespace quorvane::sim {

// The keys, one per line, indented for a help text.
extern const char* const kBoardSpecKeys;

// One board; `index` counts the boards from 0 (the default port is 1 + index). On
// failure `error` says which key or value was refused.
std::optional<DeviceConfig> parse_board_spec(std::string_view text, std::size_t index, std::string& error);

// Boards separated by ";"; empty items are skipped, so "" is no board at all.
std::optional<std::vector<DeviceConfig>> parse_board_specs(std::string_view text, std::string& error);

}  // namespace quorvane::sim
