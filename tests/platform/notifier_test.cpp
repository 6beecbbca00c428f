// Desktop notices over D-Bus: a private session bus (dbus-daemon of the
// test's own) and a notification server of the test's own on it, which
// records every Notify call. Also a bus without such a server, and no bus.

#include "base/utf8.h"
#include "platform/notifier.h"
#include "tests/support/wait_for.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <set>

namespace {

using base::u;

// A session bus of its own, without service files: nothing on it starts by
// activation, whatever notification daemon the machine has installed.
class PrivateBus {
public:
    bool start() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty() || !m_dir.isValid())
            return false;
        const QString config = m_dir.filePath(QStringLiteral("session.conf"));
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                               "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>\n"
                               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                    .arg(m_dir.path())
                    .toUtf8());
        f.close();
        m_daemon.start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(5000))
            return false;
        for (int i = 0; i < 100 && !m_daemon.canReadLine(); ++i)
            m_daemon.waitForReadyRead(100);
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        return !address.isEmpty();
    }
    ~PrivateBus() {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000))
            m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    QString address;

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
};

struct Call {
    QString app;
    uint replaces;
    QString icon, summary, body;
    QStringList actions;
    QVariantMap hints;
    int timeout;
};

// org.freedesktop.Notifications as a desktop offers it, recording each call.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("actions")};
    std::vector<Call> calls;
    std::vector<uint> closed;
    std::set<uint> onScreen;

public slots:
    QStringList GetCapabilities() { return capabilities; }
    // As org.freedesktop.Notifications servers do: a notice that replaces one
    // still on screen keeps its id; one that replaces a notice gone is new.
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout) {
        calls.push_back({app, replaces, icon, summary, body, actions, hints, timeout});
        const uint id = onScreen.count(replaces) ? replaces : ++m_lastId;
        onScreen.insert(id);
        return id;
    }
    void CloseNotification(uint id) {
        closed.push_back(id);
        onScreen.erase(id);
    }

private:
    uint m_lastId = 0;
};

class Notices : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus.start()) {
            if (!qEnvironmentVariableIsEmpty("CI"))
                FAIL() << "dbus-daemon did not start; CI must run this test";
            GTEST_SKIP() << "needs dbus-daemon (scripts/setup.sh installs it)";
        }
    }

    // Our server's connection to the bus; it owns the service name once `serve` is called.
    bool serve() {
        m_serverBus = QDBusConnection::connectToBus(bus.address, QStringLiteral("notification-server"));
        return m_serverBus.isConnected() &&
               m_serverBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                          QDBusConnection::ExportAllSlots) &&
               m_serverBus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    void TearDown() override { QDBusConnection::disconnectFromBus(QStringLiteral("notification-server")); }

    PrivateBus bus;
    NotificationServer server;

private:
    QDBusConnection m_serverBus{QString()};
};

TEST_F(Notices, EachNoticeIsOneNotifyCallInOrder) {
    ASSERT_TRUE(serve());
    auto notifier = platform::makeDesktopNotifier(bus.address);
    notifier->notify({u(u8"2 台主机故障"), u(u8"127.0.0.3：1000 毫秒内无回应\n127.0.0.4：名称无法解析"),
                      platform::Urgency::Critical});
    notifier->notify({u(u8"主机恢复"), u(u8"127.0.0.3：故障持续 12 秒"), platform::Urgency::Normal});
    ASSERT_TRUE(waitFor([&] { return server.calls.size() >= 2; }, 10000)) << server.calls.size() << " calls";

    const Call& down = server.calls[0];
    EXPECT_EQ(down.app, QStringLiteral("hostwatch"));
    EXPECT_EQ(down.replaces, 0u);
    EXPECT_EQ(down.icon, QStringLiteral("org.hostwatch.HostWatch"));
    EXPECT_EQ(down.summary, u(u8"2 台主机故障"));
    EXPECT_EQ(down.body, u(u8"127.0.0.3：1000 毫秒内无回应\n127.0.0.4：名称无法解析"));
    EXPECT_TRUE(down.actions.isEmpty());
    EXPECT_EQ(down.timeout, -1);
    // The urgency is a byte, as the notification service types it: 2 critical, 1 normal.
    EXPECT_EQ(down.hints.value(QStringLiteral("urgency")).metaType(), QMetaType::fromType<uchar>());
    EXPECT_EQ(down.hints.value(QStringLiteral("urgency")).toInt(), 2);
    EXPECT_EQ(down.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("org.hostwatch.HostWatch"));
    EXPECT_EQ(down.hints.size(), 2);

    EXPECT_EQ(server.calls[1].summary, u(u8"主机恢复"));
    EXPECT_EQ(server.calls[1].hints.value(QStringLiteral("urgency")).toInt(), 1);
    EXPECT_EQ(server.calls.size(), 2u);
}

TEST_F(Notices, AServerThatReadsMarkupGetsTheBodyEscaped) {
    ASSERT_TRUE(serve());
    auto notifier = platform::makeDesktopNotifier(bus.address);
    const QString body = u(u8"打印机 <2楼> & 复印机：名称无法解析");
    notifier->notify({QStringLiteral("1 <b>"), body, platform::Urgency::Critical});
    ASSERT_TRUE(waitFor([&] { return server.calls.size() == 1; }, 10000));
    EXPECT_EQ(server.calls[0].body, body); // plain text to a server without markup

    server.capabilities << QStringLiteral("body-markup");
    notifier->notify({QStringLiteral("1 <b>"), body, platform::Urgency::Critical});
    ASSERT_TRUE(waitFor([&] { return server.calls.size() == 2; }, 10000));
    EXPECT_EQ(server.calls[1].body, u(u8"打印机 &lt;2楼&gt; &amp; 复印机：名称无法解析"));
    EXPECT_EQ(server.calls[1].summary, QStringLiteral("1 <b>")); // a summary is never markup
}

platform::Notice inSlot(const char* summary, int slot = 1) {
    return {QString::fromUtf8(summary), QString(), platform::Urgency::Critical, slot};
}

std::vector<std::pair<QString, uint>> replaced(const std::vector<Call>& calls) {
    std::vector<std::pair<QString, uint>> out;
    for (const Call& c : calls)
        out.emplace_back(c.summary, c.replaces);
    return out;
}

// A slot's notice replaces the one on screen by the id the server gave it,
// and is closed by that id; notices without a slot are new every time.
TEST_F(Notices, ASlotsNoticeReplacesItsLastOneAndIsClosedByItsId) {
    ASSERT_TRUE(serve());
    auto notifier = platform::makeDesktopNotifier(bus.address);
    notifier->notify(inSlot("A"));
    ASSERT_TRUE(waitFor([&] { return server.calls.size() == 1; }, 10000));
    notifier->notify(inSlot("B"));
    notifier->notify(inSlot("own", 0));
    ASSERT_TRUE(waitFor([&] { return server.calls.size() == 3; }, 10000));
    notifier->close(1);
    ASSERT_TRUE(waitFor([&] { return server.closed.size() == 1; }, 10000));
    EXPECT_EQ(server.closed, std::vector<uint>{1});
    notifier->notify(inSlot("C"));
    notifier->close(2); // a slot that shows nothing: no call
    notifier->notify(inSlot("other slot", 2));
    ASSERT_TRUE(waitFor([&] { return server.calls.size() == 5; }, 10000));
    EXPECT_EQ(replaced(server.calls), (std::vector<std::pair<QString, uint>>{
                                          {QStringLiteral("A"), 0},
                                          {QStringLiteral("B"), 1},
                                          {QStringLiteral("own"), 0},
                                          {QStringLiteral("C"), 0}, // its last one was closed
                                          {QStringLiteral("other slot"), 0},
                                      }));
    EXPECT_EQ(server.closed.size(), 1u);
    // Dismissed on the desktop meanwhile: the next notice of the slot is new, and is then replaced by its own id.
    server.onScreen.clear();
    notifier->notify(inSlot("D"));
    ASSERT_TRUE(waitFor([&] { return server.calls.size() == 6; }, 10000));
    notifier->notify(inSlot("E"));
    ASSERT_TRUE(waitFor([&] { return server.calls.size() == 7; }, 10000));
    EXPECT_EQ(server.calls[5].replaces, 3u); // C's id, gone
    EXPECT_EQ(server.calls[6].replaces, 5u); // the id D was given
}

// Given faster than the server answers: after the notice on its way, a
// slot's newest step is all that goes out; a close given while its notice
// is on its way closes it once its id is known.
TEST_F(Notices, ASlotsStepsGivenAtOnceReachTheServerAsItsNewest) {
    ASSERT_TRUE(serve());
    auto notifier = platform::makeDesktopNotifier(bus.address);
    notifier->notify(inSlot("X")); // on its way at once
    notifier->notify(inSlot("Y"));
    notifier->notify(inSlot("own", 0));
    notifier->notify(inSlot("Z"));
    notifier->notify(inSlot("never shown", 2));
    notifier->close(2);
    ASSERT_TRUE(waitFor([&] { return server.calls.size() == 3; }, 10000));
    EXPECT_EQ(replaced(server.calls),
              (std::vector<std::pair<QString, uint>>{
                  {QStringLiteral("X"), 0}, {QStringLiteral("own"), 0}, {QStringLiteral("Z"), 1}}));

    auto idle = platform::makeDesktopNotifier(bus.address);
    idle->notify(inSlot("P")); // on its way at once
    idle->close(1);
    ASSERT_TRUE(waitFor([&] { return server.closed.size() == 1; }, 10000));
    EXPECT_EQ(server.calls.back().summary, QStringLiteral("P"));
    EXPECT_EQ(server.closed, std::vector<uint>{3});
    EXPECT_EQ(server.onScreen, (std::set<uint>{1, 2}));
    EXPECT_EQ(server.calls.size(), 4u);
}

// No server on the bus: notify() returns at once and the notice is dropped
// without a box; once a server is there, notices reach it.
TEST_F(Notices, WithoutAServerNoticesAreDroppedQuietly) {
    auto notifier = platform::makeDesktopNotifier(bus.address);
    notifier->notify({QStringLiteral("lost"), QStringLiteral("lost"), platform::Urgency::Critical});
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMessageBox*>(w) && w->isVisible());

    ASSERT_TRUE(serve());
    notifier->notify({QStringLiteral("kept"), QStringLiteral("kept"), platform::Urgency::Normal});
    ASSERT_TRUE(
        waitFor([&] { return !server.calls.empty() && server.calls.back().summary == QStringLiteral("kept"); }, 10000));
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMessageBox*>(w) && w->isVisible());
}

} // namespace

#include "notifier_test.moc"
