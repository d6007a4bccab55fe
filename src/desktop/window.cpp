#include "desktop/window.h"

#include <cstdlib>
#include <optional>

#include "corvane/base/color.h"

namespace corvane::desktop {

namespace {

/// Owns a g_free'd text.
struct GText {
    char* text = nullptr;
    ~GText() { g_free(text); }
};

/// Owns one reference of a GObject.
template <typename T>
struct GReference {
    T* object = nullptr;
    ~GReference() {
        if (object)
            g_object_unref(object);
    }
};

/// The text of a string property; "" when it is absent, undefined or null; nullopt for anything else.
std::optional<std::string> text_property(JSCValue* object, const char* name) {
    if (!jsc_value_object_has_property(object, name))
        return std::string();
    GReference<JSCValue> value{jsc_value_object_get_property(object, name)};
    if (jsc_value_is_undefined(value.object) || jsc_value_is_null(value.object))
        return std::string();
    if (!jsc_value_is_string(value.object))
        return std::nullopt;
    GText text{jsc_value_to_string(value.object)};
    return std::string(text.text);
}

/// The report id of an `{call: "open_report", report_id: ...}` message; nullopt for any other shape.
std::optional<std::string> open_report_argument(JSCValue* message) {
    if (!jsc_value_is_object(message) || jsc_value_is_array(message))
        return std::nullopt;
    auto call = text_property(message, "call");
    if (!call || *call != "open_report")
        return std::nullopt;
    return text_property(message, "report_id");
}

/// What the bridge's handler needs: where reports are and how to open one.
struct BridgeTarget {
    std::string report_dir;
    ReportOpener opener;
};

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
    const auto* target = static_cast<const BridgeTarget*>(data);
    auto argument = open_report_argument(message);
    bool opened = argument && target->opener(*argument, target->report_dir);
    GReference<JSCValue> answer{jsc_value_new_boolean(jsc_value_get_context(message), opened)};
    webkit_script_message_reply_return_value(reply, answer.object);
    return TRUE;
}

void delete_bridge_target(gpointer data, GClosure*) { delete static_cast<BridgeTarget*>(data); }

void connect_bridge(WebKitWebView* web_view, const std::string& report_dir, ReportOpener opener) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(web_view);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bridge", nullptr);
    g_signal_connect_data(manager, "script-message-with-reply-received::bridge", G_CALLBACK(on_bridge_message),
                          new BridgeTarget{report_dir, opener}, delete_bridge_target, GConnectFlags(0));
}

// The window and the web view show the cream of the report pages before the page paints.
void paint_background(GtkWidget* window, WebKitWebView* web_view) {
    const std::string background = hex_text(CREAM);
    GdkRGBA color;
    gdk_rgba_parse(&color, background.c_str());
    webkit_web_view_set_background_color(web_view, &color);
    GReference<GtkCssProvider> provider{gtk_css_provider_new()};
    std::string css = "window { background-color: " + background + "; }";
    gtk_css_provider_load_from_data(provider.object, css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider.object),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void on_window_destroyed(GtkWidget* window, gpointer) {
    // Left connected, the handler would run again while GTK tears the window down after the loop.
    g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(on_window_destroyed), nullptr);
    gtk_main_quit();
}

}  // namespace

bool init_window_toolkit() {
    // The accessibility bus is rarely running where this starts, and GTK warns about it on every start.
    setenv("NO_AT_BRIDGE", "1", 0);
    return gtk_init_check(nullptr, nullptr);
}

MainWindow create_main_window(const std::string& url, const std::string& report_dir, ReportOpener opener) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), WINDOW_TITLE);
    gtk_window_set_default_size(GTK_WINDOW(window), WINDOW_WIDTH, WINDOW_HEIGHT);
    GdkGeometry minimum{};
    minimum.min_width = WINDOW_MIN_WIDTH;
    minimum.min_height = WINDOW_MIN_HEIGHT;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &minimum, GDK_HINT_MIN_SIZE);

    auto* web_view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    paint_background(window, web_view);
    connect_bridge(web_view, report_dir, opener);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(web_view));
    webkit_web_view_load_uri(web_view, url.c_str());
    return {GTK_WINDOW(window), web_view};
}

void run_main_window(const MainWindow& main_window) {
    g_signal_connect(main_window.window, "destroy", G_CALLBACK(on_window_destroyed), nullptr);
    gtk_widget_show_all(GTK_WIDGET(main_window.window));
    gtk_main();
}

}  // namespace corvane::desktop

// The module's entry points, looked up by name after the program loads it (see desktop/window_module.h).
extern "C" {

bool corvane_window_init() { return corvane::desktop::init_window_toolkit(); }

void corvane_window_run(const std::string& url, const std::string& report_dir, corvane::desktop::ReportOpener opener) {
    corvane::desktop::run_main_window(corvane::desktop::create_main_window(url, report_dir, opener));
}

}  // extern "C"
