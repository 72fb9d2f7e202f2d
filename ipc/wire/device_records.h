#pragma once
// The JSON forms of the records the platform fills: audio devices, windows and monitors. Every
// member is written, in the record's order; readers take the object form (or the array of the
// member values in that order), skip unknown members and refuse repeated ones. The list readers
// are the toolkit's: a JSON array of these objects, anything else "expected a sequence".

#include <span>
#include <string>

#include "core/json/record.h"
#include "core/json/writer.h"
#include "core/records/records.h"

namespace nurvo::ipc {

using records::AudioDevice;
using records::MonitorInfo;
using records::WindowInfo;

void write_json(json::Writer& out, const AudioDevice& device);
void write_json(json::Writer& out, const WindowInfo& window);
void write_json(json::Writer& out, const MonitorInfo& monitor);

// Found by the record reader for these types and for lists of them.
Result<void> read(const json::Value& value, json::Form form, AudioDevice& out);
Result<void> read(const json::Value& value, json::Form form, WindowInfo& out);
Result<void> read(const json::Value& value, json::Form form, MonitorInfo& out);

// A window handle: a signed 64-bit integer, "expected isize" otherwise.
Result<void> read_hwnd(const json::Value& value, json::Form form, std::int64_t& out);

// The command line's audio-device list: an array of device objects, laid out over lines.
std::string audio_devices_to_json_pretty(std::span<const AudioDevice> devices);

}  // namespace nurvo::ipc

namespace nurvo::records {
// The JSON record reader and writer find a record's reader and writer by argument-dependent
// lookup, in the record's own namespace.
using ipc::read;
using ipc::write_json;
}  // namespace nurvo::records
