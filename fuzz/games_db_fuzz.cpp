// Fuzzes the games database reader with what a download may hold: whatever the text, it either
// fails with a message or gives a list that keeps the checks it promises, from which a game
// table can be built.

#include <cstdint>
#include <string_view>

#include "core/games/game_db.h"
#include "core/games/game_table.h"
#include "fuzz/require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nurvo;
    using nurvo::fuzz::require;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = games::parse_db(text);
    if (!parsed) {
        require(!parsed.error().message.empty(), "a failure has a message");
        return 0;
    }
    require(!parsed->games.empty() && parsed->games.size() <= games::max_game_count,
            "a plausible game count");
    for (const games::GameEntry& entry : parsed->games) {
        require(!entry.name.empty() && !entry.exe.empty(), "every entry has a name and an exe");
        require(!entry.icon || games::is_valid_icon(*entry.icon), "icons keep their rule");
    }
    const games::GameTable table = games::build_table(*parsed, {}, {});
    for (const std::string& exe : parsed->games.front().exe) {
        (void)table.lookup(exe);
    }
    return 0;
}
