/*
 * Reads the user's time and date formats from the environment's LC_TIME locale and turns both into
 * Windows notation. An unknown locale gives empty formats.
 */
#include "shell/window/user_formats.h"

#include <langinfo.h>
#include <locale.h>

#include "shell/window/locale_format.h"

namespace nurvo::window {

UserFormats user_formats() {
    const locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (user == static_cast<locale_t>(nullptr)) {
        return {};
    }
    UserFormats formats;
    const char* time = nl_langinfo_l(T_FMT, user);
    const char* date = nl_langinfo_l(D_FMT, user);
    if (time != nullptr && date != nullptr) {
        // Both formats are passed each time so that a %X or %x inside either one can expand.
        formats.time = windows_format(time, time, date);
        formats.date = windows_format(date, time, date);
    }
    freelocale(user);
    return formats;
}

}  // namespace nurvo::window
