/*
 * H264Script holds what each scripted call answers and records what happened, and every COM class
 * below keeps a reference to it, so the script must outlive each object made from it. An
 * activation object makes a ScriptedH264Transform, which holds a ScriptedAttributes and answers
 * ICodecAPI and IMFMediaEventGenerator from one object. ForwardedAttributes passes attribute calls
 * to a real store and records only the setters it or a derived class overrides. Counted gives each
 * class a count starting at one and deletes the object when it reaches zero. Every recorded call
 * is appended before its scripted failure is returned, so a failing call is the last entry in
 * `calls`.
 */
#pragma once
// A scripted hardware H.264 encoder for the Media Foundation binding's tests: the activation
// objects Media Foundation would list, the transform (with its codec interface and its event
// generator on the same object, as hardware transforms have them) and the DXGI device manager.
// Every call the set-up or the encode loop makes is recorded in order and answers what the
// script says. Media Foundation's own attribute stores, media types, samples and buffers are
// real (Wine's mfplat).

#include <windows.h>

#include <codecapi.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mftransform.h>
#include <strmif.h>
#include <wrl/client.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nurvo::video::testing {

using Microsoft::WRL::ComPtr;

// One answer of ProcessOutput.
struct OutputAnswer {
    // ProcessOutput's return value; a failed one is returned before any sample is written.
    HRESULT result = S_OK;
    std::vector<std::uint8_t> bytes;  // written into the sample (an empty answer leaves none)
    LONGLONG sample_time = 0;
    // Written as MFSampleExtension_DecodeTimestamp only when present, so an empty value leaves
    // that attribute unset.
    std::optional<UINT64> decode_time;
    // When true, output_events is handed over in pEvents with one added reference, which the
    // caller must release.
    bool with_events = false;
};

// The scripted objects read and write this through a reference; none of them copies it.
struct H264Script {
    // Calls that fail, by their name in `calls`, with the result they give.
    std::map<std::string, HRESULT> failing;
    // The codec value SetValue refuses (E_INVALIDARG), by its name in `calls`.
    std::string refused_value;

    // The encode loop's side.
    std::deque<MediaEventType> events;
    // Reported by GetOutputStreamInfo. PROVIDES_SAMPLES or CAN_PROVIDE_SAMPLES makes ProcessOutput
    // create its own sample and refuse a supplied one.
    DWORD stream_flags = 0;
    // Reported to the binding as cbSize by GetOutputStreamInfo.
    DWORD stream_size = 0;
    std::deque<OutputAnswer> outputs;     // then MF_E_TRANSFORM_NEED_MORE_INPUT
    ComPtr<IMFMediaType> available_type;  // GetOutputAvailableType(0, 0)
    ComPtr<IMFMediaType> current_type;    // GetOutputCurrentType(0)
    // Must exist before an answer with `with_events` is consumed, since ProcessOutput adds a
    // reference to it.
    ComPtr<IMFCollection> output_events;

    // What happened.
    std::vector<std::string> calls;
    // Set by SetOutputType before the call is recorded, so it holds the type even when that call
    // is scripted to fail.
    ComPtr<IMFMediaType> output_type;
    ComPtr<IMFMediaType> input_type;
    ComPtr<IMFAttributes> transform_attributes;
    std::vector<ComPtr<IMFSample>> inputs;  // held as an encoder holds what it was fed
    // The max length of each supplied sample's first buffer, pushed only when the caller supplied
    // the sample.
    std::vector<DWORD> supplied_buffer_sizes;
    // The SET_D3D_MANAGER parameter exactly as it was passed.
    ULONG_PTR d3d_manager = 0;
    // Stored without adding a reference.
    IUnknown* reset_device = nullptr;
    UINT reset_token = 0;
    // Set by the transform's destructor, so it becomes true at the last Release of an activated
    // transform.
    bool transform_destroyed = false;

    // Records `call` and answers its scripted result.
    HRESULT record(std::string call) {
        // The lookup comes before the move, since `call` is moved into `calls`. A name absent from
        // `failing` answers S_OK. For example, with failing["ResetDevice"] = E_FAIL,
        // record("ResetDevice") appends the name and returns E_FAIL.
        const auto failure = failing.find(call);
        calls.push_back(std::move(call));
        return failure != failing.end() ? failure->second : S_OK;
    }
};

// COM objects are freed by their last Release, never through a base pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// IMFAttributes forwarded to a real store; SetUINT32 is recorded by the key's name.
template <class Interface>
class ForwardedAttributes : public Interface {
  public:
    // Forwards to `store`, or to a new attribute store without one.
    ForwardedAttributes(H264Script& script, const char* owner,
                        ComPtr<IMFAttributes> store = nullptr)
        : script_(script), owner_(owner), store_(std::move(store)) {
        // A store passed in is shared, not copied, so ScriptedMediaType's writes through real_ and
        // the base's reads reach the same object. Without one, a new store sized for 4 items is
        // created.
        if (!store_) {
            ::MFCreateAttributes(&store_, 4);
        }
    }
    // A raw pointer with no reference added; it stays valid while this object or another holder
    // keeps the store.
    IMFAttributes* store() const { return store_.Get(); }

    // Every getter and most setters go straight to the store without recording; only SetUINT32 is
    // recorded here.
    HRESULT STDMETHODCALLTYPE GetItem(REFGUID key, PROPVARIANT* value) override {
        return store_->GetItem(key, value);
    }
    HRESULT STDMETHODCALLTYPE GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) override {
        return store_->GetItemType(key, type);
    }
    HRESULT STDMETHODCALLTYPE CompareItem(REFGUID key, REFPROPVARIANT value,
                                          BOOL* result) override {
        return store_->CompareItem(key, value, result);
    }
    HRESULT STDMETHODCALLTYPE Compare(IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE type,
                                      BOOL* result) override {
        return store_->Compare(theirs, type, result);
    }
    HRESULT STDMETHODCALLTYPE GetUINT32(REFGUID key, UINT32* value) override {
        return store_->GetUINT32(key, value);
    }
    HRESULT STDMETHODCALLTYPE GetUINT64(REFGUID key, UINT64* value) override {
        return store_->GetUINT64(key, value);
    }
    HRESULT STDMETHODCALLTYPE GetDouble(REFGUID key, double* value) override {
        return store_->GetDouble(key, value);
    }
    HRESULT STDMETHODCALLTYPE GetGUID(REFGUID key, GUID* value) override {
        return store_->GetGUID(key, value);
    }
    HRESULT STDMETHODCALLTYPE GetStringLength(REFGUID key, UINT32* length) override {
        return store_->GetStringLength(key, length);
    }
    HRESULT STDMETHODCALLTYPE GetString(REFGUID key, LPWSTR value, UINT32 size,
                                        UINT32* length) override {
        return store_->GetString(key, value, size, length);
    }
    HRESULT STDMETHODCALLTYPE GetAllocatedString(REFGUID key, LPWSTR* value,
                                                 UINT32* length) override {
        return store_->GetAllocatedString(key, value, length);
    }
    HRESULT STDMETHODCALLTYPE GetBlobSize(REFGUID key, UINT32* size) override {
        return store_->GetBlobSize(key, size);
    }
    HRESULT STDMETHODCALLTYPE GetBlob(REFGUID key, UINT8* buffer, UINT32 size,
                                      UINT32* written) override {
        return store_->GetBlob(key, buffer, size, written);
    }
    HRESULT STDMETHODCALLTYPE GetAllocatedBlob(REFGUID key, UINT8** buffer, UINT32* size) override {
        return store_->GetAllocatedBlob(key, buffer, size);
    }
    HRESULT STDMETHODCALLTYPE GetUnknown(REFGUID key, REFIID iid, LPVOID* object) override {
        return store_->GetUnknown(key, iid, object);
    }
    HRESULT STDMETHODCALLTYPE SetItem(REFGUID key, REFPROPVARIANT value) override {
        return store_->SetItem(key, value);
    }
    HRESULT STDMETHODCALLTYPE DeleteItem(REFGUID key) override { return store_->DeleteItem(key); }
    HRESULT STDMETHODCALLTYPE DeleteAllItems() override { return store_->DeleteAllItems(); }
    HRESULT STDMETHODCALLTYPE SetUINT32(REFGUID key, UINT32 value) override {
        // Only the two transform keys get names, and any other key is recorded as "other". For
        // example, setting MF_TRANSFORM_ASYNC_UNLOCK to 1 on the transform records "transform
        // SetUINT32 ASYNC_UNLOCK=1".
        const std::string name = IsEqualGUID(key, MF_TRANSFORM_ASYNC_UNLOCK) ? "ASYNC_UNLOCK"
                                 : IsEqualGUID(key, MF_LOW_LATENCY)          ? "LOW_LATENCY"
                                                                             : "other";
        const HRESULT scripted = script_.record(std::string(owner_) + " SetUINT32 " + name + "=" +
                                                std::to_string(value));
        // A scripted failure skips the store, so the value is not written.
        return FAILED(scripted) ? scripted : store_->SetUINT32(key, value);
    }
    HRESULT STDMETHODCALLTYPE SetUINT64(REFGUID key, UINT64 value) override {
        return store_->SetUINT64(key, value);
    }
    HRESULT STDMETHODCALLTYPE SetDouble(REFGUID key, double value) override {
        return store_->SetDouble(key, value);
    }
    HRESULT STDMETHODCALLTYPE SetGUID(REFGUID key, REFGUID value) override {
        return store_->SetGUID(key, value);
    }
    HRESULT STDMETHODCALLTYPE SetString(REFGUID key, LPCWSTR value) override {
        return store_->SetString(key, value);
    }
    HRESULT STDMETHODCALLTYPE SetBlob(REFGUID key, const UINT8* buffer, UINT32 size) override {
        return store_->SetBlob(key, buffer, size);
    }
    HRESULT STDMETHODCALLTYPE SetUnknown(REFGUID key, IUnknown* object) override {
        return store_->SetUnknown(key, object);
    }
    HRESULT STDMETHODCALLTYPE LockStore() override { return store_->LockStore(); }
    HRESULT STDMETHODCALLTYPE UnlockStore() override { return store_->UnlockStore(); }
    HRESULT STDMETHODCALLTYPE GetCount(UINT32* count) override { return store_->GetCount(count); }
    HRESULT STDMETHODCALLTYPE GetItemByIndex(UINT32 index, GUID* key, PROPVARIANT* value) override {
        return store_->GetItemByIndex(index, key, value);
    }
    HRESULT STDMETHODCALLTYPE CopyAllItems(IMFAttributes* destination) override {
        return store_->CopyAllItems(destination);
    }

  protected:
    // Protected so that derived classes record through the same script.
    H264Script& script_;

  private:
    // The prefix of each recorded SetUINT32 call. It is not copied, so it must point at a string
    // that outlives the object, such as a literal.
    const char* owner_;
    ComPtr<IMFAttributes> store_;
};

// Counted references; the object deletes itself at the last Release.
template <class Self>
class Counted {
  public:
    ULONG add() { return ++references_; }
    // The decremented value is read once, so only the release that reaches zero deletes. `self` is
    // the owning object, because Counted is its member, and nothing touches it after the delete.
    ULONG release(Self* self) {
        const ULONG left = --references_;
        if (left == 0) {
            delete self;
        }
        return left;
    }

  private:
    // Starts at one: the creator owns the first reference and passes it on by adopting it or
    // dropping it with Release. The count is atomic so that calls from several threads stay exact.
    std::atomic<ULONG> references_{1};
};

// The transform's own attributes (MF_TRANSFORM_ASYNC_UNLOCK, MF_LOW_LATENCY).
class ScriptedAttributes final : public ForwardedAttributes<IMFAttributes> {
  public:
    // The owner "transform" gives recorded names such as "transform SetUINT32 LOW_LATENCY=0".
    explicit ScriptedAttributes(H264Script& script) : ForwardedAttributes(script, "transform") {}
    // Only IUnknown and IMFAttributes are answered; any other identifier sets the out pointer to
    // null.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (IsEqualGUID(iid, __uuidof(IUnknown)) || IsEqualGUID(iid, __uuidof(IMFAttributes))) {
            *object = static_cast<IMFAttributes*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return counted_.add(); }
    ULONG STDMETHODCALLTYPE Release() override { return counted_.release(this); }

  private:
    // The destructor is private, so deletion happens only through Release, by way of the friend
    // Counted.
    ~ScriptedAttributes() = default;
    friend class Counted<ScriptedAttributes>;
    Counted<ScriptedAttributes> counted_;
};

// The transform with its codec interface and its event generator.
class ScriptedH264Transform final : public IMFTransform,
                                    public ICodecAPI,
                                    public IMFMediaEventGenerator {
  public:
    // attributes_ adopts the new object's initial reference. The script receives the real store
    // behind it, so tests can read values without recording calls. Each activation replaces
    // transform_attributes with its own store.
    explicit ScriptedH264Transform(H264Script& script) : script_(script) {
        ScriptedAttributes* attributes = new ScriptedAttributes(script);
        *attributes_.GetAddressOf() = attributes;
        script_.transform_attributes = attributes->store();
    }
    ScriptedH264Transform(const ScriptedH264Transform&) = delete;
    ScriptedH264Transform& operator=(const ScriptedH264Transform&) = delete;

    // IUnknown and IMFTransform are answered without recording. The codec and event queries are
    // recorded, which is how set_up_calls shows both ICodecAPI queries and the event generator
    // query.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (IsEqualGUID(iid, __uuidof(IUnknown)) || IsEqualGUID(iid, __uuidof(IMFTransform))) {
            *object = static_cast<IMFTransform*>(this);
        } else if (IsEqualGUID(iid, IID_ICodecAPI)) {
            // A scripted failure sets the out pointer to null and adds no reference.
            if (const HRESULT scripted = script_.record("QueryInterface ICodecAPI");
                FAILED(scripted)) {
                *object = nullptr;
                return scripted;
            }
            *object = static_cast<ICodecAPI*>(this);
        } else if (IsEqualGUID(iid, __uuidof(IMFMediaEventGenerator))) {
            if (const HRESULT scripted = script_.record("QueryInterface IMFMediaEventGenerator");
                FAILED(scripted)) {
                *object = nullptr;
                return scripted;
            }
            *object = static_cast<IMFMediaEventGenerator*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        // One reference for each successful answer, matched by the caller's later Release.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return counted_.add(); }
    ULONG STDMETHODCALLTYPE Release() override { return counted_.release(this); }

    // IMFTransform: what the set-up and the encode loop call.
    HRESULT STDMETHODCALLTYPE GetAttributes(IMFAttributes** attributes) override {
        // A scripted failure hands back null. Success hands back the same attributes object with
        // an added reference, so every caller sees one store.
        const HRESULT scripted = script_.record("GetAttributes");
        if (FAILED(scripted)) {
            *attributes = nullptr;
            return scripted;
        }
        *attributes = attributes_.Get();
        (*attributes)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetOutputType(DWORD stream, IMFMediaType* type, DWORD) override {
        // Kept before the call is recorded, so the test can inspect the type even when
        // SetOutputType is scripted to fail.
        script_.output_type = type;
        return script_.record("SetOutputType " + std::to_string(stream));
    }
    HRESULT STDMETHODCALLTYPE SetInputType(DWORD stream, IMFMediaType* type, DWORD) override {
        script_.input_type = type;
        return script_.record("SetInputType " + std::to_string(stream));
    }
    HRESULT STDMETHODCALLTYPE ProcessMessage(MFT_MESSAGE_TYPE message,
                                             ULONG_PTR parameter) override {
        // Only the messages the binding sends get names; any other is recorded as "ProcessMessage
        // other".
        const char* name = message == MFT_MESSAGE_SET_D3D_MANAGER          ? "SET_D3D_MANAGER"
                           : message == MFT_MESSAGE_COMMAND_FLUSH          ? "FLUSH"
                           : message == MFT_MESSAGE_NOTIFY_BEGIN_STREAMING ? "BEGIN_STREAMING"
                           : message == MFT_MESSAGE_NOTIFY_START_OF_STREAM ? "START_OF_STREAM"
                           : message == MFT_MESSAGE_NOTIFY_END_OF_STREAM   ? "END_OF_STREAM"
                           : message == MFT_MESSAGE_NOTIFY_END_STREAMING   ? "END_STREAMING"
                                                                           : "other";
        // Only SET_D3D_MANAGER takes a parameter. Any other message with a non-zero parameter
        // answers E_INVALIDARG without being recorded.
        if (message == MFT_MESSAGE_SET_D3D_MANAGER) {
            script_.d3d_manager = parameter;
        } else if (parameter != 0) {
            return E_INVALIDARG;
        }
        return script_.record(std::string("ProcessMessage ") + name);
    }
    HRESULT STDMETHODCALLTYPE ProcessInput(DWORD stream, IMFSample* sample, DWORD flags) override {
        // The sample is held before the call is recorded, so a failing ProcessInput still keeps it
        // until the test clears `inputs`.
        script_.inputs.emplace_back(sample);
        return script_.record("ProcessInput " + std::to_string(stream) + " " +
                              std::to_string(flags));
    }
    HRESULT STDMETHODCALLTYPE GetOutputStreamInfo(DWORD stream,
                                                  MFT_OUTPUT_STREAM_INFO* info) override {
        *info = MFT_OUTPUT_STREAM_INFO{};
        // All fields are zeroed first, so only the flags and size carry script values; both are
        // written even when the call is scripted to fail.
        info->dwFlags = script_.stream_flags;
        info->cbSize = script_.stream_size;
        return script_.record("GetOutputStreamInfo " + std::to_string(stream));
    }
    HRESULT STDMETHODCALLTYPE ProcessOutput(DWORD flags, DWORD count,
                                            MFT_OUTPUT_DATA_BUFFER* buffers,
                                            DWORD* status) override;
    HRESULT STDMETHODCALLTYPE GetOutputAvailableType(DWORD stream, DWORD index,
                                                     IMFMediaType** type) override {
        // The returned type carries a reference. A null available_type answers S_OK with a null
        // type.
        const HRESULT scripted = script_.record("GetOutputAvailableType " + std::to_string(stream) +
                                                " " + std::to_string(index));
        if (FAILED(scripted)) {
            return scripted;
        }
        *type = script_.available_type.Get();
        if (*type != nullptr) {
            (*type)->AddRef();
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetOutputCurrentType(DWORD stream, IMFMediaType** type) override {
        const HRESULT scripted = script_.record("GetOutputCurrentType " + std::to_string(stream));
        if (FAILED(scripted)) {
            return scripted;
        }
        *type = script_.current_type.Get();
        // Without a current_type, the answer is MF_E_TRANSFORM_TYPE_NOT_SET and no reference is
        // taken.
        if (*type == nullptr) {
            return MF_E_TRANSFORM_TYPE_NOT_SET;
        }
        (*type)->AddRef();
        return S_OK;
    }

    // ICodecAPI: the values the set-up sets.
    HRESULT WINAPI SetValue(const GUID* api, VARIANT* value) override {
        // Records calls such as "SetValue GOPSize=120"; a value of any VARIANT type other than
        // VT_UI4 is written as "?".
        const std::string call = "SetValue " + codec_value_name(*api) + "=" +
                                 (value->vt == VT_UI4 ? std::to_string(value->ulVal) : "?");
        const HRESULT scripted = script_.record(call);
        if (FAILED(scripted)) {
            return scripted;
        }
        // The refusal comes after recording, so a refused value still appears in `calls`. Its
        // result is E_INVALIDARG, not a scripted one.
        return codec_value_name(*api) == script_.refused_value ? E_INVALIDARG : S_OK;
    }

    // IMFMediaEventGenerator: the scripted events, then MF_E_NO_EVENTS_AVAILABLE.
    HRESULT STDMETHODCALLTYPE GetEvent(DWORD flags, IMFMediaEvent** event) override {
        // The flags are part of the recorded name, so tests can check the binding's waits as
        // "GetEvent 0".
        const HRESULT scripted = script_.record("GetEvent " + std::to_string(flags));
        if (FAILED(scripted)) {
            return scripted;
        }
        if (script_.events.empty()) {
            return MF_E_NO_EVENTS_AVAILABLE;
        }
        // Events are taken from the front, one per call, and each becomes a new real event with a
        // null value and S_OK status.
        const MediaEventType type = script_.events.front();
        script_.events.pop_front();
        return ::MFCreateMediaEvent(type, GUID_NULL, S_OK, nullptr, event);
    }
    // Asynchronous event waits answer E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE BeginGetEvent(IMFAsyncCallback*, IUnknown*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE EndGetEvent(IMFAsyncResult*, IMFMediaEvent**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE QueueEvent(MediaEventType, REFGUID, HRESULT,
                                         const PROPVARIANT*) override {
        return E_NOTIMPL;
    }

    // Not used by the binding.
    HRESULT STDMETHODCALLTYPE GetStreamLimits(DWORD*, DWORD*, DWORD*, DWORD*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetStreamCount(DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStreamIDs(DWORD, DWORD*, DWORD, DWORD*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetInputStreamInfo(DWORD, MFT_INPUT_STREAM_INFO*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetInputStreamAttributes(DWORD, IMFAttributes**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetOutputStreamAttributes(DWORD, IMFAttributes**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteInputStream(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddInputStreams(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInputAvailableType(DWORD, DWORD, IMFMediaType**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetInputCurrentType(DWORD, IMFMediaType**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetInputStatus(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetOutputStatus(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetOutputBounds(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ProcessEvent(DWORD, IMFMediaEvent*) override { return E_NOTIMPL; }
    // Every codec value is reported as supported and modifiable.
    HRESULT WINAPI IsSupported(const GUID*) override { return S_OK; }
    HRESULT WINAPI IsModifiable(const GUID*) override { return S_OK; }
    HRESULT WINAPI GetParameterRange(const GUID*, VARIANT*, VARIANT*, VARIANT*) override {
        return E_NOTIMPL;
    }
    HRESULT WINAPI GetParameterValues(const GUID*, VARIANT**, ULONG*) override { return E_NOTIMPL; }
    HRESULT WINAPI GetDefaultValue(const GUID*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT WINAPI GetValue(const GUID*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT WINAPI RegisterForEvent(const GUID*, LONG_PTR) override { return E_NOTIMPL; }
    HRESULT WINAPI UnregisterForEvent(const GUID*) override { return E_NOTIMPL; }
    HRESULT WINAPI SetAllDefaults() override { return E_NOTIMPL; }
    HRESULT WINAPI SetValueWithNotify(const GUID*, VARIANT*, GUID**, ULONG*) override {
        return E_NOTIMPL;
    }
    HRESULT WINAPI SetAllDefaultsWithNotify(GUID**, ULONG*) override { return E_NOTIMPL; }
    HRESULT WINAPI GetAllSettings(IStream*) override { return E_NOTIMPL; }
    HRESULT WINAPI SetAllSettings(IStream*) override { return E_NOTIMPL; }
    HRESULT WINAPI SetAllSettingsWithNotify(IStream*, GUID**, ULONG*) override { return E_NOTIMPL; }

    // Maps the six codec value identifiers the set-up uses to short names; any other identifier
    // becomes "other".
    static std::string codec_value_name(const GUID& api) {
        const std::pair<const GUID*, const char*> names[] = {
            {&CODECAPI_AVEncCommonRateControlMode, "RateControlMode"},
            {&CODECAPI_AVEncCommonMeanBitRate, "MeanBitRate"},
            {&CODECAPI_AVEncCommonMaxBitRate, "MaxBitRate"},
            {&CODECAPI_AVEncMPVGOPSize, "GOPSize"},
            {&CODECAPI_AVEncMPVDefaultBPictureCount, "DefaultBPictureCount"},
            {&CODECAPI_AVEncCommonQualityVsSpeed, "QualityVsSpeed"},
        };
        for (const auto& [guid, name] : names) {
            if (IsEqualGUID(*guid, api)) {
                return name;
            }
        }
        return "other";
    }

  private:
    // Runs at the last Release and writes to the script, which therefore has to outlive the
    // transform.
    ~ScriptedH264Transform() { script_.transform_destroyed = true; }
    friend class Counted<ScriptedH264Transform>;

    H264Script& script_;
    // Released with the transform, which drops its reference to the attributes object.
    ComPtr<IMFAttributes> attributes_;
    Counted<ScriptedH264Transform> counted_;
};

inline HRESULT STDMETHODCALLTYPE ScriptedH264Transform::ProcessOutput(
    DWORD flags, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers, DWORD* status) {
    *status = 0;
    const HRESULT scripted =
        script_.record("ProcessOutput " + std::to_string(flags) + " " + std::to_string(count));
    // Only one buffer, on stream 0, is accepted, and a scripted failure wins over E_INVALIDARG.
    // The binding's call is recorded as "ProcessOutput 0 1".
    if (FAILED(scripted) || count != 1 || buffers[0].dwStreamID != 0) {
        return FAILED(scripted) ? scripted : E_INVALIDARG;
    }
    // Once the script's answers run out, the encoder asks for more input.
    if (script_.outputs.empty()) {
        return MF_E_TRANSFORM_NEED_MORE_INPUT;
    }
    // Copied before the pop, so the answer outlives its queue entry.
    const OutputAnswer answer = script_.outputs.front();
    script_.outputs.pop_front();
    if (answer.with_events) {
        buffers[0].pEvents = script_.output_events.Get();
        buffers[0].pEvents->AddRef();
    }
    // An answer with no bytes returns its result with no sample touched, after any events have
    // been handed over. This covers both a failure such as MF_E_TRANSFORM_STREAM_CHANGE and an
    // empty S_OK.
    if (FAILED(answer.result) || answer.bytes.empty()) {
        return answer.result;
    }
    // Either flag means the encoder makes the sample.
    const bool provides = (script_.stream_flags & (MFT_OUTPUT_STREAM_PROVIDES_SAMPLES |
                                                   MFT_OUTPUT_STREAM_CAN_PROVIDE_SAMPLES)) != 0;
    ComPtr<IMFMediaBuffer> buffer;
    if (provides) {
        if (buffers[0].pSample != nullptr) {
            return E_INVALIDARG;  // the caller supplies none when the encoder provides them
        }
        // The new sample's single reference goes to the caller through pSample, and its buffer is
        // sized to the answer's bytes.
        IMFSample* own = nullptr;
        ::MFCreateSample(&own);
        ::MFCreateMemoryBuffer(static_cast<DWORD>(answer.bytes.size()), &buffer);
        own->AddBuffer(buffer.Get());
        buffers[0].pSample = own;  // the caller's reference
    } else {
        // A sample the caller must supply but leaves null is refused.
        if (buffers[0].pSample == nullptr) {
            return E_INVALIDARG;
        }
        // The supplied sample's first buffer is filled, so the caller must give a sample holding
        // at least one buffer.
        buffers[0].pSample->GetBufferByIndex(0, &buffer);
    }
    BYTE* bytes = nullptr;
    DWORD max_length = 0;
    buffer->Lock(&bytes, &max_length, nullptr);
    // max_length is what the caller allotted, so it is recorded only for supplied samples; the
    // binding's 1 MiB buffer records 1'048'576.
    if (!provides) {
        script_.supplied_buffer_sizes.push_back(max_length);
    }
    std::copy(answer.bytes.begin(), answer.bytes.end(), bytes);
    buffer->Unlock();
    // The current length becomes the byte count, so a reader sees exactly the answer's bytes.
    buffer->SetCurrentLength(static_cast<DWORD>(answer.bytes.size()));
    // pSample now points at the sample in both cases, supplied or provided.
    buffers[0].pSample->SetSampleTime(answer.sample_time);
    if (answer.decode_time) {
        buffers[0].pSample->SetUINT64(MFSampleExtension_DecodeTimestamp, *answer.decode_time);
    }
    return S_OK;
}

// A media type the set-up fills: forwarded to a real one, each value it sets recorded as
// "{owner} set {key}" (owner "out" or "in"), failing as scripted.
class ScriptedMediaType final : public ForwardedAttributes<IMFMediaType> {
  public:
    // `real` is copied into the base and then moved into real_, so both point at one media type.
    // The recorded setters write through real_, and every other call uses the same store.
    ScriptedMediaType(H264Script& script, const char* owner, ComPtr<IMFMediaType> real)
        : ForwardedAttributes(script, owner, real), side_(owner), real_(std::move(real)) {}

    // IMFAttributes is answered too, since a media type is an attribute store.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (IsEqualGUID(iid, __uuidof(IUnknown)) || IsEqualGUID(iid, __uuidof(IMFAttributes)) ||
            IsEqualGUID(iid, __uuidof(IMFMediaType))) {
            *object = static_cast<IMFMediaType*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return counted_.add(); }
    ULONG STDMETHODCALLTYPE Release() override { return counted_.release(this); }

    // Only these three setters are recorded, as "{side} set {key}", for example "out set
    // FRAME_SIZE". A scripted failure leaves the value unwritten. SetString, SetBlob and the other
    // setters pass through unrecorded.
    HRESULT STDMETHODCALLTYPE SetGUID(REFGUID key, REFGUID value) override {
        const HRESULT scripted = record(key);
        return FAILED(scripted) ? scripted : real_->SetGUID(key, value);
    }
    HRESULT STDMETHODCALLTYPE SetUINT32(REFGUID key, UINT32 value) override {
        const HRESULT scripted = record(key);
        return FAILED(scripted) ? scripted : real_->SetUINT32(key, value);
    }
    HRESULT STDMETHODCALLTYPE SetUINT64(REFGUID key, UINT64 value) override {
        const HRESULT scripted = record(key);
        return FAILED(scripted) ? scripted : real_->SetUINT64(key, value);
    }

    // The media-type methods go straight to the real type.
    HRESULT STDMETHODCALLTYPE GetMajorType(GUID* type) override {
        return real_->GetMajorType(type);
    }
    HRESULT STDMETHODCALLTYPE IsCompressedFormat(BOOL* compressed) override {
        return real_->IsCompressedFormat(compressed);
    }
    HRESULT STDMETHODCALLTYPE IsEqual(IMFMediaType* other, DWORD* flags) override {
        return real_->IsEqual(other, flags);
    }
    HRESULT STDMETHODCALLTYPE GetRepresentation(GUID guid, LPVOID* representation) override {
        return real_->GetRepresentation(guid, representation);
    }
    HRESULT STDMETHODCALLTYPE FreeRepresentation(GUID guid, LPVOID representation) override {
        return real_->FreeRepresentation(guid, representation);
    }

    // Twelve keys get names, and any other key is recorded as "{side} set other".
    static std::string key_name(const GUID& key) {
        const std::pair<const GUID*, const char*> names[] = {
            {&MF_MT_MAJOR_TYPE, "MAJOR_TYPE"},
            {&MF_MT_SUBTYPE, "SUBTYPE"},
            {&MF_MT_AVG_BITRATE, "AVG_BITRATE"},
            {&MF_MT_FRAME_SIZE, "FRAME_SIZE"},
            {&MF_MT_FRAME_RATE, "FRAME_RATE"},
            {&MF_MT_PIXEL_ASPECT_RATIO, "PIXEL_ASPECT_RATIO"},
            {&MF_MT_INTERLACE_MODE, "INTERLACE_MODE"},
            {&MF_MT_MPEG2_PROFILE, "MPEG2_PROFILE"},
            {&MF_MT_VIDEO_PRIMARIES, "VIDEO_PRIMARIES"},
            {&MF_MT_TRANSFER_FUNCTION, "TRANSFER_FUNCTION"},
            {&MF_MT_YUV_MATRIX, "YUV_MATRIX"},
            {&MF_MT_VIDEO_NOMINAL_RANGE, "VIDEO_NOMINAL_RANGE"},
        };
        for (const auto& [guid, name] : names) {
            if (IsEqualGUID(*guid, key)) {
                return name;
            }
        }
        return "other";
    }

  private:
    ~ScriptedMediaType() = default;
    friend class Counted<ScriptedMediaType>;

    // side_ is the same owner string the base was given.
    HRESULT record(const GUID& key) {
        return script_.record(std::string(side_) + " set " + key_name(key));
    }

    const char* side_;
    ComPtr<IMFMediaType> real_;
    Counted<ScriptedMediaType> counted_;
};

// One activation object: its attributes (friendly name, hardware URL) and the transform it makes.
class ScriptedActivate final : public ForwardedAttributes<IMFActivate> {
  public:
    // Attribute setters on an activation object are recorded under the owner "activate". The name
    // is the index the test gave it.
    ScriptedActivate(H264Script& script, std::string name)
        : ForwardedAttributes(script, "activate"), name_(std::move(name)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (IsEqualGUID(iid, __uuidof(IUnknown)) || IsEqualGUID(iid, __uuidof(IMFAttributes)) ||
            IsEqualGUID(iid, __uuidof(IMFActivate))) {
            *object = static_cast<IMFActivate*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return counted_.add(); }
    ULONG STDMETHODCALLTYPE Release() override { return counted_.release(this); }

    HRESULT STDMETHODCALLTYPE ActivateObject(REFIID iid, void** object) override {
        // A scripted failure returns before any transform exists, so transform_destroyed stays
        // false.
        const HRESULT scripted = script_.record("ActivateObject " + name_);
        if (FAILED(scripted)) {
            *object = nullptr;
            return scripted;
        }
        // The transform starts with one reference. QueryInterface adds the caller's, and Release
        // drops the first, so the caller holds the only one. If the query fails, that Release
        // destroys the transform and sets transform_destroyed.
        auto* transform = new ScriptedH264Transform(script_);
        const HRESULT found = transform->QueryInterface(iid, object);
        transform->Release();
        return found;
    }
    // Succeeds without being recorded.
    HRESULT STDMETHODCALLTYPE ShutdownObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DetachObject() override { return E_NOTIMPL; }

  private:
    ~ScriptedActivate() = default;
    friend class Counted<ScriptedActivate>;

    std::string name_;
    Counted<ScriptedActivate> counted_;
};

// The DXGI device manager the set-up hands the capture device to.
class ScriptedDeviceManager final : public IMFDXGIDeviceManager {
  public:
    explicit ScriptedDeviceManager(H264Script& script) : script_(script) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (IsEqualGUID(iid, __uuidof(IUnknown)) ||
            IsEqualGUID(iid, __uuidof(IMFDXGIDeviceManager))) {
            *object = static_cast<IMFDXGIDeviceManager*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return counted_.add(); }
    ULONG STDMETHODCALLTYPE Release() override { return counted_.release(this); }

    // The device and token are stored before recording, so they are visible even when ResetDevice
    // is scripted to fail. The device is kept without a reference.
    HRESULT STDMETHODCALLTYPE ResetDevice(IUnknown* device, UINT token) override {
        script_.reset_device = device;
        script_.reset_token = token;
        return script_.record("ResetDevice");
    }
    HRESULT STDMETHODCALLTYPE CloseDeviceHandle(HANDLE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetVideoService(HANDLE, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockDevice(HANDLE, REFIID, void**, BOOL) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE OpenDeviceHandle(HANDLE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TestDevice(HANDLE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnlockDevice(HANDLE, BOOL) override { return E_NOTIMPL; }

  private:
    ~ScriptedDeviceManager() = default;
    friend class Counted<ScriptedDeviceManager>;

    H264Script& script_;
    Counted<ScriptedDeviceManager> counted_;
};

#pragma GCC diagnostic pop

}  // namespace nurvo::video::testing
