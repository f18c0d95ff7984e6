// Start-up: builds the application context and runs the window's event loop.
#include "lib.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "context_thread.hpp"

namespace quorvane {
namespace {

struct PlaceholderContext {
    std::string title = "Quorvane";
};

}  // namespace

void run() {
    auto context = build_on_context_thread([] { return PlaceholderContext{}; });
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs("quorvane: cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)\n", stderr);
        std::exit(EXIT_FAILURE);
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), context.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 880);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
}

}  // namespace quorvane
