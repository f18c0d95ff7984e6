// The application context and the page's files, generated at build time from config/
// and from the page folder (libs/webshell's webshell_embed).
#pragma once

#include "webshell/context.hpp"

namespace quorvane {

const webshell::EmbeddedAssets& embedded_assets();

// Assembles the context from constants; reads no file and keeps no state. Throws only
// if a constant text of the build does not parse.
webshell::AppContext build_generated_context(const webshell::EmbeddedAssets& assets);

}  // namespace quorvane
