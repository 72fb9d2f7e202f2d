/*
 * Records every call a Media Foundation sink writer and the encoder's ICodecAPI receive, so a test
 * can check their order and arguments, and answers each one from fields the test set beforehand.
 * FakeCom gives both objects a reference count that is only counted and never frees anything, so
 * the test keeps ownership and can read `references` afterwards. FakeSinkWriter hands out its
 * FakeCodec through GetServiceForStream only when `codec` is set. Codec settings collect in
 * FakeCodec::sets; writer calls collect in `calls`, `written` and `ticks`. A failure is scripted
 * by naming a call in `failing` and choosing which occurrence fails in `failing_time`.
 */
#pragma once
// Scripted stand-ins for the sink writer and the encoder's codec interface: each call is
// recorded and answers what the test set.

#include <windows.h>

#include <codecapi.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <strmif.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nurvo::exporter::testing {

// COM interfaces have no virtual destructor: objects are released through Release, never
// deleted through an interface pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// Reference counting for objects the test owns: they are never deleted through Release.
template <class Interface>
class FakeCom : public Interface {
  public:
    explicit FakeCom(const IID& iid) : iid_(iid) {}
    FakeCom(const FakeCom&) = delete;
    FakeCom& operator=(const FakeCom&) = delete;
    virtual ~FakeCom() = default;

    // Only IUnknown and the one IID given at construction are answered; any other request clears
    // *out and returns E_NOINTERFACE. A success adds a reference, so the caller's later Release
    // brings `references` back to where it was.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (::IsEqualGUID(iid, IID_IUnknown) || ::IsEqualGUID(iid, iid_)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Only decrements, even at zero, and never frees; a test can compare `references` with its
    // starting 1 to see whether every AddRef was matched by a Release.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }

    // Starts at 1 for the test's own reference.
    ULONG references = 1;

  private:
    IID iid_;
};

class FakeCodec final : public FakeCom<ICodecAPI> {
  public:
    FakeCodec() : FakeCom(IID_ICodecAPI) {}

    struct Set {
        GUID property;
        VARTYPE type;
        std::uint32_t value;
    };
    std::vector<Set> sets;
    std::optional<GUID> refused;  // SetValue answers E_INVALIDARG for this one

    // The call is recorded before the answer is chosen, so a refused property still appears in
    // `sets`. Only ulVal is copied whatever the type; vt is kept so a test can check the type
    // separately.
    HRESULT WINAPI SetValue(const GUID* api, VARIANT* value) override {
        sets.push_back(Set{*api, value->vt, value->ulVal});
        return refused && ::IsEqualGUID(*refused, *api) ? E_INVALIDARG : S_OK;
    }
    // Every property is reported as supported and modifiable, so a caller that checks first goes
    // on to SetValue.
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
};

// The calls a sink writer receives, by name, and what it answers to each.
class FakeSinkWriter final : public FakeCom<IMFSinkWriter> {
  public:
    FakeSinkWriter() : FakeCom(__uuidof(IMFSinkWriter)) {}

    struct Written {
        DWORD stream;
        LONGLONG time;
        LONGLONG duration;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::string> calls;  // "AddStream H264", "SetInputMediaType 0 NV12 cbr", …
    std::vector<Written> written;
    // Kept apart from `calls` as (stream, time) pairs; a tick never goes through record, so it
    // cannot be scripted to fail.
    std::vector<std::pair<DWORD, LONGLONG>> ticks;
    FakeCodec* codec = nullptr;  // none: the service is not offered
    // The call (as it appears in `calls`, up to its first blank) that fails, and the N-th time.
    std::string failing;
    // record counts this down on each matching call and fails when it reaches 0. With failing
    // "WriteSample" and 2, the first WriteSample leaves 1 and succeeds, the second reaches 0 and
    // fails, and the third reaches -1 and succeeds again.
    int failing_time = 1;

    // Indexes count up from 0 in call order; streams_ advances before record, so a scripted
    // failure still uses up an index.
    HRESULT STDMETHODCALLTYPE AddStream(IMFMediaType* type, DWORD* index) override {
        GUID subtype{};
        type->GetGUID(MF_MT_SUBTYPE, &subtype);
        *index = streams_++;
        return record("AddStream " + subtype_name(subtype));
    }
    HRESULT STDMETHODCALLTYPE SetInputMediaType(DWORD index, IMFMediaType* type,
                                                IMFAttributes* parameters) override {
        GUID subtype{};
        type->GetGUID(MF_MT_SUBTYPE, &subtype);
        UINT32 mode = 99;
        UINT32 rate = 0;
        std::string cbr;
        // The suffix appears only when parameters are given and both the mode and the mean bit
        // rate can be read. With mode 0 and a rate of 8000000, for example, stream 0 with NV12 is
        // logged as "SetInputMediaType 0 NV12 mode 0 at 8000000".
        if (parameters != nullptr &&
            SUCCEEDED(parameters->GetUINT32(CODECAPI_AVEncCommonRateControlMode, &mode)) &&
            SUCCEEDED(parameters->GetUINT32(CODECAPI_AVEncCommonMeanBitRate, &rate))) {
            cbr = " mode " + std::to_string(mode) + " at " + std::to_string(rate);
        }
        return record("SetInputMediaType " + std::to_string(index) + " " + subtype_name(subtype) +
                      cbr);
    }
    HRESULT STDMETHODCALLTYPE BeginWriting() override { return record("BeginWriting"); }
    // The time, the duration and a copy of the bytes are kept even when the scripted failure makes
    // the call fail; a sample whose buffer cannot be made contiguous or locked is kept with no
    // bytes.
    HRESULT STDMETHODCALLTYPE WriteSample(DWORD index, IMFSample* sample) override {
        Written one{index, 0, 0, {}};
        sample->GetSampleTime(&one.time);
        sample->GetSampleDuration(&one.duration);
        IMFMediaBuffer* buffer = nullptr;
        if (SUCCEEDED(sample->ConvertToContiguousBuffer(&buffer))) {
            BYTE* data = nullptr;
            DWORD length = 0;
            if (SUCCEEDED(buffer->Lock(&data, nullptr, &length))) {
                one.bytes.assign(data, data + length);
                buffer->Unlock();
            }
            buffer->Release();
        }
        written.push_back(std::move(one));
        return record("WriteSample " + std::to_string(index));
    }
    HRESULT STDMETHODCALLTYPE SendStreamTick(DWORD index, LONGLONG time) override {
        ticks.emplace_back(index, time);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PlaceMarker(DWORD, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NotifyEndOfSegment(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Flush(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Finalize() override { return record("Finalize"); }
    HRESULT STDMETHODCALLTYPE GetServiceForStream(DWORD index, REFGUID service, REFIID iid,
                                                  void** object) override {
        // Logged directly rather than through record, so `failing` cannot affect this call, and
        // the log tells only whether the service GUID was GUID_NULL. When a codec is set, the
        // codec's QueryInterface decides the answer.
        calls.push_back("GetServiceForStream " + std::to_string(index) +
                        (::IsEqualGUID(service, GUID_NULL) ? " null" : " other"));
        if (codec == nullptr) {
            *object = nullptr;
            return MF_E_UNSUPPORTED_SERVICE;
        }
        return codec->QueryInterface(iid, object);
    }
    HRESULT STDMETHODCALLTYPE GetStatistics(DWORD, MF_SINK_WRITER_STATISTICS*) override {
        return E_NOTIMPL;
    }

  private:
    // Any subtype other than these four is logged as "other".
    static std::string subtype_name(const GUID& subtype) {
        if (::IsEqualGUID(subtype, MFVideoFormat_H264))
            return "H264";
        if (::IsEqualGUID(subtype, MFVideoFormat_NV12))
            return "NV12";
        if (::IsEqualGUID(subtype, MFAudioFormat_AAC))
            return "AAC";
        if (::IsEqualGUID(subtype, MFAudioFormat_PCM))
            return "PCM";
        return "other";
    }
    HRESULT record(std::string call) {
        // When there is no blank, find returns npos and the whole call is the name. The call is
        // recorded before the failure is decided, so a failed call still appears in `calls`.
        const std::string name = call.substr(0, call.find(' '));
        calls.push_back(std::move(call));
        if (name == failing && --failing_time == 0) {
            return E_FAIL;
        }
        return S_OK;
    }
    DWORD streams_ = 0;
};

#pragma GCC diagnostic pop

}  // namespace nurvo::exporter::testing
