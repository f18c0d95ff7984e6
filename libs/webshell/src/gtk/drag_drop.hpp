// Files dragged onto the window: the view's own handling is replaced by the events
// "window://drag-over", "window://drag-drop" (with the dropped paths) and
// "window://drag-leave", and dropped paths join the file system's allowance.
#pragma once

#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace webshell {

class Host;

class DragDrop {
public:
    DragDrop(GtkWidget* view, Host& host);

    // The local paths of a text/uri-list; other addresses are left out.
    static std::vector<std::string> paths_of_uri_list(const std::vector<std::string>& uris);

private:
    Host& host_;
    bool dropping_ = false;
    bool inside_ = false;
};

}  // namespace webshell
