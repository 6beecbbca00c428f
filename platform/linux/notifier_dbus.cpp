// Notices through the freedesktop notification service
// (org.freedesktop.Notifications) on a D-Bus session bus, with Qt's D-Bus module. Every call
// is asynchronous: a service that is slow or gone never holds the window up. A
// slot's notice is replaced in place (Notify's replaces_id) and taken back
// (CloseNotification) by the id the server gave it.

#include "platform/notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <algorithm>
#include <atomic>
#include <deque>
#include <map>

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

    void notify(const Notice& notice) override {
        if (!m_bus.isConnected())
            return;
        if (notice.slot > 0) {
            dropQueued(notice.slot); // the newest notice of a slot is all that counts
        } else if (std::count_if(m_queue.begin(), m_queue.end(), [](const Step& s) { return s.notice.slot == 0; }) >=
                   kMaxQueuedNotices) {
            m_queue.erase(
                std::find_if(m_queue.begin(), m_queue.end(), [](const Step& s) { return s.notice.slot == 0; }));
        }
        m_queue.push_back({false, notice});
        next();
    }

    void close(int slot) override {
        if (!m_bus.isConnected() || slot <= 0)
            return;
        dropQueued(slot);
        Step step{true, {}};
        step.notice.slot = slot;
        m_queue.push_back(step);
        next();
    }

private:
    struct Step {
        bool close;
        Notice notice;
    };

    // A server that never answers holds a step this long at most.
    static constexpr int kCallTimeoutMs = 5000;
    // Notices of their own waiting behind a slow server; beyond, the oldest goes.
    static constexpr long kMaxQueuedNotices = 16;

    void dropQueued(int slot) {
        m_queue.erase(
            std::remove_if(m_queue.begin(), m_queue.end(), [slot](const Step& s) { return s.notice.slot == slot; }),
            m_queue.end());
    }

    // One step at a time: a slot's notice is replaced or closed by the id the
    // server gave it, which only its answer tells; and notices reach the
    // server in the order they were given.
    void next() {
        if (m_busy || m_queue.empty())
            return;
        const Step step = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        if (step.close) {
            const auto id = m_ids.find(step.notice.slot);
            if (id == m_ids.end()) {
                done();
                return;
            }
            QDBusMessage call =
                QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("CloseNotification"));
            call << id->second;
            m_ids.erase(id);
            after(m_bus.asyncCall(call, kCallTimeoutMs), [](const QDBusPendingCallWatcher&) {});
            return;
        }
        // The server's capabilities first, afresh for every notice: the
        // service may have been replaced since.
        const QDBusMessage ask =
            QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("GetCapabilities"));
        after(m_bus.asyncCall(ask, kCallTimeoutMs), [this, notice = step.notice](const QDBusPendingCallWatcher& w) {
            const QDBusPendingReply<QStringList> capabilities = w;
            if (capabilities.isError())
                return; // no service: the notice is dropped
            send(notice, capabilities.value().contains(QStringLiteral("body-markup")));
        });
    }

    // Runs `then` with the answer; the next step follows once `then` has
    // started no call of its own, or once that call has been answered.
    template <typename Then> void after(const QDBusPendingCall& call, Then then) {
        auto* watcher = new QDBusPendingCallWatcher(call, this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, then](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            m_chained = false;
            then(*w);
            if (!m_chained)
                done();
        });
    }

    void done() {
        m_busy = false;
        next();
    }

    void send(const Notice& notice, bool markup) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
        QVariantMap hints;
        hints.insert(QStringLiteral("urgency"),
                     QVariant::fromValue(uchar(notice.urgency == Urgency::Critical ? 2 : 1)));
        hints.insert(QStringLiteral("desktop-entry"), kDesktopEntry);
        const auto shown = notice.slot > 0 ? m_ids.find(notice.slot) : m_ids.end();
        const uint replaces = shown == m_ids.end() ? 0 : shown->second;
        call << QStringLiteral("hostwatch") << replaces << kDesktopEntry << notice.summary
             << (markup ? escapeMarkup(notice.body) : notice.body) << QStringList() << hints << int(-1);
        m_chained = true;
        const int slot = notice.slot;
        after(m_bus.asyncCall(call, kCallTimeoutMs), [this, slot](const QDBusPendingCallWatcher& w) {
            const QDBusPendingReply<uint> id = w;
            // A server may answer a replacement with a new id (the old notice
            // was dismissed meanwhile): the slot is the notice it names now.
            if (slot > 0 && !id.isError() && id.value() != 0)
                m_ids[slot] = id.value();
        });
    }

    QDBusConnection m_bus;
    QString m_ownConnection;
    std::deque<Step> m_queue;
    bool m_busy = false;
    bool m_chained = false;
    std::map<int, uint> m_ids; // the server's id of each slot's notice on screen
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
