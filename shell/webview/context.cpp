#include "shell/webview/context.h"

#include <thread>

#include "core/os/thread_name.h"

namespace nurvo::webview {

AppContext build_context() {
    AppContext context;
    context.origins = native_origins();
    context.access = access_list();
    context.permissions = permission_table();
    context.assets = embedded_assets();
    return context;
}

}  // namespace nurvo::webview

namespace nurvo::app {

webview::AppContext build_context_thread() {
    webview::AppContext context;
    std::thread builder([&context] {
        os::set_current_thread_name("nurvo-context");
        context = webview::build_context();
    });
    builder.join();
    return context;
}

}  // namespace nurvo::app
