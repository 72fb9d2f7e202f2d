#pragma once
// A hotkey backend for a platform without global hotkeys yet: every request fails with the
// platform's not-available text, and no thread is started.

#include <string>
#include <vector>

#include "media/hotkeys/hotkey_backend.h"
#include "media/not_available.h"

namespace nurvo::hotkeys {

class UnavailableHotkeyBackend final : public HotkeyBackend {
  public:
    std::vector<HotkeyResult> register_hotkeys(std::vector<HotkeyRequest> requests,
                                               channel::Sender<HotkeyAction>) override {
        std::vector<HotkeyResult> results;
        results.reserve(requests.size());
        for (const HotkeyRequest& request : requests) {
            results.push_back(HotkeyResult{request.action, std::string(media::not_available_yet)});
        }
        return results;
    }
    void stop() override {}
};

}  // namespace nurvo::hotkeys
