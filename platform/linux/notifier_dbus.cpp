// Notices through the freedesktop notification service
// (org.freedesktop.Notifications) on a D-Bus session bus, with Qt's D-Bus module. Every call
// is asynchronous: a service that is slow or gone never holds the window up.

#include "platform/notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <atomic>

namespace platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kDesktopEntry = QStringLiteral("org.hostwatch.HostWatch"); // also the icon's name

// A server that reads markup in the body would take "<" in a host's
// description for the start of a tag; these three are all it needs escaped.
QString escapeMarkup(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            out += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

class DBusNotifier final : public QObject, public Notifier {
public:
    DBusNotifier(QDBusConnection bus, QString ownConnection)
        : m_bus(std::move(bus)), m_ownConnection(std::move(ownConnection)) {}

    ~DBusNotifier() override {
        if (!m_ownConnection.isEmpty())
            QDBusConnection::disconnectFromBus(m_ownConnection);
    }

    // The server's capabilities first, afresh for every notice: the service
    // may have been replaced since. Replies come in the order of the calls,
    // so notices reach the server in the order they were given.
    void notify(const Notice& notice) override {
        if (!m_bus.isConnected())
            return;
        const QDBusMessage ask =
            QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("GetCapabilities"));
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(ask), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, notice](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<QStringList> capabilities = *w;
            if (capabilities.isError())
                return; // no service: the notice is dropped
            send(notice, capabilities.value().contains(QStringLiteral("body-markup")));
        });
    }

private:
    void send(const Notice& notice, bool markup) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
        QVariantMap hints;
        hints.insert(QStringLiteral("urgency"),
                     QVariant::fromValue(uchar(notice.urgency == Urgency::Critical ? 2 : 1)));
        hints.insert(QStringLiteral("desktop-entry"), kDesktopEntry);
        call << QStringLiteral("hostwatch") << uint(0) << kDesktopEntry << notice.summary
             << (markup ? escapeMarkup(notice.body) : notice.body) << QStringList() << hints << int(-1);
        // The id it answers with is of no use to us: we never replace or close a notice.
        m_bus.asyncCall(call);
    }

    QDBusConnection m_bus;
    QString m_ownConnection;
};

} // namespace

std::unique_ptr<Notifier> makeDesktopNotifier(const QString& busAddress) {
    if (busAddress.isEmpty())
        return std::make_unique<DBusNotifier>(QDBusConnection::sessionBus(), QString());
    static std::atomic<int> made{0};
    const QString name = QStringLiteral("hostwatch-notifier-%1").arg(++made);
    return std::make_unique<DBusNotifier>(QDBusConnection::connectToBus(busAddress, name), name);
}

} // namespace platform
