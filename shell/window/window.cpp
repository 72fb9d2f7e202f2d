/*
 * Opens and looks after the main window. open reuses a window found by its label, or builds a new
 * hidden one from main_window_spec, whose background comes from the remembered theme and whose
 * init script carries the user's clock style. After a build, native feel is posted to the loop,
 * and a fallback sleeps and then posts a check that shows the window if it is still not visible.
 * Posted work and the event handler hold the window only weakly, so once it closes they do
 * nothing.
 */
#include "shell/window/window.h"

#include <thread>

#include "core/log/log.h"
#include "core/os/thread_name.h"
#include "shell/window/navigation.h"
#include "shell/window/theme.h"

namespace nurvo::window {
namespace {

void to_foreground(Window& window) {
    // When the system refuses focus, flashing is the remaining way to draw the user's eye.
    if (window.set_foreground() == Foreground::refused) {
        window.flash();
    }
}

}  // namespace

void bring_to_front(Window& window) {
    std::ignore = window.show();  // failures change nothing the user could act on
    std::ignore = window.unminimize();
    to_foreground(window);
}

Result<void> set_background(Window& window, Colour colour) {
    // The window colour goes first; if it fails, its error is returned and the view colour is
    // never tried.
    if (Result<void> frame = window.set_window_colour(colour); !frame) {
        return frame;
    }
    return window.set_view_colour(colour);
}

WindowSpec main_window_spec(const Windows& windows) {
    BuildInfo build = windows.build;
    // With "HH:mm" and "dd.MM.yyyy", as the tests' host gives, hour12 is false and day_first is
    // true.
    const ClockStyle clock = clock_style(windows.host->time_format(), windows.host->date_format());
    build.hour12 = clock.hour12;
    build.day_first = clock.day_first;

    WindowSpec spec;
    spec.label = std::string(main_window_label);
    spec.url = windows.pages_origin + "/" + windows.page;
    spec.title = windows.title;
    // It stays hidden until ui_ready or the fallback shows it.
    spec.hidden = true;
    spec.background = theme_colour(read_theme(windows.data_dir));
    spec.init_script = init_script(build);
    spec.browser_arguments = std::string(browser_arguments);
    spec.on_navigation = [origin = windows.pages_origin](std::string_view url) {
        return on_navigation(url, origin);
    };
    spec.on_new_window = [](std::string_view url) { return on_new_window(url); };
    spec.on_files_dropped = windows.files_dropped;
    return spec;
}

void fallback_show(const std::weak_ptr<app::App>& app, const std::weak_ptr<Window>& window,
                   const std::function<void(std::chrono::milliseconds)>& sleep) {
    sleep(fallback_delay);
    const std::shared_ptr<app::App> running = app.lock();
    // With the app gone there is no loop to post to, so the check is skipped.
    if (!running) {
        return;
    }
    running->post([window] {
        const std::shared_ptr<Window> shown = window.lock();
        if (!shown) {
            return;
        }
        const Result<bool> visible = shown->is_visible();
        // Unlike show_if_hidden, a failed visibility query here leaves the window alone, as does a
        // window that is already visible.
        if (!visible || *visible) {
            return;
        }
        NURVO_LOG_WARN(log_target, "window shown by the 3 s fallback (no ui_ready from the page)");
        bring_to_front(*shown);
    });
}

void open(app::App& app) {
    const std::shared_ptr<Windows> windows = app.state<Windows>();
    if (!windows) {
        NURVO_LOG_INFO(log_target, "no window in this build yet");
        return;
    }
    open(app, *windows);
}

void open(app::App& app, const Windows& windows) {
    if (const std::shared_ptr<Window> existing = windows.host->find(main_window_label)) {
        std::ignore = existing->unminimize();
        std::ignore = existing->show();
        to_foreground(*existing);
        return;
    }
    WindowSpec spec = main_window_spec(windows);
    // The memory target follows the window's events; the window is reached weakly, so the
    // handler never keeps a closed window alive.
    auto weak_window = std::make_shared<std::weak_ptr<Window>>();
    spec.on_event = [weak_window, game = windows.game_detected](WindowEventKind event) {
        const std::shared_ptr<Window> target = weak_window->lock();
        if (!target) {
            return;
        }
        MemoryQueries queries;
        queries.is_minimized = [&target] { return target->is_minimized(); };
        queries.is_focused = [&target] { return target->is_focused(); };
        queries.game_detected = [&game]() -> std::optional<bool> {
            return game ? game() : std::nullopt;
        };
        track_memory_target(event, queries, process_memory_level(),
                            [&target](bool low) { target->set_memory_target(low); });
    };
    Result<std::shared_ptr<Window>> built = windows.host->build(spec);
    if (!built) {
        NURVO_LOG_ERROR(log_target, "cannot open the Nurvo window: {}", built.error().message);
        return;
    }
    *weak_window = *built;
    const std::weak_ptr<Window> handle = *built;
    // A failed post means the loop has ended; the window stays usable without native feel, so only
    // a warning is logged.
    if (!app.post([handle] {
            if (const std::shared_ptr<Window> target = handle.lock()) {
                target->apply_native_feel();
            }
        })) {
        NURVO_LOG_WARN(log_target, "webview settings not applied: {}", "the event loop has ended");
    }
    auto fallback = [app = app.weak_from_this(), handle, sleep = windows.sleep] {
        fallback_show(app, handle, sleep);
    };
    // A set run_fallback decides where the fallback runs; otherwise a detached, named thread runs
    // it.
    if (windows.run_fallback) {
        windows.run_fallback(std::move(fallback));
        return;
    }
    std::thread([fallback = std::move(fallback)] {
        os::set_current_thread_name("nurvo-window-show");
        fallback();
    }).detach();
}

}  // namespace nurvo::window
