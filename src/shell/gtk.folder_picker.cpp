/*
 * Lets a command on a worker thread ask for a folder while the GTK dialog runs on the main thread.
 * choose_folder posts show to the default main context and waits on answered_; the dialog's
 * response handler stores the choice in a shared Request through finish, which wakes the waiter.
 * cancel_all sets closing_, after which waiters return nothing and later answers are dropped.
 * Called on the main thread itself, the dialog runs modally in place.
 */
#include "shell/gtk.folder_picker.h"

#include <memory>

#include "shell/gtk.object.h"

namespace vantro::shell {

// Held by shared_ptr in both the waiting thread and the dialog's signal closure, so the dialog can
// still reach it after the waiter has returned on close.
struct GtkFolderPicker::Request {
    GtkFolderPicker* picker;
    std::string title;
    bool done = false;
    std::optional<std::string> folder;
};

std::optional<std::string> GtkFolderPicker::choose_folder(const std::string& title) {
    if (g_main_context_is_owner(g_main_context_default())) {
        // Already on the main thread: nothing to wait for, show it in place.
        std::optional<std::string> folder;
        const g_object_ptr<GtkFileChooserNative> dialog(gtk_file_chooser_native_new(
            title.c_str(), parent_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr));
        if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get())) == GTK_RESPONSE_ACCEPT) {
            if (char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog.get()))) {
                folder = chosen;
                g_free(chosen);
            }
        }
        return folder;
    }
    // Shared with the dialog, which may outlive this wait when the window closes.
    auto request = std::make_shared<Request>(Request{.picker = this, .title = title, .done = false, .folder = {}});
    std::unique_lock lock(mutex_);
    // Checked under the lock the wait uses, so a cancel_all that ran earlier makes the call return
    // at once instead of posting a dialog.
    if (closing_) return std::nullopt;
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &GtkFolderPicker::show,
                               new std::shared_ptr<Request>(request),
                               [](gpointer held) { delete static_cast<std::shared_ptr<Request>*>(held); });
    // The predicate guards against spurious wakeups. finish never stores an answer once closing_
    // is set, so a close yields nullopt.
    answered_.wait(lock, [&] { return request->done || closing_; });
    return request->done ? request->folder : std::nullopt;
}

// The dialog's reference is handed to its response handler, which drops it.
gboolean GtkFolderPicker::show(gpointer data) {
    const std::shared_ptr<Request>& request = *static_cast<std::shared_ptr<Request>*>(data);
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        request->title.c_str(), request->picker->parent_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    g_signal_connect_data(dialog, "response", G_CALLBACK(&GtkFolderPicker::on_response),
                          new std::shared_ptr<Request>(request),
                          [](gpointer held, GClosure*) { delete static_cast<std::shared_ptr<Request>*>(held); },
                          GConnectFlags{});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    return G_SOURCE_REMOVE;
}

void GtkFolderPicker::on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    // Takes over the dialog's initial reference, so the dialog is released once this response has
    // been handled.
    const g_object_ptr<GtkNativeDialog> owned(dialog);
    Request& request = **static_cast<std::shared_ptr<Request>*>(data);
    std::optional<std::string> folder;
    // Every answer other than accept (cancel, close, Escape) is a cancel.
    if (response == GTK_RESPONSE_ACCEPT) {
        if (char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            folder = chosen;
            g_free(chosen);
        }
    }
    finish(request, std::move(folder));
}

void GtkFolderPicker::finish(Request& request, std::optional<std::string> folder) {
    GtkFolderPicker* picker = request.picker;
    {
        std::lock_guard lock(picker->mutex_);
        if (picker->closing_) return;
        request.folder = std::move(folder);
        request.done = true;
    }
    picker->answered_.notify_all();
}

void GtkFolderPicker::cancel_all() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    answered_.notify_all();
}

}  // namespace vantro::shell
