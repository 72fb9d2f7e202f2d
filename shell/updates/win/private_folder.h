#pragma once
// The access rule of the folder an installer is written to.

#include <string>
#include <string_view>

namespace nurvo::updates {

// "O:{SID}D:P(A;OICI;GA;;;{SID})": owned by the user, one protected access entry (all access,
// for the user), inherited by the files and folders inside.
std::wstring private_folder_sddl(std::wstring_view sid);

}  // namespace nurvo::updates
