// The FrameArrived handler as a COM object: its identifier, the interfaces it answers and what
// its last release lets go of.

#include <gtest/gtest.h>

#include <objidl.h>

#include "media/capture/captured_frame.h"
#include "media/video/pinterface_iid.h"
#include "media/win/video/frame_arrived_handler.h"

namespace nurvo::video {
namespace {

using Microsoft::WRL::ComPtr;
namespace abi = win::abi;

// Copies a Windows GUID field by field into the program's Guid so both identifiers can go through
// guid_text; the eight Data4 bytes are copied one at a time.
Guid guid_of(const GUID& id) {
    Guid guid{id.Data1, id.Data2, id.Data3, {}};
    for (std::size_t i = 0; i < 8; ++i) {
        guid.data4[i] = id.Data4[i];
    }
    return guid;
}

TEST(FrameArrivedHandler, ItsIdentifierIsTheParameterisedOneOfThePoolsHandler) {
    // Compared as text, so a mismatch prints two readable identifiers instead of raw structures.
    EXPECT_EQ(guid_text(guid_of(__uuidof(abi::IFrameArrivedHandler))),
              guid_text(parameterised_iid(abi::frame_arrived_handler_signature)));
}

TEST(FrameArrivedHandler, AnswersItsThreeInterfacesAndItsLastReleaseClosesTheFrameChannel) {
    channel::Channel<media::CapturedFrame> frames = media::make_frame_channel();
    FrameArrivalSetup setup{
        std::move(frames.sender), nullptr, nullptr, nullptr, {}, Size{64, 32}, 60};
    // Detach hands the test the handler's single reference, which the AddRef and Release counts
    // below depend on.
    abi::IFrameArrivedHandler* handler =
        make_frame_arrived_handler(std::move(setup), nullptr, nullptr).Detach();
    ASSERT_NE(handler, nullptr);

    for (const GUID& iid :
         {__uuidof(IUnknown), __uuidof(IAgileObject), __uuidof(abi::IFrameArrivedHandler)}) {
        void* answer = nullptr;
        EXPECT_EQ(handler->QueryInterface(iid, &answer), S_OK);
        ASSERT_NE(answer, nullptr);
        // Each successful answer carries its own reference, and releasing it at once brings the
        // count back to one.
        static_cast<IUnknown*>(answer)->Release();
    }
    for (const GUID& iid : {__uuidof(IInspectable), __uuidof(IMarshal), __uuidof(abi::IClosable)}) {
        // Starts non-null so the check below proves that a refused query writes nullptr.
        void* answer = reinterpret_cast<void*>(1);
        EXPECT_EQ(handler->QueryInterface(iid, &answer), E_NOINTERFACE);
        EXPECT_EQ(answer, nullptr);
    }

    // Still held: the channel is open and empty.
    auto before = frames.receiver.try_receive();
    ASSERT_FALSE(before);
    EXPECT_EQ(before.error(), channel::ReceiveError::empty);

    // AddRef answering 2 shows the queries left exactly one reference. The second Release is the
    // last one, and after it the receiver sees the channel closed.
    EXPECT_EQ(handler->AddRef(), 2U);
    EXPECT_EQ(handler->Release(), 1U);
    EXPECT_EQ(handler->Release(), 0U);
    auto after = frames.receiver.try_receive();
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error(), channel::ReceiveError::closed);
}

}  // namespace
}  // namespace nurvo::video
