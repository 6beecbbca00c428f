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
    // 0: a notice of its own. Above 0: the notice of that slot, which takes
    // the place of the one shown last in the slot (in place, where the
    // desktop still shows it), so that a slot is at most one notice.
    int slot = 0;
};

class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void notify(const Notice& notice) = 0;
    // Takes the notice of a slot off the desktop; nothing when it has none.
    // A body that cannot take a notice back leaves it to the desktop.
    virtual void close(int slot) { (void)slot; }
};

// The desktop's service on the session bus, or on the bus at busAddress (a
// D-Bus address, for tests).
std::unique_ptr<Notifier> makeDesktopNotifier(const QString& busAddress = {});

} // namespace platform
