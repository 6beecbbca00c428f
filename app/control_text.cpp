/*
 * Converts a control's code-page bytes to Unicode text and back through platform::codepage;
 * showBox opens nothing when the optional text is empty.
 */
#include "app/control_text.h"

#include "platform/codepage.h"

namespace app {

QString textOf(const platform::TextBox& box) {
    return platform::codepage::toUnicode(box.text());
}

void setTextOf(platform::TextBox& box, const QString& text) {
    box.setText(platform::codepage::fromUnicode(text));
}

void showBox(platform::MessageBox& boxes, const std::optional<QString>& box) {
    if (box)
        boxes.show(platform::codepage::fromUnicode(*box));
}

} // namespace app
