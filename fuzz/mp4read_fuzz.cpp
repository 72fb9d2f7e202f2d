// The MP4 reader on arbitrary bytes: as a whole file (through the file system, so the top-level
// walk and its reads run too), as a moov payload for the summary, and for the full sample
// tables. Every outcome is fine except a crash, a sanitizer report, a hang or a huge allocation.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "mux/mp4read/reader.h"

namespace {

// One file per fuzzing process, in memory where the system offers it, removed when the process
// ends normally.
std::filesystem::path scratch_folder() {
    std::error_code ignored;
    return std::filesystem::is_directory("/dev/shm", ignored)
               ? std::filesystem::path("/dev/shm")
               : std::filesystem::temp_directory_path();
}

struct ScratchFile {
    std::filesystem::path path =
        scratch_folder() / ("nurvo-mp4read-fuzz-" + std::to_string(::getpid()) + ".mp4");
    ~ScratchFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

const std::filesystem::path& scratch_file() {
    static const ScratchFile file;
    return file.path;
}

void read_as_file(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(scratch_file(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    (void)nurvo::mp4read::read_file(scratch_file());
}

void read_as_moov(nurvo::mp4read::Bytes moov) {
    (void)nurvo::mp4read::parse_moov(moov, "", true);
    (void)nurvo::mp4read::read_all_track_samples(moov);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const nurvo::mp4read::Bytes input(data, size);
    read_as_file(data, size);
    read_as_moov(input);
    if (auto moov = nurvo::mp4read::find_box(input, nurvo::mp4read::box_type("moov"))) {
        read_as_moov(*moov);
    }
    return 0;
}
