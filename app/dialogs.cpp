/*
 * Supplies the shell's dialog backend from the GTK dialog implementation.
 */
#include "lib.hpp"

namespace quorvane {

std::unique_ptr<webshell::DialogBackend> dialog_backend() { return webshell::make_gtk_dialogs(); }

}  // namespace quorvane
