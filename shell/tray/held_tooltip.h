#pragma once
// A failure the tray shows in its tooltip, kept over the status refresh: it stays until the
// recorder's state changes, ten seconds pass or a later notice (a save that worked) takes its
// place, so a failed "Save clip" is seen rather than overwritten by the next refresh two seconds
// later, and never outlives the success that follows it.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace nurvo::tray {

inline constexpr std::chrono::seconds failure_hold{10};

class HeldTooltip {
  public:
    // Holds `text` from `now_us`, while the recorder's state word is `state`.
    void hold(std::string text, std::string_view state, std::uint64_t now_us);
    // A later notice is shown: the failure is over.
    void release();
    // The tooltip text the refresh shows: the held failure while it holds, else `refreshed`.
    // A changed state or the end of the hold drops the failure for good.
    std::string shown(std::string refreshed, std::string_view state, std::uint64_t now_us);

  private:
    struct Held {
        std::string text;
        std::string state;
        std::uint64_t until_us = 0;
    };
    std::mutex mutex_;
    std::optional<Held> held_;
};

}  // namespace nurvo::tray
