/*
 * ScriptedClient replays a ClientScript shared with the test. Each call records its name, and any
 * call whose name starts with fail_call returns a device-lost error. get_buffer lends the front
 * packet until release_buffer.
 */
#include "media/audio/tests/scripted_client.h"

namespace nurvo::audio::testing {

Result<void> ScriptedClient::call(const std::string& name) {
    script_->calls.push_back(name);
    // rfind at position 0 tests for a prefix, so "release_buffer" matches "release_buffer 480".
    if (script_->fail_call && name.rfind(*script_->fail_call, 0) == 0) {
        return fail("device lost (" + name + ")");
    }
    return {};
}

Result<std::uint32_t> ScriptedClient::next_packet_size() {
    if (auto ok = call("next_packet_size"); !ok) {
        return fail(ok.error());
    }
    // An empty script reports 0 frames without consuming anything.
    return script_->packets.empty() ? 0u : script_->packets.front().frames;
}

Result<CaptureBuffer> ScriptedClient::get_buffer() {
    if (auto ok = call("get_buffer"); !ok) {
        return fail(ok.error());
    }
    // Moving the packet into lent_ keeps the bytes that the returned pointer refers to alive until
    // release_buffer.
    lent_ = std::move(script_->packets.front());
    script_->packets.pop_front();
    // null_data hands out a null pointer while keeping the frame count, flags and position.
    return CaptureBuffer{lent_->null_data ? nullptr : lent_->bytes.data(), lent_->frames,
                         lent_->flags, lent_->position};
}

Result<void> ScriptedClient::release_buffer(std::uint32_t frames) {
    if (auto ok = call("release_buffer " + std::to_string(frames)); !ok) {
        return ok;
    }
    lent_.reset();
    return {};
}

Result<void> ScriptedClient::start() {
    return call("start");
}
Result<void> ScriptedClient::stop() {
    return call("stop");
}

}  // namespace nurvo::audio::testing
