/*
 * Builds a GTK status icon and its own menu from an IconSpec, and turns GTK's signals into the
 * spec's callbacks. build decodes the PNG and makes one menu item per entry, tagging each with its
 * id and recording it by id for set_item_text. It then creates the visible icon with its tooltip.
 * Every signal carries the GtkTrayIcon as user data, which is why the destructor disconnects by
 * that pointer before the objects go.
 */
#include "shell/tray/gtk/status_icon.h"

#include "shell/tray/platform_icon.h"

// GtkStatusIcon is deprecated in GTK 3 but it is what gives a tooltip, a left-button release
// of its own and a menu on the right click in an XEmbed tray; its calls stay in this file.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace nurvo::tray {
namespace {

constexpr const char* item_id_key = "nurvo-item-id";

Result<GdkPixbuf*> load_png(std::span<const unsigned char> png) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr) {
        return fail("this system cannot read PNG images (gdk-pixbuf has no PNG loader)");
    }
    GError* error = nullptr;
    // A GError may be filled only once, so close gets nullptr when the write has already failed
    // and filled it.
    const bool written = gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) != FALSE;
    const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr) != FALSE;
    if (!written || !closed) {
        std::string message = error != nullptr ? error->message : "the tray image is damaged";
        g_clear_error(&error);
        g_object_unref(loader);
        return fail("the tray icon's image cannot be read: " + message);
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The pixbuf belongs to the loader; the extra reference keeps it after the loader is released,
    // and the caller owns that reference.
    g_object_ref(pixbuf);
    g_object_unref(loader);
    return pixbuf;
}

IconEvent click_event(const GdkEventButton& event, ButtonState state) {
    IconEvent out;
    out.kind = event.type == GDK_2BUTTON_PRESS || event.type == GDK_3BUTTON_PRESS
                   ? IconEventKind::double_click
                   : IconEventKind::click;
    // GDK numbers buttons 1, 2 and 3 as left, middle and right; any other number, such as 8, is
    // also reported as middle.
    out.button = event.button == 1   ? MouseButton::left
                 : event.button == 3 ? MouseButton::right
                                     : MouseButton::middle;
    out.state = state;
    return out;
}

}  // namespace

Result<std::unique_ptr<GtkTrayIcon>> GtkTrayIcon::build(IconSpec spec) {
    auto pixbuf = load_png(spec.png);
    if (!pixbuf) {
        return fail(std::move(pixbuf.error()));
    }
    // Made with new because the constructor is private. The spec is moved in before the menu is
    // built, so the id pointers the items keep point into the icon's own strings.
    std::unique_ptr<GtkTrayIcon> tray(new GtkTrayIcon(std::move(spec)));
    tray->menu_ = gtk_menu_new();
    // Sinks the menu's floating reference into one the icon owns, released in the destructor after
    // gtk_widget_destroy.
    g_object_ref_sink(tray->menu_);
    for (const MenuEntry& entry : tray->spec_.menu) {
        GtkWidget* widget = entry.separator ? gtk_separator_menu_item_new()
                                            : gtk_menu_item_new_with_label(entry.label.c_str());
        if (!entry.separator) {
            gtk_widget_set_sensitive(widget, entry.enabled ? TRUE : FALSE);
            // The id lives as long as the menu description, which the icon keeps.
            g_object_set_data(G_OBJECT(widget), item_id_key, const_cast<char*>(entry.id.c_str()));
            g_signal_connect(widget, "activate", G_CALLBACK(&GtkTrayIcon::on_item), tray.get());
            tray->items_.emplace(entry.id, widget);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), widget);
    }
    gtk_widget_show_all(tray->menu_);

    tray->icon_ = gtk_status_icon_new_from_pixbuf(*pixbuf);
    // Drops the reference load_png returned, once the icon has been made from the pixbuf.
    g_object_unref(*pixbuf);
    gtk_status_icon_set_name(tray->icon_, tray->spec_.id.c_str());
    gtk_status_icon_set_title(tray->icon_, tray->spec_.tooltip.c_str());
    gtk_status_icon_set_tooltip_text(tray->icon_, tray->spec_.tooltip.c_str());
    g_signal_connect(tray->icon_, "button-press-event", G_CALLBACK(&GtkTrayIcon::on_press),
                     tray.get());
    g_signal_connect(tray->icon_, "button-release-event", G_CALLBACK(&GtkTrayIcon::on_release),
                     tray.get());
    g_signal_connect(tray->icon_, "popup-menu", G_CALLBACK(&GtkTrayIcon::on_popup), tray.get());
    gtk_status_icon_set_visible(tray->icon_, TRUE);
    return tray;
}

GtkTrayIcon::~GtkTrayIcon() {
    if (icon_ != nullptr) {
        // Handlers are disconnected first, so no signal reaches this object while or after it is
        // torn down.
        g_signal_handlers_disconnect_by_data(icon_, this);
        gtk_status_icon_set_visible(icon_, FALSE);
        g_object_unref(icon_);
    }
    if (menu_ != nullptr) {
        for (auto& [id, widget] : items_) {
            g_signal_handlers_disconnect_by_data(widget, this);
        }
        gtk_widget_destroy(menu_);
        g_object_unref(menu_);
    }
}

Result<void> GtkTrayIcon::set_item_text(std::string_view id, const std::string& text) {
    // The transparent comparator lets a string_view search the map without building a string;
    // separators are never in it, so an empty id is refused.
    const auto found = items_.find(id);
    if (found == items_.end()) {
        return fail("the tray menu has no item \"" + std::string(id) + "\"");
    }
    gtk_menu_item_set_label(GTK_MENU_ITEM(found->second), text.c_str());
    return {};
}

Result<void> GtkTrayIcon::set_tooltip(const std::string& text) {
    gtk_status_icon_set_tooltip_text(icon_, text.c_str());
    return {};
}

gboolean GtkTrayIcon::on_press(GtkStatusIcon* /*icon*/, GdkEventButton* event, gpointer self) {
    auto* tray = static_cast<GtkTrayIcon*>(self);
    tray->spec_.on_icon(click_event(*event, ButtonState::down));
    // Only the single press opens the menu this way, not the double- and triple-press events GDK
    // also sends; TRUE stops GTK from handling the press further.
    if (tray->spec_.menu_on_left_click && event->button == 1 && event->type == GDK_BUTTON_PRESS) {
        on_popup(tray->icon_, event->button, event->time, self);
        return TRUE;
    }
    // The right click goes on to "popup-menu"; the left press's "activate" is not used: the
    // window opens on the release.
    return FALSE;
}

gboolean GtkTrayIcon::on_release(GtkStatusIcon* /*icon*/, GdkEventButton* event, gpointer self) {
    static_cast<GtkTrayIcon*>(self)->spec_.on_icon(click_event(*event, ButtonState::up));
    return FALSE;
}

void GtkTrayIcon::on_popup(GtkStatusIcon* icon, guint button, guint time, gpointer self) {
    auto* tray = static_cast<GtkTrayIcon*>(self);
    gtk_menu_popup(GTK_MENU(tray->menu_), nullptr, nullptr, gtk_status_icon_position_menu, icon,
                   button, time);
}

void GtkTrayIcon::on_item(GtkMenuItem* item, gpointer self) {
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), item_id_key));
    if (id != nullptr) {
        static_cast<GtkTrayIcon*>(self)->spec_.on_menu(id);
    }
}

Result<std::unique_ptr<TrayIcon>> build_platform_icon(IconSpec spec) {
    auto built = GtkTrayIcon::build(std::move(spec));
    if (!built) {
        return fail(std::move(built.error()));
    }
    // Hands the icon on as the platform-neutral TrayIcon that the tray logic holds.
    return std::unique_ptr<TrayIcon>(std::move(*built));
}

}  // namespace nurvo::tray
