#include "shell/dispatch/handler.h"

#include <utility>

#include "shell/dispatch/input.h"
#include "shell/dispatch/table.h"

namespace nurvo::app {
namespace {

void answer(webview::Reply& reply, dispatch::Answer answer) {
    if (answer) {
        reply.resolve(std::move(*answer));
    } else {
        reply.reject_text(answer.error().message);
    }
}

dispatch::Answer execute(const dispatch::Row& row, std::shared_ptr<App> app,
                         const CommandContext& context, webview::CommandCall& call) {
    Result<dispatch::Input> input = dispatch::take(row, std::move(app), context.data_dir, call);
    if (!input) {
        return fail(std::move(input.error()));
    }
    return row.work(*input);
}

// A task or pool command on the blocking-work pool.
class CommandJob final : public runtime::Job {
  public:
    CommandJob(std::shared_ptr<const CommandContext> context, const dispatch::Row& row,
               webview::CommandCall call)
        : context_(std::move(context)), row_(row), call_(std::move(call)) {}

    void run() override {
        std::shared_ptr<App> app = context_->app.lock();
        if (!app) {
            call_.reply.reject_text(runtime::shutting_down_text);
            return;
        }
        answer(call_.reply, execute(row_, std::move(app), *context_, call_));
    }

    void abandon(std::string_view why) override { call_.reply.reject_text(why); }

  private:
    std::shared_ptr<const CommandContext> context_;
    const dispatch::Row& row_;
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
    const dispatch::Row* row = dispatch::find_command(call.name);
    if (row == nullptr) {
        return false;
    }
    switch (row->mode) {
        case dispatch::RunMode::immediate:
        case dispatch::RunMode::sync: {
            std::shared_ptr<App> app = context->app.lock();
            if (!app) {
                call.reply.reject_text(runtime::shutting_down_text);
                return true;
            }
            answer(call.reply, execute(*row, std::move(app), *context, call));
            return true;
        }
        case dispatch::RunMode::task:
        case dispatch::RunMode::pool: {
            auto job = std::make_unique<CommandJob>(context, *row, std::move(call));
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
                                            library::LibraryLookup lookup,
                                            std::string pages_origin) {
    return [context = std::move(context), lookup = std::move(lookup),
            origin = std::move(pages_origin)](webview::Request request,
                                              webview::SchemeResponder respond) {
        const library::BlockingSpawner spawn =
            [&context](std::function<void()> job, std::function<void(std::string_view)> abandoned) {
                context->tasks->submit(
                    std::make_unique<ClosureJob>(std::move(job), std::move(abandoned)));
            };
        library::media_protocol(
            lookup, spawn, origin,
            library::MediaRequest{std::move(request.method), library::uri_path(request.uri),
                                  library::first_header(request.headers, "range")},
            [respond = std::move(respond)](library::MediaResponse answer) {
                respond(webview::Response{answer.status, std::move(answer.headers),
                                          std::move(answer.body)});
            });
    };
}

}  // namespace nurvo::app
