// The program's update source: the key and server it was configured with, nothing else.
#include "shell/updates/source/update_source.h"

namespace nurvo::updates {

UpdateSource update_source() {
    return UpdateSource{signing::built_in_key(), std::nullopt};
}

}  // namespace nurvo::updates
