#pragma once
// libavformat reading a clip through a file opened already: a custom AVIOContext over
// positional reads of that file, so the demuxer never opens the clip's path again and a rename
// or removal of the name while it reads changes nothing.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

extern "C" {
#include <libavformat/avio.h>
}

#include "core/os/readable_file.h"
#include "core/support/result.h"

namespace nurvo::exporter::libav {

class FileIo {
  public:
    // Reads `file`, which must outlive this object.
    static Result<std::unique_ptr<FileIo>> make(const ::nurvo::os::ReadableFile& file);
    ~FileIo();
    FileIo(const FileIo&) = delete;
    FileIo& operator=(const FileIo&) = delete;

    // For AVFormatContext::pb (with AVFMT_FLAG_CUSTOM_IO): this object keeps owning it.
    AVIOContext* context() const noexcept { return context_; }
    // The system's message of the last read that failed, if one did.
    std::optional<std::string> read_failure() const;

  private:
    explicit FileIo(const ::nurvo::os::ReadableFile& file) : file_(file) {}
    static int read(void* opaque, std::uint8_t* buffer, int size);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);

    const ::nurvo::os::ReadableFile& file_;
    AVIOContext* context_ = nullptr;
    std::uint64_t position_ = 0;
    std::optional<std::string> read_failure_;
};

}  // namespace nurvo::exporter::libav
