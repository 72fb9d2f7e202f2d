// The web view's native feel and memory target on fake WebView2 objects made from our own
// declarations (webview2_abi.h): the settings in their order, missing interface versions skipped
// without a word, the log lines; and a window that gets its web view late applies what was asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/testing/captured_log.h"
#include "shell/webview/win/native_feel.h"
#include "shell/webview/win/web_window.h"

namespace nurvo::webview::win {
namespace {

using Calls = std::vector<std::string>;

// One fake web view with its settings and controller. Versions of the settings up to
// `settings_version` and ICoreWebView2_19 when `has_19` answer QueryInterface.
struct FakeView {
    // Each fake object puts its interface struct first and its owner second. A pointer to the
    // interface is then also a pointer to the whole object, which is what `of` depends on.
    struct SettingsObject {
        abi::Settings iface;
        FakeView* owner;
    };
    struct ViewObject {
        abi::CoreWebView2 iface;
        FakeView* owner;
    };
    struct View19Object {
        abi::CoreWebView2_19 iface;
        FakeView* owner;
    };
    struct ControllerObject {
        abi::Controller iface;
        FakeView* owner;
    };

    // The highest settings version that QueryInterface answers. Version 2 is never asked for on
    // its own; see settings_query.
    int settings_version = 6;
    bool has_19 = true;
    // get_view returns this HRESULT. A failing value also leaves the view pointer null.
    HRESULT view_result = S_OK;
    // When false, get_settings still returns S_OK but hands back a null settings pointer.
    bool has_settings = true;
    // The named setter is still recorded before it answers with the failure.
    std::string failing_setter;  // answers E_FAIL
    // Setters append "Name true" or "Name false", and put_level appends "MemoryUsageTargetLevel
    // N", in the order they are called.
    Calls calls;

    // Each object stores `this` as its owner. A copy of a FakeView would therefore still point at
    // the original's calls and flags.
    SettingsObject settings{{&settings_vtbl}, this};
    ViewObject view{{&view_vtbl}, this};
    View19Object view19{{&view19_vtbl}, this};
    ControllerObject controller{{&controller_vtbl}, this};

    // Maps an interface pointer back to its FakeView through the object whose first member it is.
    template <class Object, class Interface>
    static FakeView& of(Interface* iface) {
        return *reinterpret_cast<Object*>(iface)->owner;
    }
    // Serves as both AddRef and Release. It never frees anything, so the code under test can
    // release as often as it likes.
    template <class Interface>
    static ULONG STDMETHODCALLTYPE count(Interface*) {
        return 1;  // the objects live on the test's stack
    }
    // For example, a call with "IsZoomControlEnabled" and FALSE appends "IsZoomControlEnabled
    // false". It returns E_FAIL only when that name equals failing_setter.
    static HRESULT record(FakeView& fake, const char* name, BOOL value) {
        fake.calls.push_back(std::string(name) + (value != FALSE ? " true" : " false"));
        return fake.failing_setter == name ? E_FAIL : S_OK;
    }

    // Every answered version returns the same object, because one vtable carries all the setters.
    // The versions array is indexed by version minus one. Its second slot repeats iid_settings and
    // is skipped, so a request for iid_settings matches version 1. For example, with
    // settings_version 3, a request for iid_settings4 matches version 4, which is above 3, so the
    // loop breaks and returns E_NOINTERFACE.
    static HRESULT STDMETHODCALLTYPE settings_query(abi::Settings* iface, REFIID iid, void** out) {
        FakeView& fake = of<SettingsObject>(iface);
        const GUID* versions[] = {&abi::iid_settings,  &abi::iid_settings,  &abi::iid_settings3,
                                  &abi::iid_settings4, &abi::iid_settings5, &abi::iid_settings6};
        for (int version = 1; version <= 6; ++version) {
            if (version != 2 && ::IsEqualGUID(iid, *versions[version - 1])) {
                if (version > fake.settings_version) {
                    break;
                }
                *out = iface;
                return S_OK;
            }
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
// Each generated setter records its own name with the value it received.
#define NURVO_FAKE_SETTER(function, name)                                         \
    static HRESULT STDMETHODCALLTYPE function(abi::Settings* iface, BOOL value) { \
        return record(of<SettingsObject>(iface), name, value);                    \
    }
    // The function names here are only what the vtable below points at. The recorded names come
    // from the string argument.
    NURVO_FAKE_SETTER(status_bar, "IsStatusBarEnabled")
    NURVO_FAKE_SETTER(dev_tools, "AreDevToolsEnabled")
    NURVO_FAKE_SETTER(zoom, "IsZoomControlEnabled")
    NURVO_FAKE_SETTER(browser_keys, "AreBrowserAcceleratorKeysEnabled")
    NURVO_FAKE_SETTER(passwords, "IsPasswordAutosaveEnabled")
    NURVO_FAKE_SETTER(autofill, "IsGeneralAutofillEnabled")
    NURVO_FAKE_SETTER(pinch, "IsPinchZoomEnabled")
    NURVO_FAKE_SETTER(swipe, "IsSwipeNavigationEnabled")
#undef NURVO_FAKE_SETTER

    static HRESULT STDMETHODCALLTYPE view_query(abi::CoreWebView2* iface, REFIID iid, void** out) {
        FakeView& fake = of<ViewObject>(iface);
        // Only ICoreWebView2_19 is answered, and only when has_19 is set. Every other IID,
        // IUnknown included, gets E_NOINTERFACE.
        if (fake.has_19 && ::IsEqualGUID(iid, abi::iid_core_webview2_19)) {
            *out = &fake.view19.iface;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Always returns S_OK. A missing settings object shows up only as a null pointer.
    static HRESULT STDMETHODCALLTYPE get_settings(abi::CoreWebView2* iface, abi::Settings** out) {
        FakeView& fake = of<ViewObject>(iface);
        *out = fake.has_settings ? &fake.settings.iface : nullptr;
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE view19_query(abi::CoreWebView2_19*, REFIID, void** out) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Records the level as its integer value. In the tests, a low target gives 1 and a normal one
    // gives 0.
    static HRESULT STDMETHODCALLTYPE put_level(abi::CoreWebView2_19* iface,
                                               abi::MemoryUsageTargetLevel level) {
        of<View19Object>(iface).calls.push_back("MemoryUsageTargetLevel " + std::to_string(level));
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE controller_query(abi::Controller*, REFIID, void** out) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // A failing view_result is passed through unchanged, with a null view.
    static HRESULT STDMETHODCALLTYPE get_view(abi::Controller* iface, abi::CoreWebView2** out) {
        FakeView& fake = of<ControllerObject>(iface);
        *out = SUCCEEDED(fake.view_result) ? &fake.view.iface : nullptr;
        return fake.view_result;
    }
    // Fills both notify_parent_window_position_changed and close, which the tests never check.
    static HRESULT STDMETHODCALLTYPE quietly(abi::Controller*) {
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE put_visible(abi::Controller*, BOOL) {
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE put_bounds(abi::Controller*, RECT) {
        return S_OK;
    }

    // Slots not assigned here stay null. The code under test may call only the methods set in
    // these tables.
    static constexpr abi::SettingsVtbl settings_vtbl = [] {
        abi::SettingsVtbl table{};
        table.query_interface = &settings_query;
        table.add_ref = &count<abi::Settings>;
        table.release = &count<abi::Settings>;
        table.put_is_status_bar_enabled = &status_bar;
        table.put_are_dev_tools_enabled = &dev_tools;
        table.put_is_zoom_control_enabled = &zoom;
        table.put_are_browser_accelerator_keys_enabled = &browser_keys;
        table.put_is_password_autosave_enabled = &passwords;
        table.put_is_general_autofill_enabled = &autofill;
        table.put_is_pinch_zoom_enabled = &pinch;
        table.put_is_swipe_navigation_enabled = &swipe;
        return table;
    }();
    static constexpr abi::CoreWebView2Vtbl view_vtbl = [] {
        abi::CoreWebView2Vtbl table{};
        table.query_interface = &view_query;
        table.add_ref = &count<abi::CoreWebView2>;
        table.release = &count<abi::CoreWebView2>;
        table.get_settings = &get_settings;
        return table;
    }();
    static constexpr abi::CoreWebView2_19Vtbl view19_vtbl = [] {
        abi::CoreWebView2_19Vtbl table{};
        table.query_interface = &view19_query;
        table.add_ref = &count<abi::CoreWebView2_19>;
        table.release = &count<abi::CoreWebView2_19>;
        table.put_memory_usage_target_level = &put_level;
        return table;
    }();
    static constexpr abi::ControllerVtbl controller_vtbl = [] {
        abi::ControllerVtbl table{};
        table.query_interface = &controller_query;
        table.add_ref = &count<abi::Controller>;
        table.release = &count<abi::Controller>;
        table.put_is_visible = &put_visible;
        table.put_bounds = &put_bounds;
        table.notify_parent_window_position_changed = &quietly;
        table.close = &quietly;
        table.get_core_webview2 = &get_view;
        return table;
    }();
};

// This same line is expected whether all settings versions answered or only some of them.
constexpr std::string_view feel_line =
    "webview: native feel applied (no status bar, browser keys, autofill, pinch, swipe)";

TEST(NativeFeel, EverySettingIsTurnedOffInTheOrderOfItsVersionThenTheLineIsLogged) {
    struct Case {
        int version;
        std::string failing;
        Calls expected;
    };
    // The expected order across settings versions. Version 1 yields the first three, version 3
    // adds the fourth, version 5 reaches seven, and only version 6 adds swipe navigation.
    const Calls all = {"IsStatusBarEnabled false",       "IsZoomControlEnabled false",
                       "AreDevToolsEnabled false",       "AreBrowserAcceleratorKeysEnabled false",
                       "IsGeneralAutofillEnabled false", "IsPasswordAutosaveEnabled false",
                       "IsPinchZoomEnabled false",       "IsSwipeNavigationEnabled false"};
    // The failing-setter case expects every setter to still be called after the failure, and the
    // log line to still appear.
    const std::vector<Case> cases = {
        {6, "", all},
        // A failed setter changes nothing after it.
        {6, "IsZoomControlEnabled", all},
        // Older runtimes: the versions they lack are skipped, the line still comes.
        {5, "", Calls(all.begin(), all.begin() + 7)},
        {3, "", Calls(all.begin(), all.begin() + 4)},
        {1, "", Calls(all.begin(), all.begin() + 3)},
    };
    for (const Case& one : cases) {
        auto& log = testing::CapturedLog::fresh();
        FakeView fake;
        fake.settings_version = one.version;
        fake.failing_setter = one.failing;
        // Reaches the settings from the controller, through its web view.
        apply_native_feel(fake.controller.iface);
        EXPECT_EQ(fake.calls, one.expected) << "settings version " << one.version;
        const auto records = log.records();
        // Exactly one record per case, even with a failed setter or missing versions.
        ASSERT_EQ(records.size(), 1U) << "settings version " << one.version;
        EXPECT_EQ(records[0].level, log::Level::info);
        EXPECT_EQ(records[0].target, "Nurvo::window");
        EXPECT_EQ(records[0].message, feel_line);
    }
}

TEST(NativeFeel, WithoutAWebViewOrItsSettingsOnlyAWarningIsLogged) {
    {
        auto& log = testing::CapturedLog::fresh();
        FakeView fake;
        // With E_NOINTERFACE from get_view, no setter runs, and the warning carries that HRESULT
        // in hex.
        fake.view_result = E_NOINTERFACE;
        apply_native_feel(fake.controller.iface);
        EXPECT_TRUE(fake.calls.empty());
        const auto records = log.records();
        ASSERT_EQ(records.size(), 1U);
        EXPECT_EQ(records[0].level, log::Level::warn);
        EXPECT_EQ(records[0].message, "webview settings unavailable: 0x80004002");
    }
    {
        auto& log = testing::CapturedLog::fresh();
        FakeView fake;
        // A null settings object returned with S_OK gets its own wording, not a code.
        fake.has_settings = false;
        apply_native_feel(fake.controller.iface);
        EXPECT_TRUE(fake.calls.empty());
        const auto records = log.records();
        ASSERT_EQ(records.size(), 1U);
        EXPECT_EQ(records[0].message, "webview settings unavailable: the web view has no settings");
    }
}

TEST(MemoryTarget, SetOnRuntimesWithTheInterfaceAndOtherwiseNeitherSetNorLogged) {
    {
        auto& log = testing::CapturedLog::fresh();
        FakeView fake;
        // The calls run in order: true gives level 1 and the "low" line, then false gives level 0
        // and the "normal" line.
        set_memory_target(fake.controller.iface, true);
        set_memory_target(fake.controller.iface, false);
        EXPECT_EQ(fake.calls, (Calls{"MemoryUsageTargetLevel 1", "MemoryUsageTargetLevel 0"}));
        const auto records = log.records();
        ASSERT_EQ(records.size(), 2U);
        EXPECT_EQ(records[0].level, log::Level::debug);
        EXPECT_EQ(records[0].message, "webview memory target: low");
        EXPECT_EQ(records[1].message, "webview memory target: normal");
    }
    {
        auto& log = testing::CapturedLog::fresh();
        FakeView fake;
        // Without the version 19 interface, the target is skipped without a log line.
        fake.has_19 = false;
        set_memory_target(fake.controller.iface, true);
        EXPECT_TRUE(fake.calls.empty());
        EXPECT_TRUE(log.records().empty());
    }
    {
        auto& log = testing::CapturedLog::fresh();
        FakeView fake;
        // Unlike apply_native_feel, a failing get_view is also skipped without any log line here.
        fake.view_result = E_FAIL;
        set_memory_target(fake.controller.iface, true);
        EXPECT_TRUE(fake.calls.empty());
        EXPECT_TRUE(log.records().empty());
    }
}

TEST(WebWindowView, WhatWasAskedBeforeTheWebViewExistedIsAppliedWhenItArrives) {
    // A zero screen width means there is no display to create windows on.
    if (::GetSystemMetrics(SM_CXSCREEN) <= 0) {
        GTEST_SKIP() << "no display for windows here";
    }
    auto& log = testing::CapturedLog::fresh();
    FrameOptions options;
    options.label = "main";
    options.title = "Nurvo";
    options.inner_size = {1440, 900};
    options.minimum_inner_size = {960, 640};
    const auto window = WebWindow::create(options);
    ASSERT_TRUE(window) << window.error().message;
    (*window)->apply_native_feel();
    (*window)->set_memory_target(true);
    // The fake is created after both requests were made, so nothing can have been recorded yet.
    FakeView fake;
    EXPECT_TRUE(fake.calls.empty());
    (*window)->attach(ComPtr<abi::Controller>(&fake.controller.iface));
    // Nine calls: the eight settings, then the memory level. attach applies the native feel first
    // and the memory target last.
    EXPECT_EQ(fake.calls.size(), 9U);
    EXPECT_EQ(fake.calls.front(), "IsStatusBarEnabled false");
    EXPECT_EQ(fake.calls.back(), "MemoryUsageTargetLevel 1");
    (*window)->apply_native_feel();  // once per window
    // The second apply_native_feel changes nothing, because the feel was already applied on
    // attach.
    EXPECT_EQ(fake.calls.size(), 9U);
    const auto records = log.records();
    // One feel line and one memory line. The second request did not log again.
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[0].message, feel_line);
    EXPECT_EQ(records[1].message, "webview memory target: low");
}

}  // namespace
}  // namespace nurvo::webview::win
