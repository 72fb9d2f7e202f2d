/*
 * Lets Media Foundation read a clip through a file that is already open, instead of through its
 * path. FileStream implements only the reading part of IStream: Read loops over positional reads
 * of the file, Seek moves a position that Read also advances, and Stat reports the file's current
 * size and the clip's name. Because Media Foundation may call from several threads, position_ is
 * shared under one mutex. mf_clip_stream creates the stream with a reference count of 1, hands it
 * to MFCreateMFByteStreamOnStream, and marks the result as MPEG-4. The file must stay open for as
 * long as any reference to the stream remains.
 */
#include "export/win/mf_file_stream.h"

#include <mfapi.h>
#include <objidl.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <span>
#include <string>

#include "export/win/mf_step.h"

// In the Windows SDK's mfidl.h, not in mingw-w64's; mfplat.dll exports it (Windows 7 and later).
STDAPI MFCreateMFByteStreamOnStream(IStream* stream, IMFByteStream** byte_stream);

namespace nurvo::exporter {

namespace {

using Microsoft::WRL::ComPtr;

// COM objects are freed by their last Release, never through a base pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// Only what a reader asks of a stream: reads, seeks and its size. Calls may come from Media
// Foundation's work queue threads, so the position is kept under a lock.
class FileStream final : public IStream {
  public:
    // Only a reference to the file is kept, so the file must outlive every reference to this
    // object, including those held inside Media Foundation.
    FileStream(const ::nurvo::os::ReadableFile& file, std::wstring name)
        : file_(file), name_(std::move(name)) {}
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // All three interface ids give the same pointer, because IStream derives from
    // ISequentialStream, which derives from IUnknown. Per the COM rule, each success adds a
    // reference.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (id == __uuidof(IUnknown) || id == __uuidof(ISequentialStream) ||
            id == __uuidof(IStream)) {
            *object = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The count is atomic because AddRef and Release may come from different threads, and they do
    // not take mutex_.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is read into a local before the delete, so no member is touched after the
        // object is gone.
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    // read_some_at may return fewer bytes than asked for, so Read loops until count is reached or
    // a read returns 0 at the end. IStream reports a short read as S_FALSE.
    HRESULT STDMETHODCALLTYPE Read(void* into, ULONG count, ULONG* read) override {
        if (into == nullptr) {
            return STG_E_INVALIDPOINTER;
        }
        const std::lock_guard lock(mutex_);
        auto bytes = std::span<std::uint8_t>(static_cast<std::uint8_t*>(into), count);
        ULONG got = 0;
        while (got < count) {
            Result<std::size_t> some = file_.read_some_at(position_, bytes.subspan(got));
            if (!some) {
                if (read != nullptr) {
                    *read = got;
                }
                // position_ has already moved past the bytes read before the failure, and *read
                // reports the same number.
                return STG_E_READFAULT;
            }
            if (*some == 0) {
                break;  // the end: fewer bytes than asked for
            }
            got += static_cast<ULONG>(*some);
            position_ += *some;
        }
        if (read != nullptr) {
            *read = got;
        }
        // For example, asking for 100 bytes with 40 left gives 40 and S_FALSE; another read then
        // gives 0 and S_FALSE.
        return got == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override {
        return STG_E_ACCESSDENIED;
    }

    // The move is signed and added to the chosen base. With a size of 1000, STREAM_SEEK_END and -8
    // lead to 992.
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                   ULARGE_INTEGER* position) override {
        const std::lock_guard lock(mutex_);
        std::int64_t base = 0;
        if (origin == STREAM_SEEK_CUR) {
            base = static_cast<std::int64_t>(position_);
        } else if (origin == STREAM_SEEK_END) {
            Result<std::uint64_t> size = file_.size();
            if (!size) {
                return STG_E_SEEKERROR;
            }
            base = static_cast<std::int64_t>(*size);
        } else if (origin != STREAM_SEEK_SET) {
            return STG_E_INVALIDFUNCTION;
        }
        const std::int64_t target = base + move.QuadPart;
        // A target below 0 is refused and position_ stays as it was. A target past the end is
        // accepted, and the next Read there returns 0 bytes.
        if (target < 0) {
            return STG_E_INVALIDFUNCTION;
        }
        position_ = static_cast<std::uint64_t>(target);
        if (position != nullptr) {
            position->QuadPart = position_;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                     ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }  // nothing is written
    HRESULT STDMETHODCALLTYPE Revert() override { return STG_E_INVALIDFUNCTION; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    // The size is asked of the file on every call, not stored.
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override {
        if (stat == nullptr) {
            return STG_E_INVALIDPOINTER;
        }
        Result<std::uint64_t> size = file_.size();
        if (!size) {
            return STG_E_ACCESSDENIED;
        }
        std::memset(stat, 0, sizeof(*stat));
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = *size;
        stat->grfMode = STGM_READ | STGM_SHARE_DENY_NONE;
        if ((flags & STATFLAG_NONAME) == 0) {
            // The size includes the terminating null: "clip.mp4" takes 9 wchar_t. Under COM
            // convention, the caller frees pwcsName with CoTaskMemFree.
            const std::size_t bytes = (name_.size() + 1) * sizeof(wchar_t);
            auto* name = static_cast<wchar_t*>(::CoTaskMemAlloc(bytes));
            if (name == nullptr) {
                return E_OUTOFMEMORY;
            }
            std::memcpy(name, name_.c_str(), bytes);
            stat->pwcsName = name;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

  private:
    // The destructor is private, so only the last Release can destroy the object.
    ~FileStream() = default;  // through Release only

    const ::nurvo::os::ReadableFile& file_;
    const std::wstring name_;
    std::atomic<ULONG> references_{1};
    std::mutex mutex_;
    // The next byte Read returns. Both Read and Seek change it, and only while holding mutex_.
    std::uint64_t position_ = 0;
};

#pragma GCC diagnostic pop

}  // namespace

Result<ComPtr<IMFByteStream>> mf_clip_stream(const SourceClip& clip) {
    ComPtr<IStream> stream;
    // Attach takes over the initial count of 1 without adding a reference. When `stream` goes out
    // of scope, that reference is released, so the only ones left are those the byte stream took.
    stream.Attach(new FileStream(clip.file, clip.path.filename().wstring()));
    ComPtr<IMFByteStream> bytes;
    const HRESULT made = ::MFCreateMFByteStreamOnStream(stream.Get(), bytes.GetAddressOf());
    // mf_created is given both the HRESULT and the returned pointer.
    if (auto created = mf_created(made, bytes.Get(), "open the clip"); !created) {
        return fail(std::move(created.error()));
    }
    // The container by its type, as a file's extension would tell it; a stream that takes no
    // attributes is still read, the resolver then looks at its bytes.
    ComPtr<IMFAttributes> attributes;
    // A byte stream without IMFAttributes is still returned. The result of SetString is discarded.
    if (SUCCEEDED(bytes.As(&attributes))) {
        (void)attributes->SetString(MF_BYTESTREAM_CONTENT_TYPE, L"video/mp4");
    }
    return bytes;
}

}  // namespace nurvo::exporter
