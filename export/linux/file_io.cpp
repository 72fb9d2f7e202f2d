/*
 * Gives libavformat an AVIOContext whose read and seek callbacks use positional reads of an
 * already opened file. make passes the object itself as the opaque pointer, so each callback finds
 * its FileIo and moves one shared position. The destructor frees the context's current buffer and
 * then the context.
 */
#include "export/linux/file_io.h"

#include <cerrno>
#include <cstdio>
#include <span>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace nurvo::exporter::libav {

namespace {

// libavformat's own default for files.
constexpr int buffer_bytes = 32 * 1024;

}  // namespace

Result<std::unique_ptr<FileIo>> FileIo::make(const ::nurvo::os::ReadableFile& file) {
    // The object exists before the context so that its address can be handed over as the
    // callbacks' opaque value.
    std::unique_ptr<FileIo> io(new FileIo(file));
    auto* buffer = static_cast<unsigned char*>(av_malloc(buffer_bytes));
    if (buffer == nullptr) {
        return fail("out of memory");
    }
    io->context_ = avio_alloc_context(buffer, buffer_bytes, 0, io.get(), &FileIo::read, nullptr,
                                      &FileIo::seek);
    if (io->context_ == nullptr) {
        av_free(buffer);
        return fail("out of memory");
    }
    return io;
}

FileIo::~FileIo() {
    if (context_ != nullptr) {
        av_freep(&context_->buffer);  // the context's buffer may have been replaced: free its own
        avio_context_free(&context_);
    }
}

std::optional<std::string> FileIo::read_failure() const {
    return read_failure_;
}

int FileIo::read(void* opaque, std::uint8_t* buffer, int size) {
    auto* io = static_cast<FileIo*>(opaque);
    Result<std::size_t> got = io->file_.read_some_at(
        io->position_, std::span<std::uint8_t>(buffer, static_cast<std::size_t>(size)));
    if (!got) {
        io->read_failure_ = got.error().message;
        return AVERROR(EIO);
    }
    // A read of zero bytes means the end of the file, which libav must see as AVERROR_EOF.
    if (*got == 0) {
        return AVERROR_EOF;
    }
    io->position_ += *got;
    return static_cast<int>(*got);
}

std::int64_t FileIo::seek(void* opaque, std::int64_t offset, int whence) {
    auto* io = static_cast<FileIo*>(opaque);
    // AVSEEK_FORCE is masked off before the mode is chosen. AVSEEK_SIZE returns the size and
    // leaves the position unchanged.
    const int how = whence & ~AVSEEK_FORCE;
    if (how == AVSEEK_SIZE || how == SEEK_END) {
        Result<std::uint64_t> size = io->file_.size();
        if (!size) {
            return AVERROR(EIO);
        }
        if (how == AVSEEK_SIZE) {
            return static_cast<std::int64_t>(*size);
        }
        // Offsets from the end count from the size: offset -8 on a 100-byte file moves to 92.
        offset += static_cast<std::int64_t>(*size);
    } else if (how == SEEK_CUR) {
        offset += static_cast<std::int64_t>(io->position_);
    } else if (how != SEEK_SET) {
        return AVERROR(EINVAL);
    }
    if (offset < 0) {
        return AVERROR(EINVAL);
    }
    io->position_ = static_cast<std::uint64_t>(offset);
    return offset;
}

}  // namespace nurvo::exporter::libav
