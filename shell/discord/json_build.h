#pragma once
// Small helpers for building the JSON payloads sent to the Discord client.

#include <string>
#include <utility>
#include <vector>

#include "core/json/value.h"

namespace nurvo::discord {

inline json::Member member(std::string key, json::Value value) {
    return json::Member{std::move(key), {}, std::move(value)};
}

}  // namespace nurvo::discord
