// The host's closures on the loop's thread under Wine: run in order from any thread, never
// leaked when the poster goes first, and a poster dropped on another thread hands its window and
// its last closure (here holding a fake COM object) to the loop's thread.
#include <windows.h>

#include <unknwn.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/os/win/own_window.h"
#include "shell/webview/win/loop_poster.h"

namespace nurvo::webview::win {
namespace {

// Runs the calling thread's messages until none is left.
void pump() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
        ::DispatchMessageW(&message);
    }
}

bool host_window_exists() {
    return nurvo::os::own_window(L"Nurvo.WebViewHost", nullptr, HWND_MESSAGE) != nullptr;
}

// COM objects are released through Release, never deleted through an interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// A COM object that remembers the thread of its last Release.
class FakeComObject final : public IUnknown {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (IsEqualGUID(iid, __uuidof(IUnknown))) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override {
        released_on = ::GetCurrentThreadId();
        return --references;
    }
    std::atomic<ULONG> references{1};
    std::atomic<DWORD> released_on{0};
};
#pragma GCC diagnostic pop

TEST(LoopPoster, ClosuresFromAnyThreadRunOnTheLoopsThreadInTheirOrder) {
    LoopPoster poster;
    std::vector<int> ran;
    std::vector<DWORD> threads;
    std::thread([&] {
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(poster.post([&, i] {
                ran.push_back(i);
                threads.push_back(::GetCurrentThreadId());
            }));
        }
    }).join();
    EXPECT_TRUE(ran.empty()) << "nothing runs before the loop's thread takes its messages";
    pump();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(threads, std::vector<DWORD>(3, ::GetCurrentThreadId()));
}

TEST(LoopPoster, ClosuresStillQueuedWhenThePosterGoesAreDestroyedNotLeaked) {
    // Each queued closure holds a reference; a leaked closure would keep its reference.
    const auto held = std::make_shared<int>(0);
    bool ran = false;
    {
        LoopPoster poster;
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(poster.post([held, &ran] { ran = true; }));
        }
        EXPECT_EQ(held.use_count(), 5);
    }
    EXPECT_EQ(held.use_count(), 1) << "each queued closure is destroyed with the poster";
    EXPECT_FALSE(host_window_exists());
    pump();  // the wake-ups left for the destroyed window find nothing
    EXPECT_FALSE(ran);
}

TEST(LoopPoster, APosterDroppedOnAnotherThreadEndsOnTheLoopsThread) {
    auto poster = std::make_unique<LoopPoster>();
    auto* object = new FakeComObject;
    std::vector<std::string> order;
    poster->post([&order] { order.emplace_back("queued earlier"); });
    std::thread([&] {
        poster->retire([held = std::shared_ptr<IUnknown>(
                            object, [](IUnknown* unknown) { unknown->Release(); }),
                        &order]() mutable {
            order.emplace_back("retired");
            held.reset();
        });
        poster.reset();  // the last owner lets go here, off the loop's thread
    }).join();
    EXPECT_TRUE(host_window_exists()) << "the window waits for its own thread";
    EXPECT_EQ(object->references.load(), 1u);
    pump();
    EXPECT_EQ(order, (std::vector<std::string>{"queued earlier", "retired"}));
    EXPECT_EQ(object->references.load(), 0u);
    EXPECT_EQ(object->released_on.load(), ::GetCurrentThreadId());
    EXPECT_FALSE(host_window_exists()) << "destroyed on the loop's thread";
    delete object;
}

}  // namespace
}  // namespace nurvo::webview::win
