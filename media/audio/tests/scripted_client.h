#pragma once
// Test support: a capture client that plays a script, and an opener that hands out scripted
// clients or errors per source.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/audio/capture_client.h"

namespace nurvo::audio::testing {

struct ScriptedPacket {
    std::vector<std::uint8_t> bytes;
    std::uint32_t frames = 0;
    std::uint32_t flags = 0;
    std::uint64_t position = 0;  // 100-ns units
    bool null_data = false;
};

struct ClientScript {
    std::deque<ScriptedPacket> packets;    // all waiting at once
    std::optional<std::string> fail_call;  // "next_packet_size", "get_buffer" or "release_buffer"
    std::vector<std::string> calls;        // what was called, in order
    bool idle_when_nothing_waits = true;   // false: a source that is only late then
};

class ScriptedClient final : public CaptureClient {
  public:
    explicit ScriptedClient(std::shared_ptr<ClientScript> script) : script_(std::move(script)) {}

    Result<std::uint32_t> next_packet_size() override;
    Result<CaptureBuffer> get_buffer() override;
    Result<void> release_buffer(std::uint32_t frames) override;
    bool idle_when_nothing_waits() override { return script_->idle_when_nothing_waits; }
    Result<void> start() override;
    Result<void> stop() override;

  private:
    Result<void> call(const std::string& name);

    std::shared_ptr<ClientScript> script_;
    std::optional<ScriptedPacket> lent_;
};

}  // namespace nurvo::audio::testing
