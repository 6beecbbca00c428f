#pragma once
// Desktop notifications: a notice shown by whatever notification service the
// desktop runs. What to announce is the caller's; how it reaches the desktop
// is the body's (on Linux, org.freedesktop.Notifications on the session bus).
//
// Errors: none reach the caller, and nothing waits. notify() returns at once
// and the notice is delivered while the event loop runs. Where there is no
// service (no session bus, no owner of the name, a service that fails or
// never answers) the notice is dropped: the program goes on as before and
// says nothing.

#include <QString>
#include <memory>

namespace platform {

enum class Urgency { Normal, Critical };

// Plain text; the body may hold line breaks.
struct Notice {
    QString summary;
    QString body;
    Urgency urgency = Urgency::Normal;
};

class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void notify(const Notice& notice) = 0;
};

// The desktop's service on the session bus, or on the bus at busAddress (a
// D-Bus address, for tests).
std::unique_ptr<Notifier> makeDesktopNotifier(const QString& busAddress = {});

} // namespace platform
