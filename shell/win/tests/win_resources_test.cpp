// Nurvo.exe's resources as Windows itself reads them (under Wine): the application icon group
// 32512 that the window and the tray show, and the version strings. resources_check.py reads the
// same file with pefile, an independent reader.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// The program under test is NURVO_PROGRAM_FROM_TEST, joined to the directory of this test's own
// executable.
std::filesystem::path program() {
    wchar_t buffer[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return std::filesystem::path(std::wstring(buffer, length)).parent_path() /
           NURVO_PROGRAM_FROM_TEST;
}

std::wstring version_string(const std::vector<BYTE>& info, const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    // Each name is looked up under the one language and code page block given here.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    // A missing string gives "(none)" rather than failing outright, so the EXPECT message names
    // what was absent.
    if (::VerQueryValueW(info.data(), query.c_str(), &value, &length) == FALSE || length == 0) {
        return L"(none)";
    }
    // For strings `length` counts wide characters and includes the terminator, so `length - 1`
    // drops it.
    return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

TEST(ProgramResources, TheApplicationIconLoadsFromGroup32512) {
    // With these flags the module is mapped only to read its resources; none of its code runs.
    HMODULE module = ::LoadLibraryExW(program().c_str(), nullptr,
                                      LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr) << program();
    HICON icon = ::LoadIconW(module, MAKEINTRESOURCEW(32512));
    EXPECT_NE(icon, nullptr);
    // A group of another number is not there: the load above found the right one.
    EXPECT_EQ(::LoadIconW(module, MAKEINTRESOURCEW(32513)), nullptr);
    ICONINFO parts{};
    if (icon != nullptr && ::GetIconInfo(icon, &parts) != FALSE) {
        BITMAP colour{};
        ::GetObjectW(parts.hbmColor, sizeof(colour), &colour);
        // LoadIconW picks the image of the system's standard icon size. The colour bitmap's width
        // shows that the group holds an image of that size.
        EXPECT_EQ(colour.bmWidth, ::GetSystemMetrics(SM_CXICON));
        ::DeleteObject(parts.hbmColor);
        ::DeleteObject(parts.hbmMask);
    }
    ::FreeLibrary(module);
}

TEST(ProgramResources, TheVersionResourceNamesNurvo110) {
    const std::wstring path = program().wstring();
    DWORD ignored = 0;
    // A size of 0 means the file has no version resource, so nothing after this can be checked.
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0U);
    std::vector<BYTE> info(size);
    ASSERT_NE(::GetFileVersionInfoW(path.c_str(), 0, size, info.data()), FALSE);
    for (const wchar_t* name : {L"ProductName", L"FileDescription", L"CompanyName"}) {
        EXPECT_EQ(version_string(info, name), L"Nurvo") << name;
    }
    for (const wchar_t* name : {L"FileVersion", L"ProductVersion"}) {
        EXPECT_EQ(version_string(info, name), L"1.1.0") << name;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_NE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length),
              FALSE);
    // The fixed block packs the major version into the high word and the minor into the low word
    // of the MS half, so 1.1 gives 0x00010001. The LS half holds the patch and build numbers, both
    // 0.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010001U);
    EXPECT_EQ(fixed->dwFileVersionLS, 0U);
}

}  // namespace
