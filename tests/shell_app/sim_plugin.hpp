// The test build's plug-in "sim": boards join and leave the simulated bus while the
// window runs, and a board's storage and byte areas are written out for checking.
//   plugin:sim|attach {"spec"}          → the new board's index
//   plugin:sim|detach {"index"}         → null; the board leaves the bus
//   plugin:sim|dump   {"index", "path"} → the storage at path, each byte area beside it
//                                         as <path>.<area>; answers what the board saw
#pragma once

#include <memory>

#include "sim_bus.hpp"
#include "webshell/shell.hpp"

namespace quorvane::test_build {

// `bus` is null when the build runs on real USB: every command then says so.
std::unique_ptr<webshell::Plugin> make_sim_plugin(sim::SimBus* bus);

}  // namespace quorvane::test_build
