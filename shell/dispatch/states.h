#pragma once
// The managed states page commands take from the application, by type, and the names their
// errors show: `core` (the service's rooms), `grants`, `Updates` and `AccountState`.

#include <string_view>

#include "shell/dispatch/table.h"
#include "shell/grants/grants.h"
#include "shell/updates/updates.h"

namespace nurvo::service {
struct Rooms;
}

namespace nurvo::dispatch {

// Registered for the account commands; this build has no accounts, and nothing reads it.
struct AccountState {};

template <class T>
struct StateOf;
template <>
struct StateOf<service::Rooms> {
    static constexpr StateName name = StateName::core;
};
template <>
struct StateOf<grants::Grants> {
    static constexpr StateName name = StateName::grants;
};
template <>
struct StateOf<updates::Updates> {
    static constexpr StateName name = StateName::updates;
};
template <>
struct StateOf<AccountState> {
    static constexpr StateName name = StateName::account;
};

}  // namespace nurvo::dispatch
