/*
 * Reads the last bytes of the log through a TailReader, replaces invalid UTF-8 and splits the text
 * into lines, keeping only the last ones. log_tail wraps an opened file in a TailReader whose
 * lambdas borrow the file only for the length of the call.
 */
#include "core/crash/log_tail.h"

#include <string_view>

#include "core/os/readable_file.h"
#include "core/support/utf8.h"

namespace nurvo::crash {

std::vector<std::string> log_tail_of(const TailReader& reader) {
    // Without its length the file cannot be read to its end within the bound; the report then
    // shows no lines rather than an unbounded read.
    const Result<std::uint64_t> size = reader.size();
    if (!size) {
        return {};
    }
    // A 300 KiB file starts at 44 KiB and reads 256 KiB; smaller files are read from offset 0.
    const std::uint64_t start = *size > log_tail_bytes ? *size - log_tail_bytes : 0;
    std::string bytes(static_cast<std::size_t>(*size - start), '\0');
    // An empty file skips the read and yields no lines.
    if (!bytes.empty() &&
        !reader.read_at(start,
                        std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()))) {
        return {};
    }
    // This runs after the read, whose start may cut a UTF-8 sequence in half.
    const std::string text = utf8::replace_invalid(bytes);

    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        const bool ended = end != std::string::npos;
        if (!ended) {
            end = text.size();
        }
        std::string_view line(text.data() + from, end - from);
        // Only a CR directly before a LF is removed; a last line without a LF keeps any trailing
        // CR.
        if (ended && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.emplace_back(line);
        // A text ending in a LF yields no empty last line, because `from` then equals the size.
        from = end + 1;
    }
    if (start > 0 && !lines.empty()) {
        lines.erase(lines.begin());  // it may begin in the middle
    }
    if (lines.size() > log_tail_lines) {
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(log_tail_lines));
    }
    return lines;
}

std::vector<std::string> log_tail(const std::filesystem::path& path) {
    Result<os::ReadableFile> file = os::ReadableFile::open_regular(path);
    if (!file) {
        return {};
    }
    // The lambdas capture `file` by reference, so `reader` must not outlive this call.
    const TailReader reader{[&] { return file->size(); },
                            [&](std::uint64_t offset, std::span<std::uint8_t> bytes) {
                                return file->read_exact_at(offset, bytes);
                            }};
    return log_tail_of(reader);
}

}  // namespace nurvo::crash
