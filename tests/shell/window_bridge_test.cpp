// The window's page facilities in a real web view: commands and their
// rejections, the clipboard, the folder picker's cancel, the link opener's
// click rule. Needs an X display; without one the test runs itself again
// under xvfb-run.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/commands.h"
#include "lib/json.h"
#include "lib/worker_pool.h"
#include "shell/gtk.bridge.h"
#include "shell/gtk.folder_picker.h"

namespace vantro::shell {
namespace {

// Each check runs in order and reports [name, outcome]; the last message ends the run.
constexpr const char* kPage = R"html(<!doctype html>
<a id="blank" href="tel:+15550100" target="_blank">new window</a>
<a id="same" href="tel:+15550100">same window</a>
<a id="file" href="file:///etc/hostname" target="_blank">file</a>
<script>
const commands = window.webkit.messageHandlers.vantro;
const report = (name, outcome) => window.webkit.messageHandlers.report.postMessage(JSON.stringify([name, outcome]));
const reason = (error) => (error instanceof Error ? 'Error: ' + error.message : 'other: ' + String(error));
const click = (id, init = {}) => {
  const event = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init });
  document.getElementById(id).dispatchEvent(event);
  return event.defaultPrevented;
};
(async () => {
  report('echo', await commands.postMessage({ name: 'echo', args: { value: { b: [1, 'two', null], a: true } } }));
  report('no args', await commands.postMessage({ name: 'echo' }));
  for (const [name, message] of [['fails', { name: 'fails', args: {} }], ['unknown', { name: 'nope', args: {} }],
                                 ['no name', { args: {} }], ['not an object', 'echo']]) {
    try { report(name, 'resolved: ' + JSON.stringify(await commands.postMessage(message))); }
    catch (error) { report(name, reason(error)); }
  }
  report('not utf-8', await commands.postMessage({ name: 'bytes', args: {} }));
  report('clipboard', await window.webkit.messageHandlers.vantroClipboard.postMessage(null));
  report('picker cancelled', await commands.postMessage({ name: 'pick', args: {} }));
  report('links', {
    blank: click('blank'), same: click('same'), sameWithCtrl: click('same', { ctrlKey: true }),
    sameWithShift: click('same', { shiftKey: true }), blankWithAlt: click('blank', { altKey: true }),
    blankWithMeta: click('blank', { metaKey: true }), middleButton: click('blank', { button: 1 }),
    file: click('file'),
  });
  document.getElementById('blank').addEventListener('click', (event) => event.preventDefault(), { once: true });
  report('handled by the page', click('blank'));
  report('done', true);
})();
</script>)html";

struct PageRun {
    json::Object outcomes;
    std::vector<std::string> handed_to_system;  // links the opener received
    bool done = false;
};

// Runs before the opener's own handler and lets it go on.
gboolean count_link(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply*, gpointer data) {
    char* uri = jsc_value_to_string(message);
    static_cast<PageRun*>(data)->handed_to_system.emplace_back(uri);
    g_free(uri);
    return FALSE;
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    GInputStream* stream = g_memory_input_stream_new_from_data(kPage, static_cast<gssize>(std::strlen(kPage)), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(kPage)), "text/html");
    g_object_unref(stream);
}

gboolean on_report(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    auto* run = static_cast<PageRun*>(data);
    char* text = jsc_value_to_string(message);
    auto entry = json::parse(text);
    g_free(text);
    if (entry && entry->is_array() && entry->as_array().size() == 2) {
        const std::string& name = entry->as_array()[0].as_string();
        run->outcomes.set(name, entry->as_array()[1]);
        if (name == "done") {
            run->done = true;
            gtk_main_quit();
        }
    }
    JSCValue* none = jsc_value_new_null(jsc_value_get_context(message));
    webkit_script_message_reply_return_value(reply, none);
    g_object_unref(none);
    return TRUE;
}

// Plays the user who closes the folder chooser without choosing.
gboolean cancel_open_choosers(gpointer) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
            EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(item->data)), "Choose a project folder");
            gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_DELETE_EVENT);
        }
    }
    g_list_free(windows);
    return G_SOURCE_CONTINUE;
}

PageRun run_page() {
    PageRun run;
    GtkFolderPicker picker;
    CommandTable table(Services{.folder_picker = &picker});
    table.add({.name = "echo", .args = {}, .run = [](const CommandArgs& args) -> Result<json::Value> {
                   return args.any("value");
               }});
    table.add({.name = "fails", .args = {}, .run = [](const CommandArgs&) -> Result<json::Value> {
                   return fail("The file could not be read; nothing was changed.");
               }});
    table.add({.name = "bytes", .args = {}, .run = [](const CommandArgs&) -> Result<json::Value> {
                   return json::Value(std::string("log \xff\xfe end"));
               }});
    table.add({.name = "pick", .args = {}, .run = [](const CommandArgs& args) -> Result<json::Value> {
                   auto folder = args.services().folder_picker->choose_folder("Choose a project folder");
                   return folder ? json::Value(*folder) : json::Value(nullptr);
               }});
    WorkerPool pool;
    CommandBridge bridge(table, pool);

    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "{\"mcpServers\":{}}", -1);
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(context, "test", serve, nullptr, nullptr);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    picker.set_parent(GTK_WINDOW(window));
    g_signal_connect(content, "script-message-with-reply-received::vantroOpen", G_CALLBACK(count_link), &run);
    attach_link_opener(content, GTK_WINDOW(window));
    attach_clipboard(content);
    bridge.attach(content);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "report", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::report", G_CALLBACK(on_report), &run);
    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_object_unref(context);
    g_object_unref(content);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "test://page/");
    gtk_widget_show_all(window);
    guint chooser_timer = g_timeout_add(200, cancel_open_choosers, nullptr);
    guint limit = g_timeout_add_seconds(
        60, [](gpointer) { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
    gtk_main();
    g_source_remove(chooser_timer);
    if (run.done) g_source_remove(limit);
    picker.cancel_all();
    gtk_widget_destroy(window);
    return run;
}

TEST(WindowBridge, CommandsClipboardPickerAndLinks) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        if (std::getenv("VANTRO_TEST_UNDER_XVFB") != nullptr) FAIL() << "xvfb-run gave no display";
        std::string command = "VANTRO_TEST_UNDER_XVFB=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 xvfb-run -a /proc/" +
                              std::to_string(::getpid()) + "/exe --gtest_filter=WindowBridge.*";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        return;
    }
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    PageRun run = run_page();
    ASSERT_TRUE(run.done) << json::write_compact(json::Value(run.outcomes));
    auto outcome = [&](std::string_view name) { return json::write_compact(*run.outcomes.find(name)); };

    // Results arrive as the values the command returned, keys in their order.
    EXPECT_EQ(outcome("echo"), R"({"b":[1,"two",null],"a":true})");
    EXPECT_EQ(outcome("no args"), "null");
    // Failures reject with an Error whose message is the command's text.
    EXPECT_EQ(outcome("fails"), R"("Error: The file could not be read; nothing was changed.")");
    EXPECT_EQ(outcome("unknown"), R"("Error: Unknown command \"nope\"")");
    EXPECT_EQ(outcome("no name"), R"("Error: A command call needs the command's name.")");
    EXPECT_EQ(outcome("not an object"), R"("Error: A command call needs the command's name.")");
    EXPECT_EQ(outcome("not utf-8"), "\"log \xEF\xBF\xBD\xEF\xBF\xBD end\"");
    EXPECT_EQ(outcome("clipboard"), R"("{\"mcpServers\":{}}")");
    EXPECT_EQ(outcome("picker cancelled"), "null");
    // Only a plain primary click on a new-window link, or with Ctrl or Shift,
    // on a web, mail or phone link is taken from the page.
    EXPECT_EQ(outcome("links"),
              R"({"blank":true,"same":false,"sameWithCtrl":true,"sameWithShift":true,"blankWithAlt":false,)"
              R"("blankWithMeta":false,"middleButton":false,"file":false})");
    // A click that the page handled itself stays in the page.
    EXPECT_EQ(outcome("handled by the page"), "true");
    EXPECT_EQ(run.handed_to_system, std::vector<std::string>(3, "tel:+15550100"));
}

}  // namespace
}  // namespace vantro::shell
