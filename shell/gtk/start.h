#pragma once
// Starting GTK once for the process, on X11, in the C locale.

#include "core/support/result.h"

namespace nurvo::app::gtk {

// Starts GTK without the program's arguments, unless it runs already. Fails with "Nurvo needs
// an X display: …" when there is no usable X display.
Result<void> start();

}  // namespace nurvo::app::gtk
