#pragma once
// The reference count of a COM object this program implements: it is made holding one reference
// (take it over with adopt) and freed by its last Release. The object's class still answers
// QueryInterface for the interfaces it offers.

#include <windows.h>

#include <atomic>

namespace nurvo::win {

// COM objects are freed by their last Release, never through a base pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class Object, class... Interfaces>
class CountedComObject : public Interfaces... {
  public:
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            delete static_cast<Object*>(this);
        }
        return left;
    }

  protected:
    CountedComObject() = default;
    ~CountedComObject() = default;

  private:
    std::atomic<ULONG> references_{1};
};
#pragma GCC diagnostic pop

}  // namespace nurvo::win
