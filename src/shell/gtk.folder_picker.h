#pragma once
// The folder picker of the window: a native folder chooser shown on the main
// thread while the command that asked for it waits on its worker thread.
#include <gtk/gtk.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "platform/folder_picker.h"

namespace vantro::shell {

class GtkFolderPicker final : public FolderPicker {
public:
    void set_parent(GtkWindow* parent) { parent_ = parent; }
    std::optional<std::string> choose_folder(const std::string& title) override;
    // Answers every open request with a cancel; called when the window closes.
    void cancel_all();

private:
    struct Request;
    static gboolean show(gpointer request);
    static void on_response(GtkNativeDialog* dialog, gint response, gpointer request);
    static void finish(Request& request, std::optional<std::string> folder);

    GtkWindow* parent_ = nullptr;
    std::mutex mutex_;
    std::condition_variable answered_;
    bool closing_ = false;
};

}  // namespace vantro::shell
