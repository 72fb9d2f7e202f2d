#pragma once
// COM helpers over the C-style declarations of webview2_abi.h: an owning pointer, QueryInterface
// into one, task-memory strings, HRESULT texts and the handler objects this program implements.

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

#include "core/os/win/wide.h"
#include "core/support/result.h"
#include "shell/webview/win/webview2_abi.h"

namespace nurvo::webview::win {

// Owns one reference of an interface pointer; T is one of the abi structs.
template <class T>
class ComPtr {
  public:
    ComPtr() = default;
    // Takes over a reference the caller already holds.
    explicit ComPtr(T* adopted) noexcept : pointer_(adopted) {}
    ComPtr(const ComPtr& other) noexcept : pointer_(other.pointer_) {
        if (pointer_ != nullptr) {
            pointer_->vtbl->add_ref(pointer_);
        }
    }
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~ComPtr() { reset(); }

    void reset() noexcept {
        if (T* old = std::exchange(pointer_, nullptr)) {
            old->vtbl->release(old);
        }
    }
    T* get() const noexcept { return pointer_; }
    T* operator->() const noexcept { return pointer_; }
    explicit operator bool() const noexcept { return pointer_ != nullptr; }
    // For out parameters: releases what is held and hands out the slot.
    T** put() noexcept {
        reset();
        return &pointer_;
    }

  private:
    T* pointer_ = nullptr;
};

// The interface `iid` of `object`, or empty when it does not offer it.
template <class Target, class Source>
ComPtr<Target> query(Source* object, const GUID& iid) {
    ComPtr<Target> target;
    if (object == nullptr || FAILED(object->vtbl->query_interface(
                                 object, iid, reinterpret_cast<void**>(target.put())))) {
        return {};
    }
    return target;
}

// "0x80070002": how HRESULTs appear in log lines and error texts.
std::string hresult_text(HRESULT result);

// A string the callee allocated with CoTaskMemAlloc, freed here.
class TaskString {
  public:
    TaskString() = default;
    TaskString(const TaskString&) = delete;
    TaskString& operator=(const TaskString&) = delete;
    ~TaskString() { ::CoTaskMemFree(text_); }
    LPWSTR* put() noexcept { return &text_; }
    std::string utf8() const { return text_ != nullptr ? os::win::narrow(text_) : std::string(); }
    std::wstring wide() const { return text_ != nullptr ? std::wstring(text_) : std::wstring(); }

  private:
    LPWSTR text_ = nullptr;
};

// A copy of `text` in task memory, as getters hand out strings.
LPWSTR task_copy(const std::wstring& text);

// A handler object of interface Interface (an abi handler struct) that calls `invoke`. Its
// references are counted; the creator's reference is handed back as a ComPtr.
template <class Interface, class... Args>
class Handler {
  public:
    using Invoke = std::function<HRESULT(Args...)>;

    static ComPtr<Interface> make(const GUID& iid, Invoke invoke) {
        auto* handler = new Handler(iid, std::move(invoke));
        return ComPtr<Interface>(&handler->iface_);
    }

  private:
    using Vtbl = std::remove_pointer_t<decltype(Interface::vtbl)>;

    Handler(const GUID& iid, Invoke invoke) : iid_(iid), invoke_(std::move(invoke)) {}

    // The interface is the first member: its address is the object's.
    static Handler* self(Interface* iface) { return reinterpret_cast<Handler*>(iface); }

    static HRESULT STDMETHODCALLTYPE query_interface(Interface* iface, REFIID iid, void** out) {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (::IsEqualGUID(iid, IID_IUnknown) || ::IsEqualGUID(iid, self(iface)->iid_)) {
            *out = iface;
            add_ref(iface);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    static ULONG STDMETHODCALLTYPE add_ref(Interface* iface) { return ++self(iface)->references_; }
    static ULONG STDMETHODCALLTYPE release(Interface* iface) {
        const ULONG left = --self(iface)->references_;
        if (left == 0) {
            delete self(iface);
        }
        return left;
    }
    static HRESULT STDMETHODCALLTYPE invoke(Interface* iface, Args... args) {
        const Invoke& target = self(iface)->invoke_;
        return target ? target(args...) : S_OK;
    }

    static constexpr Vtbl vtable{&query_interface, &add_ref, &release, &invoke};

    Interface iface_{&vtable};
    std::atomic<ULONG> references_{1};
    GUID iid_;
    Invoke invoke_;
};

}  // namespace nurvo::webview::win
