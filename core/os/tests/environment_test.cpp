// The process's environment set and read back through the same shim.
#include <gtest/gtest.h>

#include "core/os/environment.h"

namespace nurvo::os {
namespace {

TEST(Environment, ASetValueReadsBackAnEmptyOneStaysAndNoneRemovesIt) {
    constexpr std::string_view name = "NURVO_TEST_ENVIRONMENT_VALUE";
    const std::optional<std::string> rows[] = {"Clips in Vidéos", "", std::nullopt, "again"};
    for (const std::optional<std::string>& value : rows) {
        set_environment_variable(name, value);
        EXPECT_EQ(environment_variable(name), value) << value.value_or("(none)");
    }
    set_environment_variable(name, std::nullopt);
}

}  // namespace
}  // namespace nurvo::os
