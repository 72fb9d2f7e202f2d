/*
 * Places the re-encode worker's log file under the data folder and routes libav's log lines into
 * it, or silences libav when no file logger can be installed.
 */
#include "export/linux/worker_log.h"

#include <memory>
#include <utility>

extern "C" {
#include <libavutil/log.h>
}

#include "core/log/file_logger.h"
#include "core/support/build_flavour.h"
#include "media/linux/libav_log.h"
#include "media/linux/xdg_dirs.h"

namespace nurvo::exporter {

std::filesystem::path worker_log_file() {
    return xdg::data_dir(xdg::Environment::current(), product_name()) / "logs" /
           std::filesystem::path(std::string(worker_log_name));
}

void send_library_lines_to(const std::filesystem::path& path) {
    Result<std::unique_ptr<log::FileLogger>> logger =
        log::FileLogger::open(path, log::LevelFilter::debug, [](std::string_view) noexcept {});
    // A logger that fails to open or to install leaves libav silenced rather than printing to the
    // protocol's stream.
    if (!logger || !log::set_logger(std::move(*logger), log::LevelFilter::debug)) {
        av_log_set_level(AV_LOG_QUIET);  // standard error stays the protocol's alone
        return;
    }
    // Reached only once the logger is installed, so libav's lines always have a place to land.
    media::route_libav_log();
}

}  // namespace nurvo::exporter
