/*
 * Builds the options object passed to the runtime when its environment is created. It is a
 * reference-counted COM object laid out by hand: a table of static functions finds the object
 * again from the interface pointer at its start. Getters hand out task-memory copies that the
 * caller frees, and setters store copies. QueryInterface answers only IUnknown and the base
 * options interface. The object starts with one reference, which make() gives to the returned
 * ComPtr, and the last release deletes it.
 */
#include "shell/webview/win/environment_options.h"

#include <atomic>

namespace nurvo::webview::win {
namespace {

class Options {
  public:
    static ComPtr<abi::EnvironmentOptions> make(std::wstring arguments) {
        auto* options = new Options(std::move(arguments));
        return ComPtr<abi::EnvironmentOptions>(&options->iface_);
    }

  private:
    explicit Options(std::wstring arguments) : arguments_(std::move(arguments)) {}

    // The interface is the first member: its address is the object's.
    static Options* self(abi::EnvironmentOptions* iface) {
        return reinterpret_cast<Options*>(iface);
    }

    // A null out gives E_POINTER. A failed allocation leaves *out null and reports E_OUTOFMEMORY.
    static HRESULT give(const std::wstring& text, LPWSTR* out) {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = task_copy(text);
        return *out != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    // A null value stores the empty string. The text is copied into the field, so the caller may
    // free its buffer at once.
    static HRESULT keep(std::wstring& field, LPCWSTR value) {
        field = value != nullptr ? value : L"";
        return S_OK;
    }

    static HRESULT STDMETHODCALLTYPE query_interface(abi::EnvironmentOptions* iface, REFIID iid,
                                                     void** out) {
        if (out == nullptr) {
            return E_POINTER;
        }
        // Later versions of the options (exclusive data folder, custom schemes, ...) are left at
        // the runtime's defaults by not offering them.
        if (::IsEqualGUID(iid, IID_IUnknown) || ::IsEqualGUID(iid, abi::iid_environment_options)) {
            *out = iface;
            add_ref(iface);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    static ULONG STDMETHODCALLTYPE add_ref(abi::EnvironmentOptions* iface) {
        return ++self(iface)->references_;
    }
    static ULONG STDMETHODCALLTYPE release(abi::EnvironmentOptions* iface) {
        // The count is atomic, so concurrent releases cannot both see the same value. Only the
        // release that reaches zero deletes the object.
        const ULONG left = --self(iface)->references_;
        if (left == 0) {
            delete self(iface);
        }
        return left;
    }
    static HRESULT STDMETHODCALLTYPE get_arguments(abi::EnvironmentOptions* iface, LPWSTR* out) {
        return give(self(iface)->arguments_, out);
    }
    static HRESULT STDMETHODCALLTYPE put_arguments(abi::EnvironmentOptions* iface, LPCWSTR value) {
        return keep(self(iface)->arguments_, value);
    }
    static HRESULT STDMETHODCALLTYPE get_language(abi::EnvironmentOptions* iface, LPWSTR* out) {
        return give(self(iface)->language_, out);
    }
    static HRESULT STDMETHODCALLTYPE put_language(abi::EnvironmentOptions* iface, LPCWSTR value) {
        return keep(self(iface)->language_, value);
    }
    static HRESULT STDMETHODCALLTYPE get_version(abi::EnvironmentOptions* iface, LPWSTR* out) {
        return give(self(iface)->version_, out);
    }
    static HRESULT STDMETHODCALLTYPE put_version(abi::EnvironmentOptions* iface, LPCWSTR value) {
        return keep(self(iface)->version_, value);
    }
    static HRESULT STDMETHODCALLTYPE get_sign_on(abi::EnvironmentOptions* iface, BOOL* out) {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = self(iface)->single_sign_on_;
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE put_sign_on(abi::EnvironmentOptions* iface, BOOL value) {
        self(iface)->single_sign_on_ = value;
        return S_OK;
    }

    // The entries are matched to the abi vtable struct by position, so their order must follow
    // that struct's members; a misplaced entry calls the wrong method.
    static constexpr abi::EnvironmentOptionsVtbl vtable{
        &query_interface, &add_ref,     &release,     &get_arguments, &put_arguments, &get_language,
        &put_language,    &get_version, &put_version, &get_sign_on,   &put_sign_on};

    // This must stay the first member, because self() casts the interface address back to the
    // object.
    abi::EnvironmentOptions iface_{&vtable};
    // It starts at one, which is the reference that make() adopts into its ComPtr.
    std::atomic<ULONG> references_{1};
    std::wstring arguments_;
    std::wstring language_;
    // It is preset to minimum_runtime_version, so get_version reports that value until put_version
    // replaces it.
    std::wstring version_ = minimum_runtime_version;
    BOOL single_sign_on_ = FALSE;
};

}  // namespace

// Each call builds a fresh object that holds the given arguments. Language stays empty and single
// sign-on stays off.
ComPtr<abi::EnvironmentOptions> make_environment_options(std::wstring browser_arguments) {
    return Options::make(std::move(browser_arguments));
}

}  // namespace nurvo::webview::win
