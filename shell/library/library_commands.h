#pragma once
// The library page's commands over the service's library actions, the library store and the
// platform's shell calls. Each runs on the calling (pool) thread and answers the JSON text of
// its value or its failure text; none holds two of the Daemon's mutexes at once.

#include <string>
#include <string_view>
#include <vector>

#include "core/support/result.h"
#include "service/library/clip_library.h"

namespace nurvo::library_commands {

using Answer = Result<std::string>;

Answer list_command(service::library::ClipLibrary& clips);
// The listing stamp of the clips folder in effect as 16 lower-case hex digits: the folder is
// scanned with no lock held, the stamp hashed under the library mutex.
Answer stamp_command(service::library::ClipLibrary& clips);
Answer favorite_command(service::library::ClipLibrary& clips, const std::vector<std::string>& ids,
                        bool on);
Answer collection_create_command(service::library::ClipLibrary& clips, std::string_view name,
                                 const std::vector<std::string>& ids);
Answer collection_rename_command(service::library::ClipLibrary& clips, std::string_view id,
                                 std::string_view name);
Answer collection_delete_command(service::library::ClipLibrary& clips, std::string_view id);
Answer collection_clips_command(service::library::ClipLibrary& clips, std::string_view id,
                                const std::vector<std::string>& ids, bool add);
Answer rename_command(service::library::ClipLibrary& clips, std::string_view id,
                      std::string_view title);
// {"deleted":[ids],"failed":[[id, why],...]}
Answer delete_command(service::library::ClipLibrary& clips, const std::vector<std::string>& ids);
Answer open_command(service::library::ClipLibrary& clips, std::string_view id);
Answer reveal_command(service::library::ClipLibrary& clips, std::string_view id);
// Every id resolved before the one clipboard call; the first that fails copies nothing.
Answer copy_command(service::library::ClipLibrary& clips, const std::vector<std::string>& ids);

}  // namespace nurvo::library_commands
