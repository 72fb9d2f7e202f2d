// The program's update source: the key and server it was configured with, nothing else.
#include "shell/updates/source/update_source.h"

namespace nurvo::updates {

UpdateSource update_source() {
    return UpdateSource{service::gamedb::built_in_signing(), std::nullopt};
}

}  // namespace nurvo::updates
