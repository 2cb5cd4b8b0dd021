#pragma once
// What the page may use of the native side in the window, and nothing more:
//   vantro           commands: postMessage({name, args}) -> Promise of the result
//   vantroClipboard  postMessage(null) -> Promise of the clipboard's text ("" when none)
//   vantroOpen       used by the injected link-opener script only
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstddef>

namespace vantro {
class CommandTable;
class WorkerPool;
}  // namespace vantro

namespace vantro::shell {

// Runs each command on the pool and replies on the main thread. The table and
// the pool must outlive the content manager.
class CommandBridge {
public:
    CommandBridge(const CommandTable& table, WorkerPool& pool) : table_(table), pool_(pool) {}
    CommandBridge(const CommandBridge&) = delete;
    CommandBridge& operator=(const CommandBridge&) = delete;

    void attach(WebKitUserContentManager* manager);
    // Commands received whose answer has not reached the page yet.
    std::size_t in_flight() const { return in_flight_.load(); }

private:
    static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self);

    const CommandTable& table_;
    WorkerPool& pool_;
    std::atomic<std::size_t> in_flight_{0};
};

void attach_clipboard(WebKitUserContentManager* manager);

// Injects the click rule and hands qualifying links to the system's default
// handler, with the window as the parent of any error dialog.
void attach_link_opener(WebKitUserContentManager* manager, GtkWindow* window);

}  // namespace vantro::shell
