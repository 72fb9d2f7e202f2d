/*
 * Tests the Windows platform layer: the platform name, turning SYSTEMTIME fields into LocalTime,
 * the wording of HRESULT, Win32 and NTSTATUS failures, the data and clip folder paths, and an
 * empty clipboard copy. The wording tests fix two shapes. One is "context: message (code) (code)",
 * where the message is the system's or the failed call's text with trailing whitespace trimmed.
 * The other is "context: code (code)" when there is no text. One test changes the global build
 * flavour and sets it back to production before it ends.
 */
#include <windows.h>

#include <knownfolders.h>
#include <oleauto.h>

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "core/support/build_flavour.h"
#include "media/win/clock.h"
#include "media/win/folders.h"
#include "media/win/hresult_text.h"
#include "media/win/windows_platform.h"

namespace nurvo::media {
namespace {

TEST(WindowsPlatform, NameIsWindows) {
    EXPECT_EQ(WindowsPlatform().name(), "windows");
}

TEST(WindowsLocalTime, CopiesTheFieldsAndDropsTheWeekday) {
    // 2027-02-03 09:05:07.042 UTC as a FILETIME, through the system's own conversion.
    const ULONGLONG ticks = (1'801'645'507ULL + 11'644'473'600ULL) * 10'000'000ULL + 420'000ULL;
    // The ticks above are seconds since 1970, plus the 11,644,473,600 seconds from 1601 to 1970,
    // times 10^7 hundred-nanosecond ticks per second. The extra 420,000 ticks are 42 ms, the
    // expected millisecond below. FILETIME takes the count as low and high 32-bit halves.
    const FILETIME instant{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME fields{};
    ASSERT_TRUE(::FileTimeToSystemTime(&instant, &fields));
    // Checking that the weekday was filled in shows the source had one; the seven LocalTime fields
    // below have no place for it.
    EXPECT_EQ(fields.wDayOfWeek, 3) << "a Wednesday";
    EXPECT_EQ(win::local_time_from(fields), (LocalTime{2027, 2, 3, 9, 5, 7, 42}));
}

TEST(WindowsLocalTime, AgreesWithTheSystemClock) {
    // Reading the system clock before and after the call brackets it, so a year change between the
    // reads still passes.
    SYSTEMTIME before{};
    ::GetLocalTime(&before);
    const LocalTime now = WindowsPlatform().local_time();
    SYSTEMTIME after{};
    ::GetLocalTime(&after);
    EXPECT_GE(now.year, before.wYear);
    EXPECT_LE(now.year, after.wYear);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_LE(now.millisecond, 999);
}

// "{context}: {message} (0x........) (0x........)" with a message that has no trailing space.
void expect_system_worded(const std::string& text, std::string_view context,
                          std::string_view code) {
    // The message group must end on a character that is not whitespace, so text still ending in
    // CR/LF fails the match.
    const std::regex shape(std::string(context) + ": (.*[^ \t\r\n]) \\(" + std::string(code) +
                           "\\) \\(" + std::string(code) + "\\)");
    EXPECT_TRUE(std::regex_match(text, shape)) << text;
}

TEST(HresultText, UsesTheSystemMessage) {
    // HRESULT_FROM_WIN32 puts a Win32 code under 0x8007, so ERROR_FILE_NOT_FOUND (2) becomes
    // 0x80070002; codes 5 and 6 below follow the same rule.
    expect_system_worded(win::hresult_text("CreateFileW", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)),
                         "CreateFileW", "0x80070002");
    expect_system_worded(win::win32_error_text("MoveFileExW", ERROR_ACCESS_DENIED), "MoveFileExW",
                         "0x80070005");
    expect_system_worded(win::hresult_text("MFStartup", E_FAIL), "MFStartup", "0x80004005");
    ::SetLastError(ERROR_INVALID_HANDLE);
    expect_system_worded(win::last_error_text("CloseHandle"), "CloseHandle", "0x80070006");
}

TEST(HresultText, ACodeWithoutSystemTextIsWrittenAlone) {
    // The customer bit: no system table has texts for such codes.
    EXPECT_EQ(win::hresult_text("Custom", static_cast<HRESULT>(0xA0001234)),
              "Custom: 0xA0001234 (0xA0001234)");
    // The lookup itself also reports no text for this code.
    EXPECT_EQ(win::system_message(0xA0001234), std::nullopt);
}

TEST(HresultText, ZeroIsEightZeros) {
    const std::string text = win::win32_error_text("CreateWindowExW", 0);
    // Only the ends are checked, leaving the system's wording of code zero free.
    EXPECT_TRUE(text.ends_with(" (0x00000000)")) << text;
    EXPECT_TRUE(text.starts_with("CreateWindowExW: ")) << text;
}

TEST(HresultText, NtStatusCodesComeFromNtdll) {
    // STATUS_ACCESS_DENIED with the NT bit (HRESULT_FROM_NT); the text, if the system has one,
    // comes from ntdll's table.
    const std::string text = win::hresult_text("NtOpenFile", static_cast<HRESULT>(0xD0000022));
    EXPECT_TRUE(text.starts_with("NtOpenFile: ")) << text;
    // Either shape passes, since the system may have no text for this code.
    EXPECT_TRUE(text.ends_with(" (0xD0000022) (0xD0000022)") ||
                text == "NtOpenFile: 0xD0000022 (0xD0000022)")
        << text;
}

TEST(HresultText, TakesTheDescriptionTheFailedCallLeft) {
    ICreateErrorInfo* create = nullptr;
    ASSERT_EQ(::CreateErrorInfo(&create), S_OK);
    // The trailing CRLF checks that a description is trimmed like system text.
    create->SetDescription(const_cast<LPOLESTR>(L"The clip writer gave up.\r\n"));
    IErrorInfo* info = nullptr;
    ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
    create->Release();
    // SetErrorInfo keeps its own reference, so releasing ours leaves the object set on this thread
    // for the call below.
    ASSERT_EQ(::SetErrorInfo(0, info), S_OK);
    info->Release();

    EXPECT_EQ(win::hresult_text("IMFSinkWriter::WriteSample", E_FAIL),
              "IMFSinkWriter::WriteSample: The clip writer gave up. (0x80004005) (0x80004005)");
    // The error-info object was taken: the next failure is worded by the system again.
    const std::string next = win::hresult_text("IMFSinkWriter::Finalize", E_FAIL);
    EXPECT_EQ(next.find("clip writer"), std::string::npos) << next;
    expect_system_worded(next, "IMFSinkWriter::Finalize", "0x80004005");
}

TEST(WindowsPlatform, DataAndClipsFoldersUseTheProductName) {
    WindowsPlatform platform;
    const auto local_app_data = desktop::known_folder(FOLDERID_LocalAppData);
    ASSERT_TRUE(local_app_data.has_value());
    EXPECT_EQ(platform.data_dir(), *local_app_data / "Nurvo");
    // Without a Videos folder, the clips folder falls under the data folder.
    const std::filesystem::path videos =
        desktop::known_folder(FOLDERID_Videos).value_or(platform.data_dir());
    EXPECT_EQ(platform.default_clips_dir(), videos / "Nurvo");

    // EXPECT does not return on failure, so once this line runs the reset below always runs too.
    set_build_flavour(BuildFlavour::dev);
    EXPECT_EQ(platform.data_dir(), *local_app_data / "Nurvo Dev");
    set_build_flavour(BuildFlavour::production);
}

TEST(WindowsPlatform, CopyingNoFilesSucceedsAtOnce) {
    EXPECT_TRUE(WindowsPlatform().copy_file_to_clipboard({}).has_value());
}

}  // namespace
}  // namespace nurvo::media
