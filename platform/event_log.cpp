// What the event log does the same on every system; the file itself is the
// system's (linux/event_log_file.cpp, windows/event_log_file.cpp).

#include "platform/event_log.h"

namespace platform {

bool EventLog::append(const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += line.toUtf8();
        bytes += '\n';
    }
    return appendText(bytes);
}

} // namespace platform
