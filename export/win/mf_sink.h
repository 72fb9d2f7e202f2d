#pragma once
// The re-encode's sink on Windows: a Media Foundation sink writer that encodes NV12 to H.264
// Main at constant bitrate and 16-bit PCM to AAC into an MPEG-4 file.

#include <windows.h>

#include <mfidl.h>
#include <mfreadwrite.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "export/transcode_seam.h"
#include "export/win/mf_session.h"

namespace nurvo::exporter {

// Makes the sink writer for a path and its attributes; MFCreateSinkWriterFromURL by default.
using SinkWriterFactory = std::function<HRESULT(const std::filesystem::path& output,
                                                IMFAttributes* attributes, IMFSinkWriter** writer)>;

std::unique_ptr<EncodingSink> make_mf_sink(std::shared_ptr<MediaFoundationSession> session,
                                           SinkWriterFactory create_writer = {});

// Asks the video encoder behind `writer`'s stream for constant bitrate at `bitrate`. Never
// fails: what cannot be set is told to `warn` as one line ("encoder rate control not reachable:
// …", "encoder ignores {name}={value}: …"), by default on standard error.
using WarningLine = std::function<void(std::string_view)>;
void set_cbr_rate_control(IMFSinkWriter& writer, DWORD stream, std::uint32_t bitrate,
                          const WarningLine& warn);
void set_cbr_rate_control(IMFSinkWriter& writer, DWORD stream, std::uint32_t bitrate);

}  // namespace nurvo::exporter
