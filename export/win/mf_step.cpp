/*
 * Turns Media Foundation failures into step messages and gives it absolute file paths.
 */
#include "export/win/mf_step.h"

#include "export/transcode.h"
#include "media/win/hresult_text.h"

namespace nurvo::exporter {

std::string mf_step_error(std::string_view step, HRESULT hresult) {
    return step_error(step, win::hresult_description(hresult));
}

std::wstring mf_file_url(const std::filesystem::path& path) {
    std::error_code error;
    // A path that cannot be made absolute is passed on unchanged.
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return (error ? path : absolute).wstring();
}

}  // namespace nurvo::exporter
