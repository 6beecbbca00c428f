#pragma once
// What the pieces of the program that open boxes share.

#include "platform/controls.h"

#include <QString>
#include <optional>

namespace app {

// Opens a box when there is something to say.
void showBox(platform::MessageBox& boxes, const std::optional<QString>& box);

} // namespace app
