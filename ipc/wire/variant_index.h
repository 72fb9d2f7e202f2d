#pragma once
// Building the alternative of a std::variant chosen at run time by its index.

#include <cstddef>
#include <utility>
#include <variant>

namespace nurvo::ipc {

// The alternative at `index` (< the variant's size), value-initialised.
template <class Variant>
Variant make_alternative(std::size_t index) {
    return [index]<std::size_t... I>(std::index_sequence<I...>) {
        using Make = Variant (*)();
        static constexpr Make make[] = {
            []() -> Variant { return Variant(std::in_place_index<I>); }...};
        return make[index]();
    }
    (std::make_index_sequence<std::variant_size_v<Variant>>());
}

}  // namespace nurvo::ipc
