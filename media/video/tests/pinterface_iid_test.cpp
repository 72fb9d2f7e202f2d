// Identifiers of parameterised interfaces, against the ones the system's headers and
// documentation carry.

#include <gtest/gtest.h>

#include <string>

#include "media/video/pinterface_iid.h"

namespace nurvo::video {
namespace {

// Checks how identifiers of parameterised interface instances are derived. Each case builds a
// signature of the form pinterface(generic;argument) from a generic interface's braced identifier
// and an argument signature, derives an identifier from it, and compares the identifier's text
// form with a fixed expected value. A second test covers parsing a braced identifier into its
// fields, rendering it again in lower case, and refusing malformed text.
constexpr std::string_view async_operation = "{9fc2b0bb-e446-44e2-aa61-9cab8f636af2}";
constexpr std::string_view completed_handler = "{fcdcf02c-e5d8-4478-915a-4d90b74b83a5}";
constexpr std::string_view iterator = "{6a79e863-4300-459a-9966-cbb660963ee1}";
constexpr std::string_view vector_view = "{bbe1fa4c-b0e3-4583-baef-1f1b2e483e56}";
constexpr std::string_view typed_event_handler = "{9de1c534-6ae1-11e0-84e1-18a905bcc53f}";
// A runtime class signature: rc(, the class name, a semicolon, the class's default interface
// identifier, then the closing parenthesis.
constexpr std::string_view voice_information =
    "rc(Windows.Media.SpeechSynthesis.VoiceInformation;{b127d6a4-1291-4604-aa9c-83134083352c})";

// For example, generic {g} with argument b1 gives pinterface({g};b1). The generic text is copied
// as given, braces included.
std::string pinterface(std::string_view generic, std::string_view argument) {
    std::string signature = "pinterface(";
    signature.append(generic).append(";").append(argument).append(")");
    return signature;
}

TEST(PinterfaceIid, ReproducesTheIdentifiersOfKnownInstances) {
    struct Case {
        std::string signature;
        std::string_view expected;
    };
    // A generic with two type parameters gets both as one argument string already joined by a
    // semicolon, as in the typed event handler case.
    const Case cases[] = {
        {pinterface(async_operation, "b1"), "cdb5efb3-5788-509d-9be1-71ccb8a3362a"},
        {pinterface(completed_handler, "b1"), "c1d3d1a2-ae17-5a5f-b5a2-bdcc8844889a"},
        {pinterface(iterator, voice_information), "12d40a27-ae8d-5fb0-8fed-00165d59c6ab"},
        {pinterface(vector_view, voice_information), "ee8d63ce-51ac-5984-891b-d232fa7f6453"},
        {pinterface(vector_view, "string"), "2f13c006-a03a-5f69-b090-75a43e33423e"},
        {pinterface(typed_event_handler,
                    "rc(Windows.Graphics.Capture.Direct3D11CaptureFramePool;"
                    "{24eb6d22-1975-422e-82e7-780dbd8ddf24});cinterface(IInspectable)"),
         "51a947f7-79cf-5a3e-a3a5-1289cfa6dfe8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(guid_text(parameterised_iid(c.signature)), c.expected) << c.signature;
    }
}

TEST(PinterfaceIid, GuidTextRoundTripsAndRefusesMalformedText) {
    // Upper-case hex is accepted; guid_signature renders the parsed value in lower case with
    // braces, so the round trip changes only the letter case.
    const std::optional<Guid> parsed = parse_guid("{24EB6D22-1975-422E-82E7-780DBD8DDF24}");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->data1, 0x24eb6d22U);
    // data4 holds the last eight bytes, so its final byte comes from the last two hex digits, 24.
    EXPECT_EQ(parsed->data4[7], 0x24);
    EXPECT_EQ(guid_signature(*parsed), "{24eb6d22-1975-422e-82e7-780dbd8ddf24}");
    // The inputs are empty, one digit short, a wrong separator, and a non-hex digit; each must
    // give an empty optional.
    for (const std::string_view bad :
         {"", "24eb6d22-1975-422e-82e7-780dbd8ddf2", "24eb6d22x1975-422e-82e7-780dbd8ddf24",
          "24eb6d22-1975-422e-82e7-780dbd8ddfg4"}) {
        EXPECT_FALSE(parse_guid(bad)) << bad;
    }
}

}  // namespace
}  // namespace nurvo::video
