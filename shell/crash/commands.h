#pragma once
// The page commands of the crash reports. Each answers the JSON text of its value, or its
// failure text; the page command dispatcher decodes the arguments and the managed state first
// and passes the answers on.

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/result.h"
#include "media/platform.h"

namespace nurvo::crash_commands {

// A command's answer: the JSON text of the success value, or the failure text (which the page
// receives as a JSON string).
using Answer = Result<std::string>;

inline constexpr std::string_view send_unavailable_text =
    "sending crash reports is not available yet";

// The unseen reports as [{"id":..,"kind":..,"time":..,"summary":..},...], newest first.
Answer crash_pending(const std::filesystem::path& data_dir);
// The report's text as a JSON string; "no such crash report" or the read error's text.
Answer crash_read(const std::filesystem::path& data_dir, std::string_view id);
// Puts the report file on the clipboard (a copy), on a blocking job of its own; null, "no such
// crash report" (the platform is not called), the platform's text, or the text of a job that
// could not run.
std::future<Answer> crash_copy(std::shared_ptr<const media::Platform> platform,
                               const std::filesystem::path& data_dir, std::string id);
// Shows the report file selected in its folder; answers as crash_copy.
std::future<Answer> crash_reveal(std::shared_ptr<const media::Platform> platform,
                                 const std::filesystem::path& data_dir, std::string id);
// Marks every id that names a report as seen; others are skipped. Always null.
Answer crash_dismiss(const std::filesystem::path& data_dir, const std::vector<std::string>& ids);
// Always "sending crash reports is not available yet".
Answer crash_send(std::string_view id);

}  // namespace nurvo::crash_commands
