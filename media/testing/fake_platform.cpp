/*
 * Answers every Platform operation from a PlatformScript and records each call, so tests can
 * script the operating system and then check what was asked of it. All state lives in one State,
 * shared by pointer between FakePlatform and the sources, tracks and hotkey backends it hands out.
 * A started source registers its channel sender under a key, and send_from_video and
 * send_from_audio use that key to inject messages later. The hotkey backend stores its action
 * sender the same way, for press_hotkey. Each method records its call before taking the mutex,
 * because record locks the mutex itself.
 */
#include "media/testing/fake_platform.h"

#include <fmt/format.h>

#include <thread>

#include "core/os/file.h"

namespace nurvo::media::testing {

// Shared by FakePlatform and every object it creates. The mutex guards every field except
// next_runner_id.
struct FakePlatform::State {
    mutable std::mutex mutex;
    PlatformScript script;
    std::vector<PlatformCall> calls;
    std::vector<overlay::OverlayNotice> notices;
    std::vector<video::CaptureTuning> video_source_tunings;
    channel::Sender<hotkeys::HotkeyAction> hotkey_sender;
    // The senders of the started sources by key ("video", "audio 1"), with the starting
    // runner's id so that an old runner never clears a newer one's.
    std::map<std::string, std::pair<std::uint64_t, ServiceSender>> running_senders;
    // Atomic because runners take ids without holding the mutex. Ids start at 1.
    std::atomic<std::uint64_t> next_runner_id{1};

    // Copies the sender under the lock but sends outside it, so a send never holds the mutex.
    // Returns false when no runner is registered under the key or the send is not accepted.
    bool send_from(const std::string& key, CaptureMessage message) {
        ServiceSender sender;
        {
            std::lock_guard lock(mutex);
            const auto running = running_senders.find(key);
            if (running == running_senders.end()) {
                return false;
            }
            sender = running->second.second;
        }
        return sender.try_send(std::move(message)) == channel::SendStatus::sent;
    }

    // Locks the mutex itself, so a caller must not already hold it, because std::mutex is not
    // recursive.
    void record(std::string_view operation, std::string arguments = {}) {
        std::lock_guard lock(mutex);
        calls.push_back(PlatformCall{std::string(operation), std::move(arguments)});
    }
};

namespace {

using State = FakePlatform::State;

std::string path_text(const std::filesystem::path& path) {
    return os::path_to_utf8(path);
}

// Formats a handle in hex, for example 0x1a2b as "owner 0x1a2b", or gives "no owner".
std::string owner_text(std::optional<WindowHandle> owner) {
    return owner ? fmt::format("owner {:#x}", static_cast<std::uint64_t>(*owner)) : "no owner";
}

// A started source sends its scripted messages and keeps its sender until it is stopped, like a
// real one that is still capturing.
class ScriptedRunner {
  public:
    // Each runner draws a fresh id, so a later runner for the same key can be told apart from this
    // one.
    ScriptedRunner(std::shared_ptr<State> state, ScriptedSource script, std::string kind,
                   std::string key)
        : state_(std::move(state)),
          script_(std::move(script)),
          kind_(std::move(kind)),
          key_(std::move(key)),
          id_(state_->next_runner_id.fetch_add(1)) {}
    ScriptedRunner(const ScriptedRunner&) = delete;
    ScriptedRunner& operator=(const ScriptedRunner&) = delete;
    ScriptedRunner(ScriptedRunner&&) = delete;
    ScriptedRunner& operator=(ScriptedRunner&&) = delete;
    // Destroying a runner unregisters its sender just as stop does, so nothing can be sent to a
    // destroyed source.
    ~ScriptedRunner() { forget(); }

    // Records the start and waits the scripted start time. It then either fails or sends the
    // scripted messages in order. Finally it registers the sender under its key, replacing any
    // earlier runner's entry.
    Result<void> start(ServiceSender sender) {
        state_->record(kind_ + "::start");
        if (script_.start_time.count() > 0) {
            std::this_thread::sleep_for(script_.start_time);
        }
        if (script_.start_error) {
            return fail(*script_.start_error);
        }
        for (const CaptureMessage& message : script_.messages) {
            CaptureMessage copy = message;
            // Sending stops at the first message that is not accepted. The rest are dropped, and
            // the start still succeeds.
            if (sender.try_send(std::move(copy)) != channel::SendStatus::sent) {
                break;
            }
        }
        std::lock_guard lock(state_->mutex);
        state_->running_senders[key_] = {id_, std::move(sender)};
        return {};
    }

    void stop() {
        state_->record(kind_ + "::stop");
        forget();
    }

    const ScriptedSource& script() const { return script_; }

  private:
    // Drops this runner's sender, so that nothing more is sent once it stopped.
    void forget() {
        // Declared before the lock, so the removed sender is destroyed after the mutex has been
        // released.
        ServiceSender dropped;
        std::lock_guard lock(state_->mutex);
        const auto running = state_->running_senders.find(key_);
        // Only the runner that registered the entry may remove it, so a newer start under the same
        // key keeps its sender.
        if (running != state_->running_senders.end() && running->second.first == id_) {
            dropped = std::move(running->second.second);
            state_->running_senders.erase(running);
        }
    }

    std::shared_ptr<State> state_;
    ScriptedSource script_;
    std::string kind_;
    std::string key_;
    std::uint64_t id_ = 0;
};

class FakeVideoSource final : public video::VideoSource {
  public:
    FakeVideoSource(std::shared_ptr<State> state, ScriptedSource script)
        : runner_(std::move(state), std::move(script), "VideoSource", "video") {}

    Result<void> start(ServiceSender sender) override { return runner_.start(std::move(sender)); }
    void stop() override { runner_.stop(); }
    // The description and the newest capture time both come from the script. When no
    // newest-capture function is set, the answer is none.
    std::string describe() const override { return runner_.script().status; }
    std::optional<std::int64_t> newest_capture_us() const override {
        const auto& answer = runner_.script().newest_capture_us;
        return answer ? answer() : std::nullopt;
    }

  private:
    ScriptedRunner runner_;
};

class FakeAudioTrack final : public audio::AudioTrack {
  public:
    // Keeps its own state pointer for set_volumes, which records the call and changes nothing
    // else.
    FakeAudioTrack(std::shared_ptr<State> state, ScriptedSource script, std::uint8_t number)
        : state_(state),
          runner_(state, std::move(script), "AudioTrack", fmt::format("audio {}", number)),
          number_(number) {}

    std::uint8_t track_number() const override { return number_; }
    std::string name() const override { return runner_.script().name; }
    Result<void> start(ServiceSender sender) override { return runner_.start(std::move(sender)); }
    void stop() override { runner_.stop(); }
    std::string describe() const override { return runner_.script().status; }
    void set_volumes(std::uint32_t system_percent, std::uint32_t microphone_percent) override {
        state_->record("AudioTrack::set_volumes",
                       fmt::format("{} {} {}", number_, system_percent, microphone_percent));
    }

  private:
    std::shared_ptr<State> state_;
    ScriptedRunner runner_;
    std::uint8_t number_ = 0;
};

class FakeHotkeyBackend final : public hotkeys::HotkeyBackend {
  public:
    explicit FakeHotkeyBackend(std::shared_ptr<State> state) : state_(std::move(state)) {}
    FakeHotkeyBackend(const FakeHotkeyBackend&) = delete;
    FakeHotkeyBackend& operator=(const FakeHotkeyBackend&) = delete;
    FakeHotkeyBackend(FakeHotkeyBackend&&) = delete;
    FakeHotkeyBackend& operator=(FakeHotkeyBackend&&) = delete;
    ~FakeHotkeyBackend() override { stop(); }

    // Records the requests as "action=shortcut" pairs joined by commas. It then answers each
    // request in order, giving an error only to actions with a scripted refusal, and keeps the
    // action sender for press_hotkey.
    std::vector<hotkeys::HotkeyResult> register_hotkeys(
        std::vector<hotkeys::HotkeyRequest> requests,
        channel::Sender<hotkeys::HotkeyAction> actions) override {
        std::string arguments;
        for (const hotkeys::HotkeyRequest& request : requests) {
            if (!arguments.empty()) {
                arguments += ", ";
            }
            arguments += fmt::format("{}={}", hotkeys::action_name(request.action),
                                     request.shortcut.display());
        }
        state_->record("HotkeyBackend::register", std::move(arguments));

        std::vector<hotkeys::HotkeyResult> results;
        std::lock_guard lock(state_->mutex);
        for (const hotkeys::HotkeyRequest& request : requests) {
            hotkeys::HotkeyResult result{request.action, std::nullopt};
            if (auto refusal = state_->script.hotkey_refusals.find(request.action);
                refusal != state_->script.hotkey_refusals.end()) {
                result.error = refusal->second;
            }
            results.push_back(std::move(result));
        }
        // A later registration replaces the sender from any earlier backend.
        state_->hotkey_sender = std::move(actions);
        running_ = true;
        return results;
    }

    // Only a registered backend records a stop, so the destructor's call after an explicit stop
    // adds nothing.
    void stop() override {
        if (!running_) {
            return;
        }
        running_ = false;
        state_->record("HotkeyBackend::stop");
        std::lock_guard lock(state_->mutex);
        // Drops the shared action sender, so presses no longer reach the channel given at
        // registration.
        state_->hotkey_sender.reset();
    }

  private:
    std::shared_ptr<State> state_;
    bool running_ = false;
};

}  // namespace

// name_ is copied from the script before the body moves the script into the shared state.
FakePlatform::FakePlatform(PlatformScript script)
    : state_(std::make_shared<State>()), name_(script.name) {
    state_->script = std::move(script);
}

FakePlatform::~FakePlatform() = default;

// The change runs while the mutex is held, so it must not call back into the fake.
void FakePlatform::change_script(const std::function<void(PlatformScript&)>& change) {
    std::lock_guard lock(state_->mutex);
    change(state_->script);
}

std::vector<PlatformCall> FakePlatform::calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls;
}

// Filters a snapshot taken by calls(), moving out of that copy, so the recorded list itself is
// unchanged.
std::vector<PlatformCall> FakePlatform::calls_of(std::string_view operation) const {
    std::vector<PlatformCall> matching;
    for (PlatformCall& call : calls()) {
        if (call.operation == operation) {
            matching.push_back(std::move(call));
        }
    }
    return matching;
}

std::vector<overlay::OverlayNotice> FakePlatform::notices() const {
    std::lock_guard lock(state_->mutex);
    return state_->notices;
}

std::vector<video::CaptureTuning> FakePlatform::video_source_tunings() const {
    std::lock_guard lock(state_->mutex);
    return state_->video_source_tunings;
}

// The clock is an atomic kept outside State, and now_micros reads it without recording a call.
void FakePlatform::set_now_micros(std::uint64_t micros) noexcept {
    now_micros_.store(micros);
}

void FakePlatform::advance_micros(std::uint64_t micros) noexcept {
    now_micros_.fetch_add(micros);
}

// Uses the same copy-then-send pattern as send_from. Returns true only when the stored sender
// accepted the action.
bool FakePlatform::press_hotkey(hotkeys::HotkeyAction action) {
    channel::Sender<hotkeys::HotkeyAction> sender;
    {
        std::lock_guard lock(state_->mutex);
        sender = state_->hotkey_sender;
    }
    return sender.try_send(std::move(action)) == channel::SendStatus::sent;
}

bool FakePlatform::send_from_video(CaptureMessage message) {
    return state_->send_from("video", std::move(message));
}

// Builds the same "audio N" key that FakeAudioTrack registers under, so track 1 is "audio 1".
bool FakePlatform::send_from_audio(std::uint8_t track, CaptureMessage message) {
    return state_->send_from(fmt::format("audio {}", track), std::move(message));
}

std::string_view FakePlatform::name() const {
    return name_;
}

std::vector<gpu::GpuAdapter> FakePlatform::gpu_adapters() const {
    state_->record("gpu_adapters");
    std::lock_guard lock(state_->mutex);
    return state_->script.gpu_adapters;
}

gpu::VendorProbe FakePlatform::probe_vendor_encoder(const gpu::GpuAdapter& adapter) const {
    state_->record("probe_vendor_encoder", adapter.name);
    std::lock_guard lock(state_->mutex);
    return state_->script.vendor_probe;
}

bool FakePlatform::has_hardware_encoder() const {
    state_->record("has_hardware_encoder");
    std::lock_guard lock(state_->mutex);
    return state_->script.has_hardware_encoder;
}

Result<std::unique_ptr<video::VideoSource>> FakePlatform::create_video_source(
    const gpu::EncoderPlan& plan, const video::CaptureTarget&,
    config::CaptureBackend backend) const {
    // The backend enum is recorded as its integer value.
    state_->record("create_video_source",
                   fmt::format("{} fps, backend {}", plan.fps, static_cast<int>(backend)));
    std::lock_guard lock(state_->mutex);
    // The current capture tuning is stored for every request, including requests that then fail.
    state_->video_source_tunings.push_back(video::capture_tuning());
    if (state_->script.create_video_source_error) {
        return fail(*state_->script.create_video_source_error);
    }
    // Each source gets its own copy of the video script and shares the state.
    return std::unique_ptr<video::VideoSource>(
        std::make_unique<FakeVideoSource>(state_, state_->script.video));
}

std::vector<std::unique_ptr<audio::AudioTrack>> FakePlatform::create_audio_tracks(
    const config::AudioConfig& audio) const {
    state_->record("create_audio_tracks",
                   fmt::format("system {}, microphone {}, separate {}", audio.system_audio,
                               audio.microphone, audio.separate_tracks));
    std::lock_guard lock(state_->mutex);
    std::vector<std::unique_ptr<audio::AudioTrack>> tracks;
    std::uint8_t number = 0;
    for (const ScriptedSource& script : state_->script.audio_tracks) {
        // A track takes its scripted number, or else its position in the list. For example,
        // scripts with numbers none, 5 and none give tracks 0, 5 and 2.
        const std::uint8_t track_number = script.track_number.value_or(number);
        ++number;
        tracks.push_back(std::make_unique<FakeAudioTrack>(state_, script, track_number));
    }
    return tracks;
}

std::vector<records::AudioDevice> FakePlatform::audio_devices() const {
    state_->record("audio_devices");
    std::lock_guard lock(state_->mutex);
    return state_->script.audio_devices;
}

Result<audio::AudioTestReport> FakePlatform::audio_test(
    const config::AudioConfig&, float seconds,
    const std::optional<std::filesystem::path>& wav_path) const {
    // Records the seconds and either the WAV path or "no file", then returns the scripted report
    // without waiting.
    state_->record("audio_test",
                   fmt::format("{} s, {}", seconds, wav_path ? path_text(*wav_path) : "no file"));
    std::lock_guard lock(state_->mutex);
    return state_->script.audio_test;
}

std::unique_ptr<hotkeys::HotkeyBackend> FakePlatform::hotkey_backend() const {
    state_->record("hotkey_backend");
    // The factory is copied under the lock and called outside it, so it may call back into the
    // fake.
    std::function<std::unique_ptr<hotkeys::HotkeyBackend>()> make;
    {
        std::lock_guard lock(state_->mutex);
        make = state_->script.make_hotkey_backend;
    }
    if (make) {
        return make();
    }
    // Without a scripted factory, each call gets a new backend that shares the state.
    return std::make_unique<FakeHotkeyBackend>(state_);
}

// Not recorded, unlike the other queries.
std::uint64_t FakePlatform::now_micros() const {
    return now_micros_.load();
}

LocalTime FakePlatform::local_time() const {
    state_->record("local_time");
    std::lock_guard lock(state_->mutex);
    return state_->script.local_time;
}

std::optional<std::string> FakePlatform::foreground_exe() const {
    state_->record("foreground_exe");
    std::lock_guard lock(state_->mutex);
    return state_->script.foreground_exe;
}

desktop::WindowSnapshot FakePlatform::top_windows() const {
    state_->record("top_windows");
    std::lock_guard lock(state_->mutex);
    return state_->script.top_windows;
}

std::vector<records::MonitorInfo> FakePlatform::monitors() const {
    state_->record("monitors");
    std::lock_guard lock(state_->mutex);
    return state_->script.monitors;
}

Result<void> FakePlatform::set_autostart(const std::optional<std::string>& command_line) const {
    // Removal is recorded as "(remove)". A scripted error leaves the stored command untouched.
    // Otherwise the new command, or none, becomes what autostart_command reports.
    state_->record("set_autostart", command_line.value_or("(remove)"));
    std::lock_guard lock(state_->mutex);
    if (state_->script.set_autostart_error) {
        return fail(*state_->script.set_autostart_error);
    }
    state_->script.autostart_command = command_line;
    return {};
}

std::optional<std::string> FakePlatform::autostart_command() const {
    state_->record("autostart_command");
    std::lock_guard lock(state_->mutex);
    return state_->script.autostart_command;
}

Result<std::vector<std::uint8_t>> FakePlatform::http_get(std::string_view url,
                                                         std::size_t max_body_bytes) const {
    state_->record("http_get", fmt::format("{} (at most {} bytes)", url, max_body_bytes));
    // A scripted download function is copied and run after unlocking, so it may block or call back
    // into the fake. Otherwise the URL is looked up in the canned responses, and an unknown URL
    // fails with "cannot connect to" followed by the URL.
    std::unique_lock lock(state_->mutex);
    if (state_->script.http_get) {
        const auto download = state_->script.http_get;
        lock.unlock();
        return download(url, max_body_bytes);
    }
    const auto response = state_->script.http_responses.find(std::string(url));
    if (response == state_->script.http_responses.end()) {
        return fail(fmt::format("cannot connect to {}", url));
    }
    return response->second;
}

std::filesystem::path FakePlatform::data_dir() const {
    state_->record("data_dir");
    std::lock_guard lock(state_->mutex);
    return state_->script.data_dir;
}

std::filesystem::path FakePlatform::default_clips_dir() const {
    state_->record("default_clips_dir");
    std::lock_guard lock(state_->mutex);
    return state_->script.default_clips_dir;
}

desktop::FolderCheck FakePlatform::check_folder(const std::filesystem::path& folder) const {
    state_->record("check_folder", path_text(folder));
    std::lock_guard lock(state_->mutex);
    // A folder without a scripted verdict counts as usable.
    const auto verdict = state_->script.folder_checks.find(folder);
    return verdict == state_->script.folder_checks.end() ? desktop::FolderCheck::usable()
                                                         : verdict->second;
}

// Shared by the shell-style operations. It records the call, and a single scripted desktop_error
// makes all of them fail.
Result<void> FakePlatform::desktop_result(std::string_view operation, std::string arguments) const {
    state_->record(operation, std::move(arguments));
    std::lock_guard lock(state_->mutex);
    if (state_->script.desktop_error) {
        return fail(*state_->script.desktop_error);
    }
    return {};
}

Result<void> FakePlatform::move_to_recycle_bin(const std::filesystem::path& file) const {
    // The recycle hook runs only after success. It is copied out and called without the lock, so
    // it may call back into the fake.
    auto result = desktop_result("move_to_recycle_bin", path_text(file));
    if (result) {
        std::function<void(const std::filesystem::path&)> recycle;
        {
            std::lock_guard lock(state_->mutex);
            recycle = state_->script.recycle;
        }
        if (recycle) {
            recycle(file);
        }
    }
    return result;
}

Result<void> FakePlatform::open_file(const std::filesystem::path& file) const {
    return desktop_result("open_file", path_text(file));
}

Result<void> FakePlatform::reveal_in_folder(const std::filesystem::path& file) const {
    return desktop_result("reveal_in_folder", path_text(file));
}

Result<void> FakePlatform::copy_file_to_clipboard(
    const std::vector<std::filesystem::path>& files) const {
    std::string arguments;
    for (const std::filesystem::path& file : files) {
        // Paths are joined by newlines. An empty list records empty arguments and still goes
        // through the scripted desktop error.
        arguments += arguments.empty() ? "" : "\n";
        arguments += path_text(file);
    }
    return desktop_result("copy_file_to_clipboard", std::move(arguments));
}

// Records the title, stores the whole notice for notices(), and returns at once.
void FakePlatform::show_notice(const overlay::OverlayNotice& notice) const {
    state_->record("show_notice", notice.title);
    std::lock_guard lock(state_->mutex);
    state_->notices.push_back(notice);
}

Result<void> FakePlatform::drag_file(std::optional<WindowHandle> owner,
                                     const std::filesystem::path& file) const {
    // The owner and the path are recorded together, for example "no owner, " followed by the path.
    return desktop_result("drag_file", fmt::format("{}, {}", owner_text(owner), path_text(file)));
}

Result<std::vector<std::filesystem::path>> FakePlatform::pick_paths(
    std::optional<WindowHandle> owner, PickKind kind, std::string_view title) const {
    // pick_paths and pick_save_path record their arguments and return scripted answers. The
    // scripted desktop error does not apply to them.
    state_->record("pick_paths",
                   fmt::format("{}, {}, {}", owner_text(owner),
                               kind == PickKind::folders ? "folders" : "files", title));
    std::lock_guard lock(state_->mutex);
    return state_->script.picked_paths;
}

Result<std::optional<std::filesystem::path>> FakePlatform::pick_save_path(
    std::optional<WindowHandle> owner, std::string_view title, std::string_view suggested_file_name,
    const std::filesystem::path& folder) const {
    state_->record("pick_save_path", fmt::format("{}, {}, {}, {}", owner_text(owner), title,
                                                 suggested_file_name, os::path_to_utf8(folder)));
    std::lock_guard lock(state_->mutex);
    return state_->script.picked_save_path;
}

}  // namespace nurvo::media::testing
