#pragma once
// A pipe response's structural debug text, in the style of the service events' debug text:
// the kind's name and its fields, for example `Error { message: "starting" }` or
// `Recording { clip: None }`. The three large records (status, library listing, settings)
// show as `Status { .. }`.

#include <string>

#include "ipc/wire/response.h"

namespace nurvo::commands {

std::string debug_text(const ipc::Response& response);

}  // namespace nurvo::commands
