// Dialogs with GTK's native file chooser and message dialogs, shown modal over the
// window and answered through their response signal, so the event loop keeps running.
#include <gtk/gtk.h>

#include <filesystem>

#include "webshell/dialogs.hpp"

namespace webshell {
namespace {

// Each FileFilter becomes one named GTK filter, with one pattern per extension: "png" gives
// "*.png" and "*" stays "*", which matches every file. Extensions are given without the dot, since
// ".png" would give "*..png".
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const auto& f : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions) {
            std::string pattern = ext == "*" ? "*" : "*." + ext;
            gtk_file_filter_add_pattern(filter, pattern.c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

// Shows the native chooser without blocking and calls done once with the chosen paths, or with an
// empty vector for any response but accept, such as cancel or close. The signal needs a plain
// function pointer, so the lambda has no captures and unary + converts it; the callback travels on
// the heap as the signal's data.
template <class Done>
void run_chooser(GtkFileChooserNative* chooser, Done done) {
    auto* boxed = new Done(std::move(done));
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                         auto* d = static_cast<Done*>(data);
                         std::vector<std::string> paths;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                             for (GSList* f = files; f != nullptr; f = f->next) {
                                 paths.emplace_back(static_cast<char*>(f->data));
                                 // gtk_file_chooser_get_filenames hands over each string and the
                                 // list itself, so each string is freed once copied and the list
                                 // is freed after the loop.
                                 g_free(f->data);
                             }
                             g_slist_free(files);
                         }
                         (*d)(std::move(paths));
                         // The boxed callback and the reference that gtk_file_chooser_native_new
                         // returned are released here, after the one response. Nothing else frees
                         // them.
                         delete d;
                         g_object_unref(dialog);
                     }),
                     boxed);
    // Returns at once. The answer arrives later through the response handler, while the main loop
    // goes on.
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

class GtkDialogs final : public DialogBackend {
public:
    void open(GtkWindow* parent, const OpenRequest& r, std::function<void(std::optional<std::vector<std::string>>)> done) override {
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
            r.title.value_or(r.directory ? "Select Folder" : "Open File").c_str(), parent,
            r.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), r.multiple);
        add_filters(GTK_FILE_CHOOSER(chooser), r.filters);
        // default_path only names the folder the chooser opens in; no file is preselected.
        if (r.default_path) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), r.default_path->c_str());
        // An empty selection and a cancelled dialog both reach done as nullopt, so the caller
        // cannot tell them apart.
        run_chooser(chooser, [done = std::move(done)](std::vector<std::string> paths) {
            done(paths.empty() ? std::nullopt : std::optional(std::move(paths)));
        });
    }

    void save(GtkWindow* parent, const SaveRequest& r, std::function<void(std::optional<std::string>)> done) override {
        GtkFileChooserNative* chooser =
            gtk_file_chooser_native_new(r.title.value_or("Save File").c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
        // GTK asks the user before a chosen name replaces an existing file.
        gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
        add_filters(GTK_FILE_CHOOSER(chooser), r.filters);
        if (r.default_path) {
            // The default is split into a start folder and a suggested name.
            // "/data/out/report.txt" opens in "/data/out" with "report.txt" filled in; a bare
            // "report.txt" sets only the name.
            std::filesystem::path p(*r.default_path);
            if (p.has_parent_path()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), p.parent_path().c_str());
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), p.filename().c_str());
        }
        run_chooser(chooser, [done = std::move(done)](std::vector<std::string> paths) {
            // A save chooser yields one file, and only the first path is passed on.
            done(paths.empty() ? std::nullopt : std::optional(paths.front()));
        });
    }

    void message(GtkWindow* parent, const MessageRequest& r, std::function<void(bool)> done) override {
        // kind picks warning or error. Any other kind shows info when only an OK button is
        // offered, and a question when the user has a choice.
        GtkMessageType type = r.kind == "warning" ? GTK_MESSAGE_WARNING : r.kind == "error" ? GTK_MESSAGE_ERROR
                              : r.buttons == MessageButtons::Ok ? GTK_MESSAGE_INFO
                                                                : GTK_MESSAGE_QUESTION;
        GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                                   GTK_BUTTONS_NONE, "%s", r.message.c_str());
        if (r.title) gtk_window_set_title(GTK_WINDOW(dialog), r.title->c_str());
        const char* yes = r.buttons == MessageButtons::YesNo ? "_Yes" : "_OK";
        // Buttons by setting: Ok gives only "_OK"; YesNo adds "_No" and "_Yes"; any other value
        // adds "_Cancel" and "_OK". Either label can be replaced, and the underscore marks the
        // mnemonic letter.
        if (r.buttons != MessageButtons::Ok) {
            gtk_dialog_add_button(GTK_DIALOG(dialog), r.cancel_label.value_or(r.buttons == MessageButtons::YesNo ? "_No" : "_Cancel").c_str(),
                                  GTK_RESPONSE_CANCEL);
        }
        gtk_dialog_add_button(GTK_DIALOG(dialog), r.ok_label.value_or(yes).c_str(), GTK_RESPONSE_OK);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        auto* boxed = new std::function<void(bool)>(std::move(done));
        // Only the OK button answers true. Cancel, closing the window or Escape give another
        // response, and so false. After that one answer the handler frees the boxed callback and
        // destroys the dialog.
        g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                             auto* f = static_cast<std::function<void(bool)>*>(data);
                             (*f)(response == GTK_RESPONSE_OK);
                             delete f;
                             gtk_widget_destroy(GTK_WIDGET(d));
                         }),
                         boxed);
        // Like the choosers, message returns before the user answers.
        gtk_widget_show(dialog);
    }
};

}  // namespace

std::unique_ptr<DialogBackend> make_gtk_dialogs() { return std::make_unique<GtkDialogs>(); }

}  // namespace webshell
