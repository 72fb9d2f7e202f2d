// The WebView2 host. The web view needs the WebView2 runtime, reached through
// WebView2Loader.dll beside Nurvo.exe (never from the search path); without it the window cannot
// be built, and says why; the next open tries again. Pages, page calls and media are answered
// through WebResourceRequested for the three http origins the host owns; answers that come
// later (page commands, media) hold the request's deferral and are completed on the loop.
#include "shell/webview/native_host.h"

#include <windows.h>

#include <combaseapi.h>

#include <map>
#include <string>
#include <system_error>

#include "core/log/log.h"
#include "core/os/win/wide.h"
#include "shell/webview/host_script.h"
#include "shell/webview/policy.h"
#include "shell/webview/preflight.h"
#include "shell/webview/win/com.h"
#include "shell/webview/win/environment_options.h"
#include "shell/webview/win/file_drops.h"
#include "shell/webview/win/loop_poster.h"
#include "shell/webview/win/resource_io.h"
#include "shell/webview/win/web_window.h"
#include "shell/webview/window_registry.h"
#include "shell/window/window.h"

namespace nurvo::webview {
namespace {

using win::ComPtr;
using win::Handler;
using win::WebWindow;

// The loader's export that tells whether a runtime is installed.
using BrowserVersionFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

// Casts the address of a named export to a function pointer type. A missing export yields null,
// which the callers check.
template <class Function>
Function export_of(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// WebView2Loader.dll, kept loaded once a runtime answered.
class Runtime {
  public:
    static Result<std::shared_ptr<Runtime>> load() {
        // LOAD_LIBRARY_SEARCH_APPLICATION_DIR limits the search to the executable's directory, so
        // a DLL of the same name on the search path is never loaded.
        HMODULE loader =
            ::LoadLibraryExW(L"WebView2Loader.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
        if (loader == nullptr) {
            return fail(
                "the WebView2 runtime is not available (no WebView2Loader.dll beside "
                "Nurvo.exe)");
        }
        // The Runtime owns the library from here on, so every early failure below frees it through
        // the destructor.
        std::shared_ptr<Runtime> runtime(new Runtime(loader));
        const auto version = export_of<BrowserVersionFunction>(
            loader, "GetAvailableCoreWebView2BrowserVersionString");
        runtime->create_ = export_of<win::abi::CreateEnvironmentWithOptions>(
            loader, "CreateCoreWebView2EnvironmentWithOptions");
        // Both exports are checked before either one is called, and the first missing one is named
        // in the error. For example, a loader without the environment export reports that it lacks
        // CreateCoreWebView2EnvironmentWithOptions.
        for (const auto& [found, name] :
             {std::pair{version != nullptr, "GetAvailableCoreWebView2BrowserVersionString"},
              std::pair{runtime->create_ != nullptr, "CreateCoreWebView2EnvironmentWithOptions"}}) {
            if (!found) {
                return fail(std::string("the WebView2 runtime is not available "
                                        "(WebView2Loader.dll lacks ") +
                            name + ")");
            }
        }
        win::TaskString text;
        // The query is called with a null folder. A failure or an empty version text both count as
        // no runtime, and returning the failure drops the only reference, which unloads the DLL.
        const HRESULT result = version(nullptr, text.put());
        if (FAILED(result) || text.utf8().empty()) {
            return fail("the WebView2 runtime is not available (" + win::hresult_text(result) +
                        ")");
        }
        return runtime;
    }
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    // Unloads the loader. The host's destructor arranges for this to happen last, after the
    // environment has been released.
    ~Runtime() { ::FreeLibrary(loader_); }

    // Never null for a Runtime that load() returned, because load() checks it.
    win::abi::CreateEnvironmentWithOptions create() const noexcept { return create_; }

  private:
    explicit Runtime(HMODULE loader) : loader_(loader) {}
    HMODULE loader_;
    win::abi::CreateEnvironmentWithOptions create_ = nullptr;
};

// What a window's web view is set up with once it exists.
struct ViewSpec {
    std::string url;
    std::string init_script;
    // Asked about each navigation; a false answer, or no function at all, cancels the navigation.
    std::function<bool(std::string_view)> on_navigation;
    // Told about each new-window request. Its answer is ignored, and the request is always marked
    // handled.
    std::function<bool(std::string_view)> on_new_window;
    // Files the user dropped; none: drops are not watched.
    std::function<void(std::vector<std::filesystem::path>)> on_files_dropped;
};

bool starts_with_origin(std::string_view uri, std::string_view origin) {
    return !origin.empty() && uri.size() > origin.size() && uri.starts_with(origin) &&
           uri[origin.size()] == '/';
}

// Builds the JSON answer to a page call: status 200 on success and 400 otherwise. The CORS header
// lets the pages' origin read it, and sniffing is turned off.
Response call_answer(bool ok, std::string json, const std::string& pages_origin) {
    Response response;
    response.status = ok ? 200 : 400;
    response.headers = {{"Content-Type", "application/json"},
                        {"Access-Control-Allow-Origin", pages_origin},
                        {"X-Content-Type-Options", "nosniff"}};
    response.body.assign(json.begin(), json.end());
    return response;
}

// Keeps windows by label and is held shared, so that every asynchronous callback holds it weakly
// and does nothing once it is gone.
class WebView2Host final : public WindowRegistry<WebWindow>,
                           public std::enable_shared_from_this<WebView2Host> {
  public:
    explicit WebView2Host(HostOptions options)
        : options_(std::move(options)),
          assets_(options_.assets, options_.origins, {}),
          host_script_(host_script(options_.origins.invoke, options_.media_bases)) {}
    WebView2Host(const WebView2Host&) = delete;
    WebView2Host& operator=(const WebView2Host&) = delete;
    // The windows and the web view's objects belong to the loop's thread: when the last owner
    // lets go elsewhere, they are released there.
    ~WebView2Host() override {
        // The closure takes the pending requests, windows, environment and runtime out of the
        // host, so they are released on the loop's thread. retire runs the closure at once when it
        // is called there.
        poster_.retire([pending = std::move(pending_), windows = take_windows(),
                        environment = std::move(environment_),
                        runtime = std::move(runtime_)]() mutable {
            // The release order is deferred requests, then windows with their controllers, then
            // the environment, then the runtime whose DLL all of them came from.
            pending.clear();
            windows.clear();
            environment.reset();
            runtime.reset();  // the loader goes last
        });
    }

    Result<std::shared_ptr<window::Window>> build(const window::WindowSpec& spec) override {
        // The runtime is loaded on the first build and then kept. A failed load leaves runtime_
        // empty, so the next build tries again.
        if (!runtime_) {
            Result<std::shared_ptr<Runtime>> loaded = Runtime::load();
            if (!loaded) {
                return fail(loaded.error());
            }
            runtime_ = std::move(*loaded);
        }
        // The apartment is entered by the first build that gets this far; later builds skip it.
        if (Result<void> apartment = enter_apartment(); !apartment) {
            return fail(apartment.error());
        }
        // The policy names the host's scripts by hash; the engine admits them either way.
        std::vector<std::string> injected = {script_hash(spec.init_script),
                                             script_hash(host_script_)};
        if (spec.on_files_dropped) {
            injected.push_back(script_hash(win::drop_script()));
        }
        // The asset server is rebuilt for each window, because the drop script's hash is included
        // only when that window watches drops.
        assets_ = AssetServer(options_.assets, options_.origins, std::move(injected));
        win::FrameOptions frame;
        frame.label = spec.label;
        frame.title = spec.title;
        frame.background = spec.background;
        frame.inner_size = spec.inner_size;
        frame.minimum_inner_size = spec.minimum_inner_size;
        frame.on_event = spec.on_event;
        // The callback holds the host weakly, so a window does not keep the host alive. The second
        // weak lock drops the removal when the host went away before the posted closure ran.
        frame.on_destroyed = [weak = weak_from_this(), label = spec.label] {
            // Not from inside the window's own message: the object may still be on the stack.
            if (const auto host = weak.lock()) {
                host->poster_.post([weak, label] {
                    if (const auto alive = weak.lock()) {
                        alive->drop_window(label);
                    }
                });
            }
        };
        Result<std::shared_ptr<WebWindow>> created = WebWindow::create(std::move(frame));
        if (!created) {
            return fail(created.error());
        }
        const std::shared_ptr<WebWindow> window = *created;
        std::ignore = window::set_background(*window, spec.background);  // the colour is a nicety
        // The window is registered before the view starts, because the asynchronous callbacks look
        // it up again by label and give up when it is missing.
        add(spec.label, window,
            media::WindowHandle{reinterpret_cast<std::uintptr_t>(window->handle())});
        // The spec is shared and immutable: every handler of this window's view reads the same
        // copy.
        auto view = std::make_shared<const ViewSpec>(
            ViewSpec{spec.url, spec.init_script, spec.on_navigation, spec.on_new_window,
                     spec.on_files_dropped});
        // Only a start failure that happens during this call reaches the caller. Later failures
        // remove the window through fail_window and log the reason.
        if (Result<void> started = start_view(spec.label, view, spec.browser_arguments); !started) {
            drop_window(spec.label);
            return fail(started.error());
        }
        return std::shared_ptr<window::Window>(window);
    }

    // Without a media handler, requests to the media origin get a 404 answer.
    void set_media_handler(SchemeHandler handler) override { media_ = std::move(handler); }

    // Takes effect for windows built after this call. The host script is regenerated here, and
    // each build hashes and injects the current one.
    void set_media_addresses(MediaBases bases,
                             std::optional<std::string> loopback_origin) override {
        options_.media_bases = std::move(bases);
        options_.origins.media_loopback = std::move(loopback_origin);
        host_script_ = host_script(options_.origins.invoke, options_.media_bases);
    }

  private:
    // A request answered later: its event arguments and deferral, released on the loop.
    struct Pending {
        // The arguments stay referenced alongside the deferral, so put_response can still be
        // called when the answer arrives.
        ComPtr<win::abi::WebResourceRequestedArgs> args;
        ComPtr<win::abi::Deferral> deferral;
    };

    // The result of post is dropped, so a closure the poster refuses never runs.
    void post_to_loop(std::function<void()> work) override { poster_.post(std::move(work)); }
    std::weak_ptr<WindowRegistry> weak_registry() override { return weak_from_this(); }

    Result<void> enter_apartment() {
        if (apartment_) {
            return {};
        }
        // WebView2's objects live in a single-threaded apartment: the loop's thread.
        const HRESULT result = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // Only RPC_E_CHANGED_MODE is refused; S_FALSE, for a thread that was already initialized,
        // passes like S_OK.
        if (result == RPC_E_CHANGED_MODE) {
            return fail("the window's thread is not a single-threaded COM apartment");
        }
        apartment_ = true;
        return {};
    }

    Result<void> start_view(const std::string& label, const std::shared_ptr<const ViewSpec>& view,
                            const std::string& browser_arguments) {
        // The environment is created once per host, and later windows go straight to their
        // controller.
        if (environment_) {
            create_controller(label, view);
            return {};
        }
        const std::filesystem::path data = options_.data_dir / "webview";
        std::error_code ignored;
        std::filesystem::create_directories(data, ignored);  // the runtime reports a failure
        // Only the first window that starts the environment has its browser arguments used; later
        // windows reuse that environment.
        const ComPtr<win::abi::EnvironmentOptions> settings =
            win::make_environment_options(os::win::widen(browser_arguments));
        // The runtime calls this back later. It holds the host weakly, so a host that is gone by
        // then ignores the result.
        const auto done =
            Handler<win::abi::EnvironmentCompletedHandler, HRESULT, win::abi::Environment*>::make(
                win::abi::iid_environment_completed_handler,
                [weak = weak_from_this(), label, view](HRESULT result,
                                                       win::abi::Environment* environment) {
                    const auto host = weak.lock();
                    if (!host) {
                        return S_OK;
                    }
                    // A failed start removes the window and logs why. environment_ stays empty, so
                    // the next window tries again.
                    if (FAILED(result) || environment == nullptr) {
                        host->fail_window(label, "the WebView2 runtime did not start (" +
                                                     win::hresult_text(result) + ")");
                        return S_OK;
                    }
                    // The callback's pointer is borrowed, so add_ref comes first and the adopting
                    // ComPtr then owns a reference of its own.
                    environment->vtbl->add_ref(environment);
                    host->environment_ = ComPtr<win::abi::Environment>(environment);
                    host->create_controller(label, view);
                    return S_OK;
                });
        // A failure during this call goes back to build(), which drops the window. Success leaves
        // everything else to the callback.
        const HRESULT result =
            runtime_->create()(nullptr, data.wstring().c_str(), settings.get(), done.get());
        if (FAILED(result)) {
            return fail("the WebView2 runtime did not start (" + win::hresult_text(result) + ")");
        }
        return {};
    }

    void create_controller(const std::string& label, const std::shared_ptr<const ViewSpec>& view) {
        const std::shared_ptr<WebWindow> window = web_window(label);
        if (!window) {
            return;  // closed meanwhile
        }
        const auto done =
            Handler<win::abi::ControllerCompletedHandler, HRESULT, win::abi::Controller*>::make(
                win::abi::iid_controller_completed_handler,
                [weak = weak_from_this(), label, view](HRESULT result,
                                                       win::abi::Controller* controller) {
                    if (const auto host = weak.lock()) {
                        host->set_up_view(label, view, result, controller);
                    }
                    return S_OK;
                });
        // The controller is parented to the window's handle, and its completion goes on to
        // set_up_view.
        const HRESULT result =
            environment_->vtbl->create_controller(environment_.get(), window->handle(), done.get());
        if (FAILED(result)) {
            fail_window(label, "the web view was not created (" + win::hresult_text(result) + ")");
        }
    }

    void set_up_view(const std::string& label, const std::shared_ptr<const ViewSpec>& spec,
                     HRESULT result, win::abi::Controller* controller) {
        const std::shared_ptr<WebWindow> window = web_window(label);  // it may close
        if (!window) {
            return;
        }
        if (FAILED(result) || controller == nullptr) {
            fail_window(label, "the web view was not created (" + win::hresult_text(result) + ")");
            return;
        }
        // The pointer is borrowed here too, so add_ref comes before adoption. From here on the
        // window holds the controller, so later failures still release it together with the
        // window.
        controller->vtbl->add_ref(controller);
        window->attach(ComPtr<win::abi::Controller>(controller));
        ComPtr<win::abi::CoreWebView2> view;
        if (FAILED(controller->vtbl->get_core_webview2(controller, view.put())) || !view) {
            fail_window(label, "the web view has no content");
            return;
        }
        for (const std::string* origin :
             {&options_.origins.pages, &options_.origins.invoke, &options_.origins.media}) {
            static_cast<void>(view->vtbl->add_web_resource_requested_filter(
                view.get(), os::win::widen(*origin + "/*").c_str(),
                win::abi::web_resource_context_all));
        }
        // Each registration overwrites the token and nothing reads it, so none of these handlers
        // is removed here.
        win::abi::EventToken token;
        const std::weak_ptr<WebView2Host> weak = weak_from_this();
        // Each Handler::make returns a temporary whose reference ends after the add call. The
        // handler lives on only through the references the web view takes.
        static_cast<void>(view->vtbl->add_web_resource_requested(
            view.get(),
            Handler<win::abi::WebResourceRequestedHandler, win::abi::CoreWebView2*,
                    win::abi::WebResourceRequestedArgs*>::
                make(win::abi::iid_web_resource_requested_handler,
                     [weak, label](win::abi::CoreWebView2*,
                                   win::abi::WebResourceRequestedArgs* args) {
                         if (const auto host = weak.lock(); host && args != nullptr) {
                             host->on_resource(label, *args);
                         }
                         return S_OK;
                     })
                    .get(),
            &token));
        static_cast<void>(view->vtbl->add_navigation_starting(
            view.get(),
            Handler<win::abi::NavigationStartingHandler, win::abi::CoreWebView2*,
                    win::abi::NavigationStartingArgs*>::
                make(win::abi::iid_navigation_starting_handler,
                     [weak, label, spec](win::abi::CoreWebView2*,
                                         win::abi::NavigationStartingArgs* args) {
                         if (args == nullptr) {
                             return S_OK;
                         }
                         win::TaskString uri;
                         static_cast<void>(args->vtbl->get_uri(args, uri.put()));
                         // A missing on_navigation cancels every navigation, including the first
                         // one to the start url. When get_uri fails, the check sees an empty uri.
                         const bool allowed =
                             spec->on_navigation && spec->on_navigation(uri.utf8());
                         if (!allowed) {
                             static_cast<void>(args->vtbl->put_cancel(args, TRUE));
                         } else if (const auto host = weak.lock()) {
                             host->forget_listeners(label);  // a new document listens anew
                         }
                         return S_OK;
                     })
                    .get(),
            &token));
        static_cast<void>(view->vtbl->add_new_window_requested(
            view.get(),
            Handler<win::abi::NewWindowRequestedHandler, win::abi::CoreWebView2*,
                    win::abi::NewWindowRequestedArgs*>::
                make(win::abi::iid_new_window_requested_handler,
                     [spec](win::abi::CoreWebView2*, win::abi::NewWindowRequestedArgs* args) {
                         if (args == nullptr) {
                             return S_OK;
                         }
                         win::TaskString uri;
                         static_cast<void>(args->vtbl->get_uri(args, uri.put()));
                         if (spec->on_new_window) {
                             static_cast<void>(spec->on_new_window(uri.utf8()));
                         }
                         // Handled without a window of its own: no page opens a second window.
                         static_cast<void>(args->vtbl->put_handled(args, TRUE));
                         return S_OK;
                     })
                    .get(),
            &token));
        static_cast<void>(view->vtbl->add_process_failed(
            view.get(),
            Handler<win::abi::ProcessFailedHandler, win::abi::CoreWebView2*,
                    win::abi::ProcessFailedArgs*>::
                make(win::abi::iid_process_failed_handler,
                     [weak, label](win::abi::CoreWebView2*, win::abi::ProcessFailedArgs* args) {
                         // The preset value is never passed on: when the kind cannot be read, the
                         // handler returns first.
                         win::abi::ProcessFailedKind kind = -1;
                         if (args == nullptr ||
                             FAILED(args->vtbl->get_process_failed_kind(args, &kind))) {
                             return S_OK;
                         }
                         if (const auto host = weak.lock()) {
                             host->process_failed(label, kind);
                         }
                         return S_OK;
                     })
                    .get(),
            &token));
        // The message listener is added only for windows that watch drops, which matches the drop
        // script injected for them.
        if (spec->on_files_dropped) {
            static_cast<void>(view->vtbl->add_web_message_received(
                view.get(),
                Handler<win::abi::WebMessageReceivedHandler, win::abi::CoreWebView2*,
                        win::abi::WebMessageReceivedArgs*>::
                    make(win::abi::iid_web_message_received_handler,
                         [pages = options_.origins.pages, spec](
                             win::abi::CoreWebView2*, win::abi::WebMessageReceivedArgs* message) {
                             if (message == nullptr) {
                                 return S_OK;
                             }
                             std::optional<std::vector<std::filesystem::path>> paths =
                                 win::dropped_paths(*message, pages);
                             // An empty list is not passed on; for example, when none of the
                             // objects was a file with a path.
                             if (paths && !paths->empty()) {
                                 spec->on_files_dropped(std::move(*paths));
                             }
                             return S_OK;
                         })
                        .get(),
                &token));
        }
        add_scripts_then_navigate(label, view, spec);
    }

    // The page is loaded once every document script is in place.
    void add_scripts_then_navigate(const std::string& label,
                                   const ComPtr<win::abi::CoreWebView2>& view,
                                   const std::shared_ptr<const ViewSpec>& spec) {
        std::vector<std::string> scripts = {spec->init_script, host_script_};
        if (spec->on_files_dropped) {
            scripts.emplace_back(win::drop_script());
        }
        // A countdown is shared by all completions. Each success decrements it, and the last one
        // navigates; with three scripts, the third success navigates. A failure sets it to zero,
        // so later completions do nothing and navigation never happens.
        auto left = std::make_shared<std::size_t>(scripts.size());
        const std::weak_ptr<WebView2Host> weak = weak_from_this();
        for (const std::string& script : scripts) {
            // The count does not depend on which script completes first.
            const auto done = Handler<win::abi::AddScriptCompletedHandler, HRESULT, LPCWSTR>::make(
                win::abi::iid_add_script_completed_handler,
                [weak, label, view, spec, left](HRESULT result, LPCWSTR) {
                    const auto host = weak.lock();
                    if (!host || *left == 0) {
                        return S_OK;
                    }
                    if (FAILED(result)) {
                        *left = 0;
                        host->fail_window(label, "a document script was not added (" +
                                                     win::hresult_text(result) + ")");
                        return S_OK;
                    }
                    if (--*left == 0) {
                        static_cast<void>(
                            view->vtbl->navigate(view.get(), os::win::widen(spec->url).c_str()));
                    }
                    return S_OK;
                });
            static_cast<void>(view->vtbl->add_script_to_execute_on_document_created(
                view.get(), os::win::widen(script).c_str(), done.get()));
        }
    }

    void forget_listeners(const std::string& label) {
        if (const std::shared_ptr<WebWindow> window = web_window(label)) {
            window->forget_listeners();
        }
    }

    void process_failed(const std::string& label, win::abi::ProcessFailedKind kind) {
        if (const std::shared_ptr<WebWindow> window = web_window(label)) {  // it may close
            window->process_failed(kind);
        }
    }

    void drop_window(const std::string& label) {
        remove(label);  // may destroy the window: callers return at once
    }

    // The window could not get its web view: as a build that failed, logged, and the next open
    // builds anew.
    void fail_window(const std::string& label, const std::string& reason) {
        NURVO_LOG_ERROR(window::log_target, "cannot open the Nurvo window: {}", reason);
        drop_window(label);
    }

    void on_resource(const std::string& label, win::abi::WebResourceRequestedArgs& args) {
        ComPtr<win::abi::WebResourceRequest> request;
        if (FAILED(args.vtbl->get_request(&args, request.put())) || !request) {
            return;
        }
        // The body is read only up to invoke_body_limit. The request's uri and method decide the
        // routing below.
        Request call = win::read_request(*request.get(), invoke_body_limit);
        const Origins& origins = options_.origins;
        if (starts_with_origin(call.uri, origins.pages)) {
            respond_now(args,
                        assets_.respond(std::string_view(call.uri).substr(origins.pages.size())));
        } else if (starts_with_origin(call.uri, origins.invoke)) {
            // CORS preflights from the pages are answered at once, without a deferral.
            if (call.method == "OPTIONS") {
                respond_now(args, preflight_response(call, origins.pages));
                return;
            }
            // The request is deferred so the page call can be answered after this handler returns.
            // The id travels with the reply, not the args.
            const std::optional<std::uint64_t> id = defer(args);
            if (!id) {
                respond_now(args, text_response(500, "the call could not wait for its answer"));
                return;
            }
            // The built response is posted to the loop before it is finished. It is dropped if the
            // host is gone at either step.
            Reply reply([weak = weak_from_this(), id = *id, origin = origins.pages](
                            bool ok, std::string json) {
                if (const auto host = weak.lock()) {
                    host->poster_.post(
                        [weak, id, answer = call_answer(ok, std::move(json), origin)] {
                            if (const auto alive = weak.lock()) {
                                alive->finish(id, answer);
                            }
                        });
                }
            });
            handle_invoke(call, label, origins.pages, options_.invoke_handler,
                          window_commands(weak_from_this(), label), std::move(reply));
        } else if (starts_with_origin(call.uri, origins.media) && media_) {
            const std::optional<std::uint64_t> id = defer(args);
            if (!id) {
                respond_now(args, text_response(500, "the request could not wait for its answer"));
                return;
            }
            // Media requests take the same deferral path as page calls: the handler's response
            // reaches finish() through the loop, by id.
            media_(std::move(call), [weak = weak_from_this(), id = *id](Response response) {
                if (const auto host = weak.lock()) {
                    host->poster_.post([weak, id, response = std::move(response)] {
                        if (const auto alive = weak.lock()) {
                            alive->finish(id, response);
                        }
                    });
                }
            });
        } else {
            // Anything that reached the handler outside the three origins gets a 404 answer.
            respond_now(args, text_response(404, "not found"));
        }
    }

    void respond_now(win::abi::WebResourceRequestedArgs& args, const Response& response) {
        // A response can only be made through the environment. Without it, the request is left
        // without an answer from the host.
        if (!environment_) {
            return;
        }
        Result<ComPtr<win::abi::WebResourceResponse>> made =
            win::make_response(*environment_.get(), response);
        // A response that cannot be built is logged, and the request gets no response from the
        // host.
        if (!made) {
            NURVO_LOG_WARN(window::log_target, "webview: {}", made.error().message);
            return;
        }
        static_cast<void>(args.vtbl->put_response(&args, made->get()));
    }

    std::optional<std::uint64_t> defer(win::abi::WebResourceRequestedArgs& args) {
        ComPtr<win::abi::Deferral> deferral;
        if (FAILED(args.vtbl->get_deferral(&args, deferral.put())) || !deferral) {
            return std::nullopt;
        }
        // The args are borrowed inside the callback. This reference keeps them alive until
        // finish() runs or the host is torn down.
        args.vtbl->add_ref(&args);
        // Ids start at 1 and only grow, so an answer for a request that was already finished finds
        // nothing in finish().
        const std::uint64_t id = next_pending_++;
        pending_.emplace(
            id, Pending{ComPtr<win::abi::WebResourceRequestedArgs>(&args), std::move(deferral)});
        return id;
    }

    // On the loop: the deferred request gets its answer.
    void finish(std::uint64_t id, const Response& response) {
        const auto found = pending_.find(id);
        if (found == pending_.end()) {
            return;
        }
        // The entry is moved out and erased before responding, so a repeated answer for the same
        // id is ignored.
        const Pending pending = std::move(found->second);
        pending_.erase(found);
        respond_now(*pending.args.get(), response);
        // The deferral is completed only after put_response, so the response is in place first.
        // The local Pending releases both references when the function returns.
        static_cast<void>(pending.deferral->vtbl->complete(pending.deferral.get()));
    }

    // options_ is declared before assets_ and host_script_, because the constructor initializes
    // both from it.
    HostOptions options_;
    AssetServer assets_;
    std::string host_script_;
    // The poster is created with the host and records the current thread as the loop's thread, so
    // the host must be made on the loop's thread.
    win::LoopPoster poster_;
    std::shared_ptr<Runtime> runtime_;
    bool apartment_ = false;
    // Set by the first successful environment callback, and shared by every window's controller
    // after that.
    ComPtr<win::abi::Environment> environment_;
    // Holds deferred requests by id. When the host goes, they are released on the loop's thread
    // together with their args and deferrals.
    std::map<std::uint64_t, Pending> pending_;
    std::uint64_t next_pending_ = 1;
    SchemeHandler media_;
};

}  // namespace

// The host is made shared, because its callbacks hold weak references obtained through
// weak_from_this.
std::shared_ptr<WebViewHost> make_native_host(HostOptions options) {
    return std::make_shared<WebView2Host>(std::move(options));
}

}  // namespace nurvo::webview
