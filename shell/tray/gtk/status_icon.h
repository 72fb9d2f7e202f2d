#pragma once
// The tray icon on Linux: a GtkStatusIcon, shown by any XEmbed system tray, with a GtkMenu of
// its own. Exposed for the tests that drive it on a private X server.

#include <gtk/gtk.h>

#include <map>
#include <string>

#include "shell/tray/icon.h"

namespace nurvo::tray {

class GtkTrayIcon final : public TrayIcon {
  public:
    static Result<std::unique_ptr<GtkTrayIcon>> build(IconSpec spec);
    GtkTrayIcon(const GtkTrayIcon&) = delete;
    GtkTrayIcon& operator=(const GtkTrayIcon&) = delete;
    ~GtkTrayIcon() override;

    Result<void> set_item_text(std::string_view id, const std::string& text) override;
    Result<void> set_tooltip(const std::string& text) override;

    GtkStatusIcon* status_icon() const noexcept { return icon_; }
    GtkWidget* menu() const noexcept { return menu_; }

  private:
    explicit GtkTrayIcon(IconSpec spec) : spec_(std::move(spec)) {}
    static gboolean on_press(GtkStatusIcon* icon, GdkEventButton* event, gpointer self);
    static gboolean on_release(GtkStatusIcon* icon, GdkEventButton* event, gpointer self);
    static void on_popup(GtkStatusIcon* icon, guint button, guint time, gpointer self);
    static void on_item(GtkMenuItem* item, gpointer self);

    IconSpec spec_;
    GtkStatusIcon* icon_ = nullptr;
    GtkWidget* menu_ = nullptr;  // owned: a reference taken with g_object_ref_sink
    std::map<std::string, GtkWidget*, std::less<>> items_;
};

}  // namespace nurvo::tray
