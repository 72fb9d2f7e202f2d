#pragma once
// What a page command's work receives: the managed states of its row, taken from the
// application, and its arguments, decoded from the call, both in the row's order. Taking stops
// at the first failure, whose text is the command's answer:
//   state `{state}` is not registered for command `{command}`
//   invalid args for command `{command}`: {why the body is no JSON object}
//   invalid args `{argument}` for command `{command}`: {the reader's text}

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/config/config.h"
#include "core/support/result.h"
#include "service/export/request.h"
#include "shell/app.h"
#include "shell/dispatch/states.h"
#include "shell/dispatch/table.h"
#include "shell/webview/invoke.h"

namespace nurvo::dispatch {

// The decoded arguments, one alternative per ArgKind in its order.
using ArgValue =
    std::variant<std::string, bool, std::vector<std::string>, std::optional<std::uint32_t>,
                 std::optional<std::string>, config::Config, service::exporter::ExportRequest>;

class Input {
  public:
    Input(const Row& row, std::shared_ptr<app::App> app, std::filesystem::path data_dir)
        : row_(&row), app_(std::move(app)), data_dir_(std::move(data_dir)) {}

    const Row& row() const noexcept { return *row_; }
    std::string_view name() const noexcept { return row_->name; }
    app::App& app() const noexcept { return *app_; }
    // The program's data folder.
    const std::filesystem::path& data_dir() const noexcept { return data_dir_; }
    // The label of the window whose page called.
    const std::string& window_label() const noexcept { return window_label_; }

    // The states; each requires its row to take it.
    const service::Rooms& core() const { return *core_; }
    grants::Grants& grants() const { return *grants_; }
    updates::Updates& updates() const { return *updates_; }

    // The argument at `position` of the row's arguments, as the alternative of its kind.
    template <class T>
    const T& arg(std::size_t position) const {
        return std::get<T>(args_[position]);
    }

    // The call's bytes and headers, for the command that reads a raw body.
    std::span<const std::uint8_t> body() const noexcept { return body_; }
    const webview::Headers& headers() const noexcept { return headers_; }

  private:
    friend Result<Input> take(const Row&, std::shared_ptr<app::App>, std::filesystem::path,
                              webview::CommandCall&);

    const Row* row_;
    std::shared_ptr<app::App> app_;
    std::filesystem::path data_dir_;
    std::string window_label_;
    std::shared_ptr<service::Rooms> core_;
    std::shared_ptr<grants::Grants> grants_;
    std::shared_ptr<updates::Updates> updates_;
    std::shared_ptr<AccountState> account_;
    std::vector<ArgValue> args_;
    std::vector<std::uint8_t> body_;
    webview::Headers headers_;
};

// Takes the states of `row` from `app`, then reads the call's body and decodes the row's
// arguments, in order. The body and headers move into the input of a raw-body command.
Result<Input> take(const Row& row, std::shared_ptr<app::App> app, std::filesystem::path data_dir,
                   webview::CommandCall& call);

// Decodes one argument of `kind` from `value` (the pages' form); the reader's text on failure.
Result<ArgValue> decode(ArgKind kind, const json::Value& value);

}  // namespace nurvo::dispatch
