/*
 * Turns off the web view's browser-style features and sets its memory-usage target, reaching both
 * through the controller's web view. Settings that belong to later interface versions are set by
 * querying each version and skipping the versions the runtime lacks. Every setter's result is
 * ignored, so one refusal does not stop the rest. When the settings cannot be reached,
 * apply_native_feel only logs a warning.
 */
#include "shell/webview/win/native_feel.h"

#include "core/log/log.h"
#include "shell/webview/win/com.h"
#include "shell/window/window.h"

namespace nurvo::webview::win {
namespace {

// The controller's web view and its settings, or why there are none.
Result<ComPtr<abi::Settings>> settings_of(abi::Controller& controller) {
    ComPtr<abi::CoreWebView2> view;
    HRESULT result = controller.vtbl->get_core_webview2(&controller, view.put());
    if (FAILED(result) || !view) {
        // There are two failure cases. A failing call reports its HRESULT text, and a successful
        // call that yields null reports a fixed message.
        return fail(FAILED(result) ? hresult_text(result) : "the controller has no web view");
    }
    ComPtr<abi::Settings> settings;
    result = view->vtbl->get_settings(view.get(), settings.put());
    if (FAILED(result) || !settings) {
        return fail(FAILED(result) ? hresult_text(result) : "the web view has no settings");
    }
    return settings;
}

using Setter = HRESULT (STDMETHODCALLTYPE* abi::SettingsVtbl::*)(abi::Settings*, BOOL);

// Turns settings off on the version `iid` of the settings object, when it offers that version;
// a failed setter is skipped.
void turn_off(abi::Settings& settings, const GUID& iid, std::initializer_list<Setter> setters) {
    // The queried version is referenced only for this call. The setters are members of the one
    // SettingsVtbl struct, so each group is called through that version's table.
    const ComPtr<abi::Settings> version = query<abi::Settings>(&settings, iid);
    if (!version) {
        return;
    }
    for (const Setter setter : setters) {
        static_cast<void>((version->vtbl->*setter)(version.get(), FALSE));
    }
}

}  // namespace

void apply_native_feel(abi::Controller& controller) {
    const Result<ComPtr<abi::Settings>> settings = settings_of(controller);
    if (!settings) {
        NURVO_LOG_WARN(window::log_target, "webview settings unavailable: {}",
                       settings.error().message);
        return;
    }
    // The base interface needs no query, so these three setters are called on it directly.
    abi::Settings& base = *settings->get();
    for (const Setter setter : {&abi::SettingsVtbl::put_is_status_bar_enabled,
                                &abi::SettingsVtbl::put_is_zoom_control_enabled,
                                &abi::SettingsVtbl::put_are_dev_tools_enabled}) {
        static_cast<void>((base.vtbl->*setter)(&base, FALSE));
    }
    // Each later group is applied only when its settings version is offered, so an older runtime
    // keeps those features on.
    turn_off(base, abi::iid_settings3,
             {&abi::SettingsVtbl::put_are_browser_accelerator_keys_enabled});
    turn_off(base, abi::iid_settings4,
             {&abi::SettingsVtbl::put_is_general_autofill_enabled,
              &abi::SettingsVtbl::put_is_password_autosave_enabled});
    turn_off(base, abi::iid_settings5, {&abi::SettingsVtbl::put_is_pinch_zoom_enabled});
    turn_off(base, abi::iid_settings6, {&abi::SettingsVtbl::put_is_swipe_navigation_enabled});
    NURVO_LOG_INFO(window::log_target,
                   "webview: native feel applied (no status bar, browser keys, autofill, pinch, "
                   "swipe)");
}

void set_memory_target(abi::Controller& controller, bool low) {
    ComPtr<abi::CoreWebView2> view;
    if (FAILED(controller.vtbl->get_core_webview2(&controller, view.put())) || !view) {
        return;
    }
    // The memory target exists only on ICoreWebView2_19. Without it, the function returns before
    // logging anything.
    const ComPtr<abi::CoreWebView2_19> tunable =
        query<abi::CoreWebView2_19>(view.get(), abi::iid_core_webview2_19);
    if (!tunable) {
        return;
    }
    static_cast<void>(tunable->vtbl->put_memory_usage_target_level(
        tunable.get(), low ? abi::memory_usage_low : abi::memory_usage_normal));
    NURVO_LOG_DEBUG(window::log_target, "webview memory target: {}", low ? "low" : "normal");
}

}  // namespace nurvo::webview::win
