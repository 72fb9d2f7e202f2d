#pragma once
// The program's page-command handler: finds the command by name, then answers it on the loop's
// thread (inline and sync commands) or hands it to the task runner, or to the blocking-work pool
// when it waits on the user, a worker process or a download (task and pool commands), where its
// states are taken, its body read and its arguments decoded.

#include <filesystem>
#include <memory>
#include <string>

#include "shell/app.h"
#include "shell/clip_server/library_media.h"
#include "shell/dispatch/table.h"
#include "shell/runtime/blocking_pool.h"
#include "shell/runtime/task_runner.h"
#include "shell/webview/invoke.h"
#include "shell/webview/native_host.h"

namespace nurvo::dispatch {

// What every command call needs; shared by the handler and the pool's jobs.
struct CommandContext {
    std::weak_ptr<app::App> app;
    std::shared_ptr<runtime::BlockingPool> pool;
    std::shared_ptr<runtime::TaskRunner> tasks;
    std::filesystem::path data_dir;
};

// False, having allocated nothing and touched nothing, when `call`'s name is no page command;
// the transport then answers "Command {} not found". Otherwise the call is answered exactly
// once, now or later, and it returns true.
bool invoke_handler(const std::shared_ptr<const CommandContext>& context,
                    webview::CommandCall& call);

// The transport's handler: forwards every call to invoke_handler.
webview::InvokeHandler invoke_shim(std::shared_ptr<const CommandContext> context);

// The media scheme's requests, served on the context's task runner; each answered once, from the
// thread that built the answer (the host completes it on the loop).
webview::SchemeHandler media_scheme_handler(std::shared_ptr<const CommandContext> context,
                                            media_serving::LibraryLookup lookup,
                                            std::string pages_origin);

}  // namespace nurvo::dispatch
