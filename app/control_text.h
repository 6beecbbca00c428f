#pragma once
// The controls speak the code page's bytes; the program's texts are Unicode.
// The window's side of that line, for every piece of the program that reads
// a box or opens one.

#include "platform/controls.h"

#include <QString>
#include <optional>

namespace app {

QString textOf(const platform::TextBox& box);
void setTextOf(platform::TextBox& box, const QString& text);
// Opens a box when there is something to say.
void showBox(platform::MessageBox& boxes, const std::optional<QString>& box);

} // namespace app
