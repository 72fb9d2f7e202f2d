#pragma once
// The program's page-command handler: finds the command by name, then answers it on the loop's
// thread (inline and sync commands) or hands it to the blocking-work pool (task and pool
// commands), where its states are taken, its body read and its arguments decoded.

#include <filesystem>
#include <memory>

#include "shell/app.h"
#include "shell/runtime/blocking_pool.h"
#include "shell/webview/invoke.h"

namespace nurvo::app {

// What every command call needs; shared by the handler and the pool's jobs.
struct CommandContext {
    std::weak_ptr<App> app;
    std::shared_ptr<runtime::BlockingPool> pool;
    std::filesystem::path data_dir;
};

// False, having allocated nothing and touched nothing, when `call`'s name is no page command;
// the transport then answers "Command {} not found". Otherwise the call is answered exactly
// once, now or later, and it returns true.
bool invoke_handler(const std::shared_ptr<const CommandContext>& context,
                    webview::CommandCall& call);

// The transport's handler: forwards every call to invoke_handler.
webview::InvokeHandler invoke_shim(std::shared_ptr<const CommandContext> context);

}  // namespace nurvo::app
