#include "desktop/window.h"

#include <optional>

#include "corvane/base/color.h"
#include "desktop/bridge.h"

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

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer report_dir) {
    auto argument = open_report_argument(message);
    bool opened = argument && open_report(*argument, *static_cast<const std::string*>(report_dir));
    GReference<JSCValue> answer{jsc_value_new_boolean(jsc_value_get_context(message), opened)};
    webkit_script_message_reply_return_value(reply, answer.object);
    return TRUE;
}

void delete_report_dir(gpointer report_dir, GClosure*) { delete static_cast<std::string*>(report_dir); }

void connect_bridge(WebKitWebView* web_view, const std::string& report_dir) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(web_view);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bridge", nullptr);
    g_signal_connect_data(manager, "script-message-with-reply-received::bridge", G_CALLBACK(on_bridge_message),
                          new std::string(report_dir), delete_report_dir, GConnectFlags(0));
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

MainWindow create_main_window(const std::string& url, const std::string& report_dir) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), WINDOW_TITLE);
    gtk_window_set_default_size(GTK_WINDOW(window), WINDOW_WIDTH, WINDOW_HEIGHT);
    GdkGeometry minimum{};
    minimum.min_width = WINDOW_MIN_WIDTH;
    minimum.min_height = WINDOW_MIN_HEIGHT;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &minimum, GDK_HINT_MIN_SIZE);

    auto* web_view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    paint_background(window, web_view);
    connect_bridge(web_view, report_dir);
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
