// Fuzzes the settings file's reader and what follows a load: whatever the reader accepts is
// written and read back to the same record, and the validator's second run changes nothing but
// the custom games whose executable key came out empty. Any crash, sanitizer report or broken
// property stops the run.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "core/config/validate.h"
#include "fuzz/require.h"

namespace {

using namespace nurvo;

using nurvo::fuzz::require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto read = config::Config::from_toml(text);
    if (!read) {
        require(!read.error().message.empty(), "a refusal without a message");
        return 0;
    }
    std::string written;
    require(read->to_toml(written).has_value(), "an accepted record cannot be written");
    auto again = config::Config::from_toml(written);
    require(again.has_value(), "our own text is refused");
    require(*again == *read, "our own text reads as another record");

    config::Config validated = *read;
    config::validate_settings(validated);
    std::erase_if(validated.games.custom,
                  [](const config::CustomGame& game) { return game.exe.empty(); });
    config::Config twice = validated;
    require(config::validate_settings(twice).empty(), "a second validation warns");
    require(twice == validated, "a second validation changes the record");
    return 0;
}
