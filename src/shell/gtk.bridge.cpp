#include "shell/gtk.bridge.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app/commands.h"
#include "lib/json.h"
#include "lib/worker_pool.h"
#include "shell/command_log.h"
#include "shell/gtk.object.h"

namespace vantro::shell {
namespace {

// A reply the page is waiting for, with the script context its value is made in.
// Created and destroyed on the main thread only; workers merely carry it.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCValue* message)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() { webkit_script_message_reply_unref(reply_); }

    void resolve_json(const std::string& json, std::string_view command) {
        // A value with bytes that are not UTF-8 (a log line, a child's output)
        // would leave the page's promise waiting for ever; such bytes become
        // U+FFFD instead. They can only sit inside strings, so the JSON stays whole.
        g_object_ptr<JSCValue> value;
        if (g_utf8_validate(json.data(), static_cast<gssize>(json.size()), nullptr)) {
            value.reset(jsc_value_new_from_json(context_.get(), json.c_str()));
        } else {
            char* valid = g_utf8_make_valid(json.data(), static_cast<gssize>(json.size()));
            value.reset(jsc_value_new_from_json(context_.get(), valid));
            g_free(valid);
        }
        if (!value) {
            jsc_context_clear_exception(context_.get());
            reject("The answer of " + std::string(command) + " could not be handed to the page.");
            return;
        }
        webkit_script_message_reply_return_value(reply_, value.get());
    }
    void resolve_string(const char* text) {
        const g_object_ptr<JSCValue> value(jsc_value_new_string(context_.get(), text));
        webkit_script_message_reply_return_value(reply_, value.get());
    }
    void resolve_null() {
        const g_object_ptr<JSCValue> value(jsc_value_new_null(context_.get()));
        webkit_script_message_reply_return_value(reply_, value.get());
    }
    void reject(const std::string& text) {
        char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
        webkit_script_message_reply_return_error_message(reply_, valid);
        g_free(valid);
    }

private:
    WebKitScriptMessageReply* reply_;
    g_object_ptr<JSCContext> context_;
};

struct CommandCall {
    std::unique_ptr<PendingReply> reply;
    std::atomic<std::size_t>* in_flight;
    std::chrono::steady_clock::time_point received;
    std::string message;  // {"name": ..., "args": {...}} as JSON
    // Filled in by the worker:
    std::string name;
    bool ok = false;
    std::string payload;  // the result as JSON, or the error text
};

// The worker's half: decode, run, and write the answer, all off the main thread.
void run_call(const CommandTable& table, CommandCall& call) {
    auto message = json::parse(call.message);
    const json::Value* name = message ? message->find("name") : nullptr;
    if (name == nullptr || !name->is_string()) {
        call.payload = "A command call needs the command's name.";
        return;
    }
    call.name = name->as_string();
    const json::Value* args = message->find("args");
    json::Value no_args = json::Object{};
    auto result = table.call(call.name, args == nullptr || args->is_null() ? no_args : *args);
    call.ok = result.has_value();
    call.payload = result ? json::write_compact(*result) : std::move(result).error();
}

// The idle source owns the call and drops it through forget_call, also when
// it is destroyed without having run.
gboolean deliver(gpointer data) {
    auto* call = static_cast<CommandCall*>(data);
    if (call->ok) call->reply->resolve_json(call->payload, call->name);
    else call->reply->reject(call->payload);
    call->in_flight->fetch_sub(1);
    log_answered(call->name, call->ok, std::chrono::steady_clock::now() - call->received);
    return G_SOURCE_REMOVE;
}

void forget_call(gpointer data) { delete static_cast<CommandCall*>(data); }

}  // namespace

void CommandBridge::attach(WebKitUserContentManager* manager) {
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "vantro", nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::vantro", G_CALLBACK(on_message), this);
}

gboolean CommandBridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                   gpointer data) {
    auto* self = static_cast<CommandBridge*>(data);
    auto call = std::make_unique<CommandCall>();
    call->received = std::chrono::steady_clock::now();
    call->reply = std::make_unique<PendingReply>(reply, message);
    call->in_flight = &self->in_flight_;
    if (char* text = jsc_value_to_json(message, 0)) {
        call->message = text;
        g_free(text);
    }
    const CommandTable& table = self->table_;
    CommandCall* raw = call.get();
    const bool taken = self->pool_.submit([&table, raw] {
        run_call(table, *raw);
        g_idle_add_full(G_PRIORITY_DEFAULT, deliver, raw, forget_call);
    });
    if (!taken) {
        call->reply->reject("Vantro is closing; the command was not run.");
        return TRUE;
    }
    self->in_flight_.fetch_add(1);
    call.release();  // the worker hands it to the idle source
    return TRUE;
}

namespace {

void on_clipboard_text(GtkClipboard*, const gchar* text, gpointer data) {
    std::unique_ptr<PendingReply> reply(static_cast<PendingReply*>(data));
    reply->resolve_string(text != nullptr ? text : "");
}

gboolean on_clipboard_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                              gpointer) {
    auto pending = std::make_unique<PendingReply>(reply, message);
    gtk_clipboard_request_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), on_clipboard_text, pending.release());
    return TRUE;
}

// A primary-button click on a link that opens a new window, or on any link
// with Ctrl or Shift held, goes to the system's handler when no page code has
// handled it, neither Meta nor Alt is held, and the link is web, mail or phone.
constexpr const char* kLinkOpenerScript = R"js((() => {
  const schemes = new Set(['http:', 'https:', 'mailto:', 'tel:']);
  const open = window.webkit.messageHandlers.vantroOpen;
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target instanceof Element ? event.target.closest('a') : null;
    if (!link) return;
    const target = typeof link.target === 'string' ? link.target : link.target.baseVal;
    if (target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    const href = typeof link.href === 'string' ? link.href : link.href.baseVal;
    let url;
    try { url = new URL(href, document.baseURI); } catch { return; }
    if (!schemes.has(url.protocol)) return;
    event.preventDefault();
    open.postMessage(url.href);
  });
})();)js";

bool openable(std::string_view uri) {
    for (std::string_view scheme : {"http:", "https:", "mailto:", "tel:"})
        if (uri.size() > scheme.size() && g_ascii_strncasecmp(uri.data(), scheme.data(), scheme.size()) == 0)
            return true;
    return false;
}

gboolean on_open_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                         gpointer window) {
    PendingReply pending(reply, message);
    if (!jsc_value_is_string(message)) {
        pending.reject("A link to open must be given as text.");
        return TRUE;
    }
    char* uri = jsc_value_to_string(message);
    // The page script checks the scheme too; this check is the one that counts.
    if (openable(uri)) {
        GError* error = nullptr;
        if (!gtk_show_uri_on_window(GTK_WINDOW(window), uri, GDK_CURRENT_TIME, &error)) {
            g_printerr("vantro: could not open %s: %s\n", uri, error->message);
            g_error_free(error);
        }
    }
    g_free(uri);
    pending.resolve_null();
    return TRUE;
}

}  // namespace

void attach_clipboard(WebKitUserContentManager* manager) {
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "vantroClipboard", nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::vantroClipboard",
                     G_CALLBACK(on_clipboard_message), nullptr);
}

void attach_link_opener(WebKitUserContentManager* manager, GtkWindow* window) {
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "vantroOpen", nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::vantroOpen", G_CALLBACK(on_open_message),
                     window);
    WebKitUserScript* script =
        webkit_user_script_new(kLinkOpenerScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

}  // namespace vantro::shell
