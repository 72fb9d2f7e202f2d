#pragma once
// A window for tests of the window logic: every call that changes something is recorded in
// order ("show", "unminimize", "foreground", "flash", "window colour FAFAFA", "view colour
// FAFAFA", "native feel", "low"/"normal"); answers and failures are the test's to set.

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/window/host.h"

namespace nurvo::window_testing {

using window::Colour;
using window::Foreground;
using window::Window;

class FakeWindow final : public Window {
  public:
    // Outlives the window, for tests that close it.
    std::shared_ptr<std::vector<std::string>> record = std::make_shared<std::vector<std::string>>();
    std::vector<std::string>& calls = *record;
    bool visible = false;
    bool minimized = false;
    bool visibility_unknown = false;  // is_visible fails
    std::optional<std::string> window_colour_error;
    Foreground foreground = Foreground::done;

    std::string label() const override { return "main"; }
    Result<void> show() override {
        calls.emplace_back("show");
        visible = true;
        return {};
    }
    Result<void> unminimize() override {
        calls.emplace_back("unminimize");
        minimized = false;
        return {};
    }
    Result<bool> is_visible() override {
        if (visibility_unknown) {
            return fail("the window is closed");
        }
        return visible;
    }
    Result<bool> is_minimized() override { return minimized; }
    Result<bool> is_focused() override { return true; }
    Foreground set_foreground() override {
        calls.emplace_back("foreground");
        return foreground;
    }
    void flash() override { calls.emplace_back("flash"); }
    Result<void> set_window_colour(Colour colour) override {
        calls.push_back("window colour " + hex(colour));
        if (window_colour_error) {
            return fail(*window_colour_error);
        }
        return {};
    }
    Result<void> set_view_colour(Colour colour) override {
        calls.push_back("view colour " + hex(colour));
        return {};
    }
    void apply_native_feel() override { calls.emplace_back("native feel"); }
    void set_memory_target(bool low) override { calls.emplace_back(low ? "low" : "normal"); }

  private:
    static std::string hex(Colour colour) {
        return fmt::format("{:02X}{:02X}{:02X}", colour.red, colour.green, colour.blue);
    }
};

}  // namespace nurvo::window_testing
