/*
 * Builds a command's Input from a call. take fetches each state the row names from the App, then
 * either moves the raw body and headers in or parses the JSON arguments and decodes each one by
 * its ArgKind. The first missing state, unreadable body or bad argument ends the take, with a
 * message naming the command. Decoded arguments are appended in the row's order, so their
 * positions match the indices Input::arg is given.
 */
#include "shell/dispatch/input.h"

#include <fmt/format.h>

#include "core/json/errors.h"
#include "core/json/record.h"
#include "service/rooms.h"

namespace nurvo::dispatch {
namespace {

template <class T>
Result<ArgValue> read_as(const json::Value& value) {
    // T must be default-constructible; json::read then fills it from the value in the pages' form.
    T out{};
    if (Result<void> read = json::read(value, json::Form::pages, out); !read) {
        return fail(std::move(read.error()));
    }
    return ArgValue(std::move(out));
}

template <class T>
Result<void> take_state(const app::App& app, const Row& row, std::shared_ptr<T>& out) {
    // A state the App does not hold comes back as an empty pointer, which is the failure case.
    out = app.state<T>();
    if (!out) {
        return fail(fmt::format("state `{}` is not registered for command `{}`",
                                text(StateOf<T>::name), row.name));
    }
    return {};
}

}  // namespace

Result<ArgValue> decode(ArgKind kind, const json::Value& value) {
    switch (kind) {
        case ArgKind::text:
            return read_as<std::string>(value);
        case ArgKind::boolean:
            return read_as<bool>(value);
        case ArgKind::texts:
            return read_as<std::vector<std::string>>(value);
        case ArgKind::optional_u32:
            return read_as<std::optional<std::uint32_t>>(value);
        case ArgKind::optional_text:
            return read_as<std::optional<std::string>>(value);
        // Configs and export requests go through their own readers, which return the whole object,
        // not through read_as.
        case ArgKind::config: {
            Result<config::Config> settings = config::Config::from_json(value, json::Form::pages);
            if (!settings) {
                return fail(std::move(settings.error()));
            }
            return ArgValue(std::move(*settings));
        }
        case ArgKind::export_request: {
            Result<service::exporter::ExportRequest> request =
                service::exporter::read_request(value, json::Form::pages);
            if (!request) {
                return fail(std::move(request.error()));
            }
            return ArgValue(std::move(*request));
        }
    }
    // Reached only for a kind value outside the enum.
    return fail("unknown argument kind");
}

Result<Input> take(const Row& spec, std::shared_ptr<app::App> app, std::filesystem::path data_dir,
                   webview::CommandCall& call) {
    Input input(spec, app, std::move(data_dir));
    input.window_label_ = call.window_label;
    // States are taken in the row's order and the loop stops at the first one that is not
    // registered.
    for (const StateName state : spec.states) {
        Result<void> taken;
        switch (state) {
            case StateName::core:
                taken = take_state(*app, spec, input.core_);
                break;
            case StateName::grants:
                taken = take_state(*app, spec, input.grants_);
                break;
            case StateName::updates:
                taken = take_state(*app, spec, input.updates_);
                break;
            case StateName::account:
                taken = take_state(*app, spec, input.account_);
                break;
        }
        if (!taken) {
            return fail(std::move(taken.error()));
        }
    }
    // A raw-body row skips argument decoding entirely, even when it lists arguments.
    if (spec.raw_body) {
        input.body_ = std::move(call.body);
        input.headers_ = std::move(call.headers);
        return input;
    }
    if (spec.args.empty()) {
        return input;  // the body is not looked at
    }
    Result<json::Value> args = webview::read_arguments(call);
    if (!args) {
        return fail(
            fmt::format("invalid args for command `{}`: {}", spec.name, args.error().message));
    }
    // Reserving the row's argument count lets push_back keep every decoded value without
    // reallocating.
    input.args_.reserve(spec.args.size());
    for (const Arg& arg : spec.args) {
        const json::Value* value = args->find(arg.name);
        Result<ArgValue> decoded;
        if (value != nullptr) {
            decoded = decode(arg.kind, *value);
        } else if (arg.kind == ArgKind::optional_u32 || arg.kind == ArgKind::optional_text) {
            decoded = decode(arg.kind, json::Value());  // absent counts as null
        } else {
            decoded = fail(json::missing_field(arg.name, args->end()));
        }
        if (!decoded) {
            return fail(fmt::format("invalid args `{}` for command `{}`: {}", arg.name, spec.name,
                                    decoded.error().message));
        }
        input.args_.push_back(std::move(*decoded));
    }
    return input;
}

}  // namespace nurvo::dispatch
