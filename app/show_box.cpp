/*
 * Shows a box only when the optional message holds a text.
 */
#include "app/show_box.h"

namespace app {

void showBox(platform::MessageBox& boxes, const std::optional<QString>& box) {
    if (box)
        boxes.show(*box);
}

} // namespace app
