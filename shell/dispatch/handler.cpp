/*
 * Routes page commands by name to their table row and answers each one. Immediate and sync rows
 * run at once on the caller's thread. Task and pool rows become CommandJobs, submitted to the
 * blocking pool when the row holds a thread and to the task runner otherwise. Every path locks the
 * weak App just before the work runs and rejects with the shutting-down text when it is gone. The
 * media scheme handler passes requests to the media protocol, with a spawner that runs its
 * closures on the same task runner.
 */
#include "shell/dispatch/handler.h"

#include <utility>

#include "shell/dispatch/input.h"
#include "shell/dispatch/table.h"

namespace nurvo::dispatch {
namespace {

// Turns a command's result into its single reply: a value resolves the call, an error rejects it
// with the error's message.
void answer(webview::Reply& reply, Answer answer) {
    if (answer) {
        reply.resolve(std::move(*answer));
    } else {
        reply.reject_text(answer.error().message);
    }
}

// States and arguments are taken first; a failed take becomes the answer, and the row's work never
// runs.
Answer execute(const Row& row, std::shared_ptr<app::App> app, const CommandContext& context,
               webview::CommandCall& call) {
    Result<Input> input = take(row, std::move(app), context.data_dir, call);
    if (!input) {
        return fail(std::move(input.error()));
    }
    return row.work(*input);
}

// A task or pool command on the blocking-work pool.
class CommandJob final : public runtime::Job {
  public:
    CommandJob(std::shared_ptr<const CommandContext> context, const Row& row,
               webview::CommandCall call)
        : context_(std::move(context)), row_(row), call_(std::move(call)) {}

    // The App is locked only when the job starts, so a job still waiting in a queue does not keep
    // the App alive, and after shutdown it is rejected.
    void run() override {
        std::shared_ptr<app::App> app = context_->app.lock();
        if (!app) {
            call_.reply.reject_text(runtime::shutting_down_text);
            return;
        }
        answer(call_.reply, execute(row_, std::move(app), *context_, call_));
    }

    // Used in place of run when the runner drops the job, so the call still gets exactly one
    // answer, carrying the runner's reason.
    void abandon(std::string_view why) override { call_.reply.reject_text(why); }

  private:
    std::shared_ptr<const CommandContext> context_;
    // A reference into the command table: the row must outlive every job that is still queued.
    const Row& row_;
    // The call is moved in from the transport, so its reply travels with the job and is answered
    // on the worker.
    webview::CommandCall call_;
};

// One closure as a job of a runner.
class ClosureJob final : public runtime::Job {
  public:
    ClosureJob(std::function<void()> run, std::function<void(std::string_view)> abandoned)
        : run_(std::move(run)), abandoned_(std::move(abandoned)) {}
    void run() override { run_(); }
    void abandon(std::string_view why) override { abandoned_(why); }

  private:
    std::function<void()> run_;
    std::function<void(std::string_view)> abandoned_;
};

}  // namespace

bool invoke_handler(const std::shared_ptr<const CommandContext>& context,
                    webview::CommandCall& call) {
    // An unknown name returns false before any state is locked or job allocated.
    const Row* row = find_command(call.name);
    if (row == nullptr) {
        return false;
    }
    switch (row->mode) {
        case RunMode::immediate:
        case RunMode::sync: {
            std::shared_ptr<app::App> app = context->app.lock();
            if (!app) {
                call.reply.reject_text(runtime::shutting_down_text);
                return true;
            }
            answer(call.reply, execute(*row, std::move(app), *context, call));
            return true;
        }
        case RunMode::task:
        case RunMode::pool: {
            auto job = std::make_unique<CommandJob>(context, *row, std::move(call));
            // The choice of queue follows holds_thread, not the mode: a task or pool row goes to
            // the pool only when holds_thread is set.
            if (row->holds_thread) {
                context->pool->submit(std::move(job));
            } else {
                context->tasks->submit(std::move(job));
            }
            return true;
        }
    }
    return true;
}

webview::InvokeHandler invoke_shim(std::shared_ptr<const CommandContext> context) {
    return [context = std::move(context)](webview::CommandCall& call) {
        return invoke_handler(context, call);
    };
}

webview::SchemeHandler media_scheme_handler(std::shared_ptr<const CommandContext> context,
                                            media_serving::LibraryLookup lookup,
                                            std::string pages_origin) {
    return [context = std::move(context), lookup = std::move(lookup),
            origin = std::move(pages_origin)](webview::Request request,
                                              webview::SchemeResponder respond) {
        // Each request gets a spawner that wraps a closure and its abandon callback in a
        // ClosureJob on the task runner.
        const media_serving::BlockingSpawner spawn =
            [&context](std::function<void()> job, std::function<void(std::string_view)> abandoned) {
                context->tasks->submit(
                    std::make_unique<ClosureJob>(std::move(job), std::move(abandoned)));
            };
        // Only the method, the URI's path and the first range header are passed on; the callback
        // converts the media answer back into a webview response.
        media_serving::media_protocol(
            lookup, spawn, origin,
            media_serving::MediaRequest{std::move(request.method),
                                        media_serving::uri_path(request.uri),
                                        media_serving::first_header(request.headers, "range")},
            [respond = std::move(respond)](media_serving::MediaResponse answer) {
                respond(webview::Response{answer.status, std::move(answer.headers),
                                          std::move(answer.body)});
            });
    };
}

}  // namespace nurvo::dispatch
