#pragma once
// The platform's tray icon as the tray logic sees it, and what a platform needs to build one.
// An icon lives on the event-loop thread: it is built, changed and dropped there only.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/result.h"
#include "shell/tray/menu.h"

namespace nurvo::tray {

enum class IconEventKind : std::uint8_t { click, double_click, enter, move, leave };
enum class MouseButton : std::uint8_t { left, right, middle };
enum class ButtonState : std::uint8_t { down, up };

struct IconEvent {
    IconEventKind kind = IconEventKind::click;
    MouseButton button = MouseButton::left;  // click and double-click only
    ButtonState state = ButtonState::up;     // click only
};

class TrayIcon {
  public:
    virtual ~TrayIcon() = default;
    virtual Result<void> set_item_text(std::string_view id, const std::string& text) = 0;
    virtual Result<void> set_tooltip(const std::string& text) = 0;

  protected:
    TrayIcon() = default;
    TrayIcon(const TrayIcon&) = default;
    TrayIcon& operator=(const TrayIcon&) = default;
};

struct IconSpec {
    std::string id;
    std::vector<MenuEntry> menu;
    std::string tooltip;
    std::span<const unsigned char> png;  // 32 × 32 RGBA
    bool menu_on_left_click = false;
    // Both run on the event-loop thread.
    std::function<void(std::string_view item_id)> on_menu;
    std::function<void(const IconEvent&)> on_icon;
};

// The platform's builder (GtkStatusIcon on Linux, Shell_NotifyIconW on Windows). Runs on the
// event-loop thread.
using IconBuilder = std::function<Result<std::unique_ptr<TrayIcon>>(IconSpec spec)>;

// The program's tray image: the PNG bytes carried in the program.
std::span<const unsigned char> icon_png() noexcept;

// The icon of the process, found through here; touched on the event-loop thread only.
class IconSlot {
  public:
    TrayIcon* find() const noexcept { return icon_.get(); }
    void put(std::unique_ptr<TrayIcon> icon) noexcept { icon_ = std::move(icon); }
    void clear() noexcept { icon_.reset(); }

  private:
    std::unique_ptr<TrayIcon> icon_;
};

}  // namespace nurvo::tray
