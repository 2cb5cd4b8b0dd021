// Round trip of the window's command bridge: a page awaits 1,000 calls of a
// trivial command one after another (after a warm-up) and reports the time.
// Uses the shell's own bridge, worker pool and command table; the command
// itself does nothing, so the figure is the bridge's cost alone.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

#include "app/commands.h"
#include "lib/worker_pool.h"
#include "shell/gtk.bridge.h"

namespace {

constexpr int kCalls = 1000;

constexpr const char* kPage = R"html(<!doctype html><title>bridge</title><script>
(async () => {
  const bridge = window.webkit.messageHandlers.vantro;
  const call = (name, args) => bridge.postMessage({ name, args });
  for (let i = 0; i < 100; i++) await call('ping', {});
  const started = performance.now();
  for (let i = 0; i < 1000; i++) await call('ping', { i });
  const elapsed = performance.now() - started;
  let rejected = '';
  try { await call('ping_missing', {}); } catch (error) { rejected = error.message ?? String(error); }
  window.webkit.messageHandlers.report.postMessage({ elapsed, rejected });
})();
</script>)html";

void serve(WebKitURISchemeRequest* request, gpointer) {
    GInputStream* stream = g_memory_input_stream_new_from_data(kPage, static_cast<gssize>(std::strlen(kPage)), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(kPage)), "text/html");
    g_object_unref(stream);
}

gboolean on_report(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
    JSCValue* elapsed = jsc_value_object_get_property(message, "elapsed");
    char* rejected = jsc_value_to_string(jsc_value_object_get_property(message, "rejected"));
    double ms = jsc_value_to_double(elapsed);
    std::printf("window bridge: %d calls in %.1f ms, %.3f ms per call (unknown command rejected with: %s)\n", kCalls,
                ms, ms / kCalls, rejected);
    std::fflush(stdout);
    g_free(rejected);
    JSCValue* none = jsc_value_new_null(jsc_value_get_context(message));
    webkit_script_message_reply_return_value(reply, none);
    g_object_unref(none);
    gtk_main_quit();
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    vantro::CommandTable table;
    table.add({.name = "ping", .args = {}, .run = [](const vantro::CommandArgs&) {
                   return vantro::Result<vantro::json::Value>(nullptr);
               }});
    vantro::WorkerPool pool;
    vantro::shell::CommandBridge bridge(table, pool);

    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    bridge.attach(content);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "report", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::report", G_CALLBACK(on_report), nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://page/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
