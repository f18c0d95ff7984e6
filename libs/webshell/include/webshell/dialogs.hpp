// Native dialogs behind one small interface, so that a test build of the application
// can answer them without a person at the screen.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace webshell {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct OpenRequest {
    std::optional<std::string> title;
    std::vector<FileFilter> filters;
    std::optional<std::string> default_path;
    bool multiple = false;
    bool directory = false;
};

struct SaveRequest {
    std::optional<std::string> title;
    std::vector<FileFilter> filters;
    std::optional<std::string> default_path;
};

enum class MessageButtons { Ok, OkCancel, YesNo };

struct MessageRequest {
    std::string message;
    std::optional<std::string> title;
    std::string kind = "info";  // "info", "warning", "error"
    MessageButtons buttons = MessageButtons::Ok;
    std::optional<std::string> ok_label;
    std::optional<std::string> cancel_label;
};

// Every operation runs on the main thread and answers once, later or at once.
class DialogBackend {
public:
    virtual ~DialogBackend() = default;
    // The picked paths, or nothing when cancelled.
    virtual void open(GtkWindow* parent, const OpenRequest& request,
                      std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
    virtual void save(GtkWindow* parent, const SaveRequest& request, std::function<void(std::optional<std::string>)> done) = 0;
    // True for OK or Yes.
    virtual void message(GtkWindow* parent, const MessageRequest& request, std::function<void(bool)> done) = 0;
};

std::unique_ptr<DialogBackend> make_gtk_dialogs();

}  // namespace webshell
