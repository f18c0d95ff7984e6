/*
 * Turns file drags on the web view into page events and into file-system access, through four GTK
 * drag signals. drag-motion marks the drag as inside and reports its position. drag-drop sets
 * dropping_ and asks for the text/uri-list data. drag-data-received converts that data to local
 * paths, admits each one, emits the drop and finishes the drag. The handlers share the inside_ and
 * dropping_ flags, and drag-leave reads them in a deferred check to tell a real leave from the
 * leave that comes before a drop. Each handler gets this as its user data, so the object must stay
 * alive while the view can emit these signals.
 */
#include "drag_drop.hpp"

#include <gtk/gtk.h>

#include <filesystem>

#include "webshell/shell.hpp"

namespace webshell {
namespace {

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

// True when any offered target is text/uri-list. The handlers act only on such drags, so text and
// other drags reach the view's own handling.
bool carries_files(GdkDragContext* context) {
    for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next) {
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
    }
    return false;
}

Json position(int x, int y) { return Json{{"x", x}, {"y", y}}; }

}  // namespace

std::vector<std::string> DragDrop::paths_of_uri_list(const std::vector<std::string>& uris) {
    std::vector<std::string> paths;
    for (const auto& uri : uris) {
        if (gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr)) {
            paths.emplace_back(path);
            // The converted string belongs to the caller, so it is freed once it has been copied.
            g_free(path);
        }
    }
    return paths;
}

DragDrop::DragDrop(GtkWidget* view, Host& host) : host_(host) {
    // Connected before the view's own handlers, which they stop for file drags.
    g_signal_connect(view, "drag-motion", G_CALLBACK(+[](GtkWidget*, GdkDragContext* ctx, gint x, gint y, guint time, gpointer d) -> gboolean {
                         auto* self = static_cast<DragDrop*>(d);
                         // Returning FALSE leaves drags that carry no files to the view.
                         if (!carries_files(ctx)) return FALSE;
                         self->inside_ = true;
                         self->host_.events()->emit("window://drag-over", Json{{"position", position(x, y)}});
                         // Offers a copy action, and returning TRUE marks the motion as handled.
                         gdk_drag_status(ctx, GDK_ACTION_COPY, time);
                         return TRUE;
                     }),
                     this);
    g_signal_connect(view, "drag-leave", G_CALLBACK(+[](GtkWidget*, GdkDragContext* ctx, guint, gpointer d) {
                         auto* self = static_cast<DragDrop*>(d);
                         if (!carries_files(ctx) || !self->inside_) return;
                         // A drop is preceded by a leave; tell the page only of a real one.
                         g_idle_add(+[](gpointer dd) -> gboolean {
                             auto* s = static_cast<DragDrop*>(dd);
                             if (!s->dropping_ && s->inside_) {
                                 s->inside_ = false;
                                 s->host_.events()->emit("window://drag-leave", nullptr);
                             }
                             // The idle source runs only once.
                             return G_SOURCE_REMOVE;
                         }, d);
                     }),
                     this);
    g_signal_connect(view, "drag-drop", G_CALLBACK(+[](GtkWidget* w, GdkDragContext* ctx, gint, gint, guint time, gpointer d) -> gboolean {
                         auto* self = static_cast<DragDrop*>(d);
                         if (!carries_files(ctx)) return FALSE;
                         // The flag lets drag-data-received tell the data requested here from any
                         // other data delivery.
                         self->dropping_ = true;
                         gtk_drag_get_data(w, ctx, uri_list_atom(), time);
                         return TRUE;
                     }),
                     this);
    g_signal_connect(view, "drag-data-received",
                     G_CALLBACK(+[](GtkWidget* w, GdkDragContext* ctx, gint x, gint y, GtkSelectionData* data, guint, guint time, gpointer d) {
                         auto* self = static_cast<DragDrop*>(d);
                         // Data that this handler did not request is left to the view.
                         if (!self->dropping_) return;
                         self->dropping_ = false;
                         self->inside_ = false;
                         // Stops the view's own handler from also handling this drop.
                         g_signal_stop_emission_by_name(w, "drag-data-received");
                         std::vector<std::string> uris;
                         // Selection data without URIs gives an empty list, and the drop event is
                         // still sent with empty paths.
                         if (gchar** list = gtk_selection_data_get_uris(data)) {
                             for (gchar** u = list; *u != nullptr; ++u) uris.emplace_back(*u);
                             g_strfreev(list);
                         }
                         auto paths = paths_of_uri_list(uris);
                         for (const auto& p : paths) {
                             std::error_code ec;
                             // Dropped folders are admitted recursively. Everything else is
                             // admitted as a single file, including a path whose type check failed
                             // (ec set).
                             if (std::filesystem::is_directory(p, ec)) {
                                 self->host_.allowance().allow_directory(p, true);
                             } else {
                                 self->host_.allowance().allow_file(p);
                             }
                         }
                         self->host_.events()->emit("window://drag-drop", Json{{"paths", paths}, {"position", position(x, y)}});
                         // Reports the drop as successful and asks the source not to delete its
                         // data.
                         gtk_drag_finish(ctx, TRUE, FALSE, time);
                     }),
                     this);
}

}  // namespace webshell
