#pragma once
// Making a command's row from its name, run mode, states, typed arguments and work. The work is
// a function (a lambda without captures) of the input and of the decoded arguments, in the
// row's order and with the C++ type of each argument's kind: a work whose parameters do not
// match its row's arguments does not compile.

#include <array>
#include <cstddef>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>

#include "shell/dispatch/input.h"
#include "shell/dispatch/table.h"

namespace nurvo::dispatch {

// The decoded type of an argument of `kind`.
template <ArgKind Kind>
using ArgType = std::variant_alternative_t<static_cast<std::size_t>(Kind), ArgValue>;

static_assert(std::is_same_v<ArgType<ArgKind::text>, std::string>);
static_assert(std::is_same_v<ArgType<ArgKind::boolean>, bool>);
static_assert(std::is_same_v<ArgType<ArgKind::texts>, std::vector<std::string>>);
static_assert(std::is_same_v<ArgType<ArgKind::optional_u32>, std::optional<std::uint32_t>>);
static_assert(std::is_same_v<ArgType<ArgKind::optional_text>, std::optional<std::string>>);
static_assert(std::is_same_v<ArgType<ArgKind::config>, config::Config>);
static_assert(std::is_same_v<ArgType<ArgKind::export_request>, service::exporter::ExportRequest>);

inline constexpr std::array<Arg, 0> no_args{};

namespace detail {

template <const auto& Args, class Body>
Answer run_body(const Input& in) {
    return [&in]<std::size_t... At>(std::index_sequence<At...>)->Answer {
        return Body{}(in, in.arg<ArgType<Args[At].kind>>(At)...);
    }
    (std::make_index_sequence<std::size(Args)>());
}

}  // namespace detail

// The row of a command whose work is `body`, called with the input and then `Args`, decoded.
template <const auto& Args = no_args, class Body>
constexpr Row command(std::string_view name, RunMode mode, std::span<const StateName> states,
                      Body /*body*/) {
    static_assert(std::is_empty_v<Body> && std::is_default_constructible_v<Body>,
                  "the work is a lambda without captures");
    return Row{name, mode, states, std::span<const Arg>(Args), &detail::run_body<Args, Body>};
}

// The row reads the call's bytes and headers rather than named arguments.
constexpr Row reading_raw_body(Row row) {
    row.raw_body = true;
    return row;
}

// The row holds its thread while the user or a transfer answers.
constexpr Row holding_a_thread(Row row) {
    row.holds_thread = true;
    return row;
}

}  // namespace nurvo::dispatch
