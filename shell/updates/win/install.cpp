// The Windows install: the installer is written to a new private folder in the data folder
// (one access entry, for the user, inherited by the file), created exclusively, flushed; then
// the service is stopped and the installer started as `"<path>" /quiet`. The installer installs
// without dialogs and starts `Nurvo.exe --after-update` itself.
#include "shell/updates/installer.h"

#include <windows.h>
#include <sddl.h>

#include <random>
#include <utility>

#include <fmt/format.h>

#include "core/log/log.h"
#include "core/os/file.h"
#include "core/os/win/handle.h"
#include "core/os/win/wide.h"
#include "ipc/win/user_sid.h"
#include "media/win/hresult_text.h"
#include "shell/updates/logic.h"
#include "shell/updates/win/private_folder.h"

namespace nurvo::updates {
namespace {

// A security descriptor made from SDDL, freed with LocalFree.
class Descriptor {
  public:
    Descriptor() = default;
    // Frees the descriptor that the conversion call allocated; copying is deleted so it is freed
    // only once.
    ~Descriptor() {
        if (descriptor_ != nullptr) {
            ::LocalFree(descriptor_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    // Hands ConvertStringSecurityDescriptorToSecurityDescriptorW the slot for the descriptor it
    // allocates.
    PSECURITY_DESCRIPTOR* out() noexcept { return &descriptor_; }
    PSECURITY_DESCRIPTOR get() const noexcept { return descriptor_; }

  private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

UpdaterError other(std::string text) {
    return UpdaterError{UpdaterErrorKind::other, std::move(text)};
}

std::wstring random_name() {
    std::random_device random;
    // Two draws, each zero-padded to eight hex digits, form the folder name.
    return os::win::widen(fmt::format("{:08x}{:08x}", random(), random()));
}

// The folder `updates\<random>` of the data folder, readable and writable by the user alone.
Result<std::filesystem::path> private_folder(const std::filesystem::path& data_dir) {
    const auto sid = ipc::win::lookup_user_sid();
    if (!sid) {
        return fail(sid.error().message);
    }
    const std::wstring sddl = private_folder_sddl(os::win::widen(*sid));
    Descriptor descriptor;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                descriptor.out(), nullptr)) {
        return fail(win::last_error_text("security descriptor"));
    }
    std::error_code ignored;
    // Errors are ignored here: if the parent folder is still missing, CreateDirectoryW below fails
    // and reports it.
    std::filesystem::create_directories(data_dir / "updates", ignored);
    const std::filesystem::path folder = data_dir / "updates" / random_name();
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    // CreateDirectoryW fails on an existing path, so a name collision becomes an error instead of
    // reusing another folder; the descriptor is applied as the folder is created.
    if (!::CreateDirectoryW(folder.c_str(), &attributes)) {
        return fail(
            win::last_error_text(fmt::format("cannot create {}", os::path_to_utf8(folder))));
    }
    return folder;
}

Result<void> write_new(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
    // CREATE_NEW fails if the file already exists, and share mode 0 keeps anyone else from opening
    // it while it is written.
    const os::win::Handle handle(::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (handle.get() == INVALID_HANDLE_VALUE) {
        return fail(win::last_error_text(fmt::format("cannot create {}", os::path_to_utf8(file))));
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        // WriteFile takes a DWORD count, so each call writes at most 1 << 24 = 16,777,216 bytes; a
        // 40,000,000-byte installer takes three calls.
        const DWORD piece =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1U << 24));
        DWORD done = 0;
        // A write that reports zero bytes counts as a failure, so the loop cannot spin forever.
        if (!::WriteFile(handle.get(), bytes.data() + written, piece, &done, nullptr) ||
            done == 0) {
            return fail(win::last_error_text("cannot write the installer"));
        }
        written += done;
    }
    // The flush happens before the installer is started.
    if (!::FlushFileBuffers(handle.get())) {
        return fail(win::last_error_text("cannot flush the installer"));
    }
    return {};
}

Result<void> start_quiet(const std::filesystem::path& installer) {
    // The path is quoted so that spaces in it stay one argument; CreateProcessW may modify the
    // command line, so it gets a mutable string through data().
    std::wstring command = L"\"" + installer.wstring() + L"\" /quiet";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The explicit application name means no executable is searched for. No handles are inherited
    // and no console window is shown; both returned handles are closed, so the child is not waited
    // on.
    if (!::CreateProcessW(installer.c_str(), command.data(), nullptr, nullptr, FALSE,
                          CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process)) {
        return fail(
            win::last_error_text(fmt::format("cannot start {}", os::path_to_utf8(installer))));
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return {};
}

}  // namespace

// With sid "S-1-2-3" this yields "O:S-1-2-3D:P(A;OICI;GA;;;S-1-2-3)".
std::wstring private_folder_sddl(std::wstring_view sid) {
    std::wstring sddl = L"O:";
    sddl += sid;
    sddl += L"D:P(A;OICI;GA;;;";
    sddl += sid;
    sddl += L")";
    return sddl;
}

UpdaterResult<void> install_release(const Release& release, std::span<const std::uint8_t> bytes,
                                    const BeforeExit& before_exit, const InstallPlace& place) {
    auto folder = private_folder(place.data_dir);
    if (!folder) {
        return tl::unexpected(other(folder.error().message));
    }
    const std::filesystem::path installer =
        *folder / os::win::widen(fmt::format("Nurvo-{}-setup.exe", release.version));
    if (auto written = write_new(installer, bytes); !written) {
        std::error_code ignored;
        // Removes the whole random folder along with any partial file.
        std::filesystem::remove_all(*folder, ignored);
        return tl::unexpected(other(written.error().message));
    }
    // before_exit runs once the installer is on disk and before the installer is started.
    if (before_exit) {
        before_exit();
    }
    // The result of start_quiet, success or failure, goes to end_after_service_stopped;
    // install_release itself reports success once the write succeeded.
    end_after_service_stopped(start_quiet(installer), place);
    return {};
}

}  // namespace nurvo::updates
