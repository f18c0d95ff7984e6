#include "lib.hpp"

namespace quorvane {

// The product has no test seams: real USB, the ADB server at 127.0.0.1:5037.
void install_test_seams(webshell::Builder&, adb::ServerSettings&) {}

}  // namespace quorvane
