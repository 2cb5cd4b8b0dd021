#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.h"
#include "app/migrate.h"
#include "config/client_files.h"
#include "lib/closing.h"
#include "lib/worker_pool.h"
#include "shell/assets.h"
#include "shell/command_log.h"
#include "shell/gtk.bridge.h"
#include "shell/gtk.folder_picker.h"
#include "shell/gtk.object.h"
#include "shell/window.h"

namespace vantro::shell {
namespace {

constexpr int kDefaultWidth = 1040;
constexpr int kDefaultHeight = 700;
constexpr int kMinimumWidth = 760;
constexpr int kMinimumHeight = 520;

void finish_with_status(WebKitURISchemeRequest* request, guint status, const char* reason) {
    const g_object_ptr<GInputStream> empty(g_memory_input_stream_new());
    const g_object_ptr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(empty.get(), 0));
    webkit_uri_scheme_response_set_status(response.get(), status, reason);
    webkit_uri_scheme_response_set_content_type(response.get(), "text/plain");
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Serves the embedded files under vantro://app/.
void serve_embedded_file(WebKitURISchemeRequest* request, gpointer) {
    const EmbeddedFile* file = find_embedded_file(webkit_uri_scheme_request_get_path(request));
    if (file == nullptr) {
        finish_with_status(request, 404, "Not Found");
        return;
    }
    auto bytes = decompress(*file);
    if (!bytes) {
        finish_with_status(request, 500, "Internal Server Error");
        return;
    }
    auto* held = new std::string(std::move(*bytes));
    GBytes* data = g_bytes_new_with_free_func(held->data(), held->size(),
                                              [](gpointer text) { delete static_cast<std::string*>(text); }, held);
    const g_object_ptr<GInputStream> stream(g_memory_input_stream_new_from_bytes(data));
    const g_object_ptr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(held->size())));
    std::string mime_type(file->mime_type());
    webkit_uri_scheme_response_set_content_type(response.get(), mime_type.c_str());
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    std::string content_type(file->content_type);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    if (file->is_page()) {
        std::string policy(kContentSecurityPolicy);
        soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
    g_bytes_unref(data);
}

bool inside_app(const char* uri) {
    std::string_view text = uri != nullptr ? uri : "";
    std::string_view origin = kAppOrigin;
    return text == "about:blank" ||
           (text.starts_with(origin) && (text.size() == origin.size() || text[origin.size()] == '/'));
}

// The page never leaves the application: navigation elsewhere and new
// windows are refused (links meant for a browser go through the link opener).
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && inside_app(webkit_uri_request_get_uri(request)))
        return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Geolocation, notifications, media devices and the like: the page gets none.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

// WebKit draws through DMA-BUF buffers by default. Without a GPU render
// node (virtual machines, Xvfb, some remote desktops) that path shows a blank
// page, so the shared-memory path is chosen instead, unless the user decided.
void choose_renderer() {
    if (std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER") != nullptr) return;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
        if (entry.path().filename().string().starts_with("renderD")) return;
    ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
}

// The page's scripts are small and event-driven: the interpreter runs them
// fast enough, and without the compiler tiers the web process needs about
// 10 MiB less and holds no writable executable memory.
void run_scripts_without_jit() {
    if (std::getenv("JSC_useJIT") == nullptr) ::setenv("JSC_useJIT", "0", 1);
}

void add_rounded_rectangle(cairo_t* cr, double x, double y, double width, double height, double radius) {
    constexpr double kQuarter = G_PI / 2;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + width - radius, y + radius, radius, -kQuarter, 0);
    cairo_arc(cr, x + width - radius, y + height - radius, radius, 0, kQuarter);
    cairo_arc(cr, x + radius, y + height - radius, radius, kQuarter, 2 * kQuarter);
    cairo_arc(cr, x + radius, y + radius, radius, 2 * kQuarter, 3 * kQuarter);
    cairo_close_path(cr);
}

// The application icon (ui/public/brand/icon-orange-tile.svg), drawn here in
// its 64-unit grid. Looking it up by name in the icon themes or rendering the
// SVG would hold the window back by 15 to 20 ms at start-up.
g_object_ptr<GdkPixbuf> draw_icon(int size) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, size / 64.0, size / 64.0);
    add_rounded_rectangle(cr, 0, 0, 64, 64, 15);
    cairo_set_source_rgb(cr, 0xD9 / 255.0, 0x65 / 255.0, 0x3B / 255.0);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    add_rounded_rectangle(cr, 11, 21, 42, 22, 11);
    cairo_set_line_width(cr, 4);
    cairo_stroke(cr);
    cairo_arc(cr, 42, 32, 6.5, 0, 2 * G_PI);
    cairo_fill(cr);
    cairo_destroy(cr);
    g_object_ptr<GdkPixbuf> icon(gdk_pixbuf_get_from_surface(surface, 0, 0, size, size));
    cairo_surface_destroy(surface);
    return icon;
}

void set_window_icon(GtkWindow* window) {
    std::vector<g_object_ptr<GdkPixbuf>> icons;
    for (int size : {32, 64, 128})
        if (auto icon = draw_icon(size)) icons.push_back(std::move(icon));
    GList* list = nullptr;  // the window takes references of its own
    for (const auto& icon : icons) list = g_list_append(list, icon.get());
    gtk_window_set_icon_list(window, list);
    g_list_free(list);
}

g_object_ptr<WebKitWebContext> make_web_context() {
    // The page keeps nothing between runs, so nothing is stored on disk.
    g_object_ptr<WebKitWebContext> context(webkit_web_context_new_ephemeral());
    webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    std::string scheme(kAppScheme);
    webkit_web_context_register_uri_scheme(context.get(), scheme.c_str(), serve_embedded_file, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    return context;
}

// The page's view, with the bridge's handlers; it keeps its own references
// to the content manager and the web context.
GtkWidget* make_web_view(GtkWindow* window, CommandBridge& commands) {
    const g_object_ptr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    attach_link_opener(content.get(), window);
    attach_clipboard(content.get());
    commands.attach(content.get());
    const g_object_ptr<WebKitWebContext> context = make_web_context();
    return GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager",
                                   content.get(), nullptr));
}

// A request to end (logging out, kill, Ctrl+C in a terminal) closes the
// window like its close button, so that the same orderly shutdown follows.
gboolean close_on_signal(gpointer open_window) {
    if (auto* window = *static_cast<GtkWidget**>(open_window)) gtk_widget_destroy(window);
    return G_SOURCE_CONTINUE;
}

}  // namespace

int run_window(int argc, char** argv) {
    // Both before any thread could read the environment; WebKit's processes inherit it.
    choose_renderer();
    run_scripts_without_jit();
    // The program name is the Wayland app id and the X11 window class: both
    // must equal the desktop file's name for the shell to match the window to
    // its launcher and icon. It is also the data folder's name.
    const std::string app_id(kBundleIdentifier);
    g_set_prgname(app_id.c_str());
    g_set_application_name("Vantro");
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs(
            "Vantro could not open its window: no display is available.\n"
            "To use Vantro in a browser instead, run: vantro serve\n",
            stderr);
        return 1;
    }
    gdk_set_program_class(app_id.c_str());

    // Start-up hook, once, before any command can touch the data folder.
    migrate_legacy_data_folder();

    GtkFolderPicker picker;
    CommandTable table(Services{.folder_picker = &picker});
    register_all_commands(table);
    WorkerPool pool;
    CommandBridge commands(table, pool);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Vantro");
    gtk_window_set_role(GTK_WINDOW(window), "main");
    set_window_icon(GTK_WINDOW(window));
    gtk_window_set_default_size(GTK_WINDOW(window), kDefaultWidth, kDefaultHeight);
    GdkGeometry limits{};
    limits.min_width = kMinimumWidth;
    limits.min_height = kMinimumHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GtkWidget* open_window = window;  // null once destroyed
    g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&open_window));
    std::vector<guint> signal_sources;
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
        signal_sources.push_back(g_unix_signal_add(signal_number, close_on_signal, &open_window));
    picker.set_parent(GTK_WINDOW(window));

    GtkWidget* view = make_web_view(GTK_WINDOW(window), commands);
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);

    gtk_container_add(GTK_CONTAINER(window), view);
    std::string start = std::string(kAppOrigin) + "/";
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), start.c_str());
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);
    gtk_main();

    const auto closed = std::chrono::steady_clock::now();
    // The default action again: a second request to end does not wait.
    for (guint source : signal_sources) g_source_remove(source);
    picker.cancel_all();
    // Servers under test are stopped (none may outlive the application) and
    // a write at work finishes, within a bound: a command stuck longer (a
    // remote server's slow answer) must not keep a closed application alive.
    const bool finished = close_and_finish(pool);
    log_closed(finished, std::chrono::steady_clock::now() - closed);
    if (!finished || commands.in_flight() > 0) {
        // Answers for a page that is gone are left undelivered. Every file
        // write replaces its file by rename, so even a write cut short here
        // leaves each file whole.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}

}  // namespace vantro::shell
