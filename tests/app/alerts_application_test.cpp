// Alerts through the program, offscreen: the notices a tick sends and a
// single check never does, the event log's lines, the tray icon's state and
// tooltip, the notes of the address list and the fault list. The echo
// service, the clock of the checks and the desktop's notification service are
// the test's; local times are those of TZ=CST-8 (set by ctest).

#include "app/application.h"
#include "base/utf8.h"
#include "tests/support/fake_echo.h"
#include "tests/support/message_boxes.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

using base::u;

constexpr qint64 kStartWallMs = 1797141785000; // 2026-12-13 14:03:05 in the test's zone

// Each notice as "[slot] summary | body", with "!" after the slot for a
// critical one, and "close [slot]".
struct RecordingNotifier final : platform::Notifier {
    explicit RecordingNotifier(std::vector<QString>& out) : sent(out) {}
    void notify(const platform::Notice& n) override {
        sent.push_back(QStringLiteral("[%1]%2 %3 | %4")
                           .arg(n.slot)
                           .arg(n.urgency == platform::Urgency::Critical ? QStringLiteral("!") : QString())
                           .arg(n.summary, n.body));
    }
    void close(int slot) override { sent.push_back(QStringLiteral("close [%1]").arg(slot)); }
    std::vector<QString>& sent;
};

// Each check 4 s after the one before.
struct Rig {
    Rig() {
        app::Seams seams;
        seams.echo = std::make_unique<fakes::EchoChecker>(echo);
        seams.notifier = std::make_unique<RecordingNotifier>(notices);
        seams.clock = [this] {
            const qint64 at = checks++ * 4000;
            return monitor::CheckTime{at, kStartWallMs + at};
        };
        program = std::make_unique<app::Application>(dir.path(), std::move(seams));
        // The fault list's description is made for a screen reader: one listens.
        QAccessible::setActive(true);
    }
    app::MainWindow& w() { return program->window(); }
    void tick(std::set<QByteArray> silent) {
        echo->silent = std::move(silent);
        w().时钟1.onTick();
    }
    void singleCheck(std::set<QByteArray> silent) {
        echo->silent = std::move(silent);
        w().按钮2->click();
    }
    QStringList logLines() const {
        QFile f(program->eventLog().path());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        lines.removeLast(); // after the last line break
        return lines;
    }
    QString trayTip() const { return program->tray().icon()->toolTip(); }

    QTemporaryDir dir;
    std::shared_ptr<fakes::EchoChecker::State> echo = std::make_shared<fakes::EchoChecker::State>();
    std::vector<QString> notices;
    qint64 checks = 0;
    std::unique_ptr<app::Application> program;
};

QString tooltipOfLine(QPlainTextEdit* edit, int line) {
    const QTextCursor c(edit->document()->findBlockByNumber(line));
    const QPoint pos = edit->cursorRect(c).center();
    QHelpEvent help(QEvent::ToolTip, pos, edit->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(edit->viewport(), &help);
    const QString text = help.isAccepted() && QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return text;
}

bool matches(const QString& text, const QString& pattern) {
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

TEST(Alerts, TicksAnnounceConfirmedChangesSingleChecksOnlyLogThem) {
    Rig r;
    r.w().编辑框1->setPlainText(QStringLiteral("a\nb\nc"));
    EXPECT_EQ(r.program->tray().state(), app::TrayState::Idle);
    EXPECT_EQ(r.trayTip(), u(u8"hostwatch：未在监控\n尚未检测\n无主机故障"));
    r.w().按钮3->click();
    EXPECT_EQ(r.program->tray().state(), app::TrayState::Watching);

    // b misses one check: nothing; its second miss in a row: one notice.
    r.tick({"b"});
    r.tick({});
    r.tick({"b"});
    EXPECT_TRUE(r.notices.empty());
    EXPECT_EQ(r.program->tray().state(), app::TrayState::Watching);
    r.tick({"b", "c"});
    ASSERT_EQ(r.notices, std::vector<QString>{u(u8"[1]! 1 台主机故障 | b：1000 毫秒内无回应")});
    EXPECT_EQ(r.program->tray().state(), app::TrayState::Down);
    EXPECT_TRUE(matches(r.trayTip(), u(u8"hostwatch：循环监控中\n上次检测 \\d\\d:\\d\\d:\\d\\d\n1 台主机故障")))
        << r.trayTip().toStdString();
    EXPECT_EQ(r.logLines(), QStringList{u(u8"2026-12-13T14:03:17+08:00\tdown\tb\t1000 毫秒内无回应")});

    // The fault list says since when and how many in a row.
    EXPECT_EQ(
        r.w().编辑框6->accessibleDescription(),
        u(u8"b：1000 毫秒内无回应 · 自 14:03:13 起，连续 2 次\nc：1000 毫秒内无回应 · 自 14:03:17 起，连续 1 次"));
    EXPECT_EQ(tooltipOfLine(r.w().编辑框6, 0), u(u8"1000 毫秒内无回应 · 自 14:03:13 起，连续 2 次"));

    // A check that changes no confirmed state sends nothing; c's confirmation
    // replaces the notice, the newest outage first.
    r.tick({"b", "c"});
    ASSERT_EQ(r.notices.size(), 2u);
    EXPECT_EQ(r.notices[1], u(u8"[1]! 2 台主机故障 | c：1000 毫秒内无回应\nb：1000 毫秒内无回应"));
    r.tick({"b", "c"});
    EXPECT_EQ(r.notices.size(), 2u);

    // Single checks count, but announce nothing: b back and a confirmed down
    // go to the log alone.
    r.singleCheck({"a", "c"});
    r.singleCheck({"a", "c"});
    EXPECT_EQ(r.notices.size(), 2u);
    EXPECT_EQ(r.logLines(), (QStringList{u(u8"2026-12-13T14:03:17+08:00\tdown\tb\t1000 毫秒内无回应"),
                                         u(u8"2026-12-13T14:03:21+08:00\tdown\tc\t1000 毫秒内无回应"),
                                         u(u8"2026-12-13T14:03:29+08:00\tup\tb\t16"),
                                         u(u8"2026-12-13T14:03:33+08:00\tdown\ta\t1000 毫秒内无回应")}));

    // The next tick: the outage notice closed, and one notice for the hosts
    // that were in it and are back, b since the single check; a, never
    // announced, is not.
    r.tick({});
    ASSERT_EQ(r.notices.size(), 4u);
    EXPECT_EQ(r.notices[2], QStringLiteral("close [1]"));
    EXPECT_EQ(r.notices[3], u(u8"[0] 主机恢复 | b：故障持续 16 秒\nc：故障持续 20 秒"));
    EXPECT_EQ(r.program->tray().state(), app::TrayState::Watching);
    EXPECT_EQ(r.logLines().size(), 6);

    // Stopped: grey, whatever is down.
    r.tick({"a"});
    r.tick({"a"});
    EXPECT_EQ(r.program->tray().state(), app::TrayState::Down);
    r.w().按钮5->click();
    EXPECT_EQ(r.program->tray().state(), app::TrayState::Idle);
    EXPECT_TRUE(matches(r.trayTip(), u(u8"hostwatch：未在监控\n上次检测 \\d\\d:\\d\\d:\\d\\d\n1 台主机故障")));
    EXPECT_TRUE(openMessageBoxes().isEmpty());
}

// A long list checked again and again mostly finds what it found: the list
// on screen stays as it is, line for line, and its notes count on where
// they are read. A change, or the operator's own edit, writes it afresh.
TEST(Alerts, TheSameFaultsAgainLeaveTheListOnScreenAndItsNotesCountOn) {
    Rig r;
    QPlainTextEdit* list = r.w().编辑框6;
    r.w().编辑框1->setPlainText(QStringLiteral("a\nb\nc"));
    r.w().按钮3->click();
    r.tick({"b", "c"});
    int writes = 0;
    QObject::connect(list->document(), &QTextDocument::contentsChanged, [&] { ++writes; });
    const QPalette red = list->palette();
    r.tick({"b", "c"});
    r.tick({"b", "c"});
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(list->toPlainText(), QStringLiteral("b\nc"));
    EXPECT_EQ(list->palette(), red);
    EXPECT_EQ(tooltipOfLine(list, 1), u(u8"1000 毫秒内无回应 · 自 14:03:05 起，连续 3 次"));
    EXPECT_EQ(
        list->accessibleDescription(),
        u(u8"b：1000 毫秒内无回应 · 自 14:03:05 起，连续 3 次\nc：1000 毫秒内无回应 · 自 14:03:05 起，连续 3 次"));

    // Another reason is another list.
    r.echo->unresolved = {"c"};
    r.tick({"b", "c"});
    EXPECT_GT(writes, 0);
    EXPECT_EQ(tooltipOfLine(list, 1), u(u8"名称无法解析 · 自 14:03:05 起，连续 4 次"));

    // What the operator typed into the list is replaced by the next check.
    r.echo->unresolved.clear();
    r.tick({"b", "c"});
    list->appendPlainText(QStringLiteral("typed"));
    writes = 0;
    r.tick({"b", "c"});
    EXPECT_GT(writes, 0);
    EXPECT_EQ(list->toPlainText(), QStringLiteral("b\nc"));
    EXPECT_EQ(tooltipOfLine(list, 0), u(u8"1000 毫秒内无回应 · 自 14:03:05 起，连续 6 次"));
}

// A lossy link (one check in three lost, in pairs): announced until it is
// unstable, then quiet, while the event log keeps every change.
TEST(Alerts, AFlappingHostIsAnnouncedOnceUnstableAndLoggedAlways) {
    Rig r;
    const qsizetype logged = r.logLines().size(); // the log is the test program's
    r.w().编辑框1->setPlainText(QStringLiteral("a"));
    r.w().按钮3->click();
    for (int cycle = 0; cycle < 5; ++cycle) {
        r.tick({"a"});
        r.tick({"a"});
        r.tick({});
    }
    EXPECT_EQ(r.notices, (std::vector<QString>{
                             u(u8"[1]! 1 台主机故障 | a：1000 毫秒内无回应"),
                             QStringLiteral("close [1]"),
                             u(u8"[0] 主机恢复 | a：故障持续 8 秒"),
                             u(u8"[1]! 1 台主机故障 | a：1000 毫秒内无回应"),
                             QStringLiteral("close [1]"),
                             u(u8"[0] 主机不稳定 | a：最近 20 次检测中变化 4 次"),
                         }));
    EXPECT_EQ(r.logLines().size() - logged, 10); // five outages, five recoveries
    EXPECT_TRUE(r.w().编辑框6->toPlainText().isEmpty());
    r.tick({"a"});
    EXPECT_TRUE(r.w().编辑框6->accessibleDescription().endsWith(u(u8" · 不稳定")))
        << r.w().编辑框6->accessibleDescription().toStdString();
    r.w().按钮5->click();
}

// The whole list silent in one check: this computer's network is blamed.
TEST(Alerts, AWholeListGoneAtOnceIsOurOwnNetwork) {
    Rig r;
    const qsizetype logged = r.logLines().size();
    r.w().编辑框1->setPlainText(QStringLiteral("a\n# 注释\n127.0.0.1-2"));
    r.w().按钮3->click();
    const std::set<QByteArray> all{"a", "127.0.0.1", "127.0.0.2"};
    r.tick(all);
    r.tick(all);
    r.tick(all);
    r.tick({});
    EXPECT_EQ(r.notices, (std::vector<QString>{
                             u(u8"[1]! 全部 3 台主机无回应 | 可能是本机网络中断\n自 14:03:05 起"),
                             QStringLiteral("close [1]"),
                             u(u8"[0] 网络已恢复 | 本机网络中断了 12 秒（自 14:03:05 起）"),
                         }));
    EXPECT_EQ(r.logLines().size() - logged, 6); // every host's lines as usual
    r.w().按钮5->click();
}

TEST(Alerts, TheAddressListTellsEachLinesLastResult) {
    Rig r;
    r.echo->rttUs = 312;
    r.w().编辑框1->setPlainText(QStringLiteral("a\n127.0.0.1-4\nb"));
    r.singleCheck({"127.0.0.2", "b"});
    r.singleCheck({"127.0.0.2", "127.0.0.3", "b"});
    QPlainTextEdit* list = r.w().编辑框1;
    EXPECT_EQ(tooltipOfLine(list, 0), u(u8"正常，往返 0.3 毫秒"));
    EXPECT_EQ(tooltipOfLine(list, 1), u(u8"4 个地址中 2 个正常，2 个故障"));
    EXPECT_EQ(tooltipOfLine(list, 2), u(u8"1000 毫秒内无回应 · 自 14:03:05 起，连续 2 次"));
    // A line typed since has no result yet; the others keep theirs.
    list->setPlainText(QStringLiteral("new\nb\na"));
    EXPECT_EQ(tooltipOfLine(list, 0), QString());
    EXPECT_EQ(tooltipOfLine(list, 1), u(u8"1000 毫秒内无回应 · 自 14:03:05 起，连续 2 次"));
    EXPECT_EQ(tooltipOfLine(list, 2), u(u8"正常，往返 0.3 毫秒"));
}

// A log that cannot be written costs the log alone: the checks, the notices
// and the window go on, and no box opens.
TEST(Alerts, AnUnwritableLogStopsNothing) {
    QTemporaryDir state;
    ASSERT_TRUE(state.isValid());
    QFile blocker(state.path() + QStringLiteral("/hostwatch"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the log's folder should be
    // The folder the log goes under: XDG_STATE_HOME on Linux, LOCALAPPDATA on Windows.
    const char* const homes[] = {"XDG_STATE_HOME", "LOCALAPPDATA"};
    QByteArray old[2];
    for (int i = 0; i < 2; ++i) {
        old[i] = qgetenv(homes[i]);
        qputenv(homes[i], QFile::encodeName(state.path()));
    }
    Rig r;
    for (int i = 0; i < 2; ++i)
        qputenv(homes[i], old[i]);
    r.w().编辑框1->setPlainText(QStringLiteral("a"));
    r.w().按钮3->click();
    r.tick({"a"});
    r.tick({"a"});
    r.tick({});
    EXPECT_EQ(r.notices.size(), 3u); // shown, closed, and the recovery
    EXPECT_TRUE(r.logLines().isEmpty());
    EXPECT_EQ(r.w().时钟1.period(), 3000);
    EXPECT_TRUE(openMessageBoxes().isEmpty());
    r.w().按钮5->click();
}

// A large outage goes to the log whole: the lines of one check are one append,
// and the log moves aside before it, never inside it, however large it is.
TEST(Alerts, ALargeOutageLandsWholeInTheLog) {
    QTemporaryDir state;
    ASSERT_TRUE(state.isValid());
    // The folder the log goes under: XDG_STATE_HOME on Linux, LOCALAPPDATA on Windows.
    const char* const homes[] = {"XDG_STATE_HOME", "LOCALAPPDATA"};
    QByteArray old[2];
    for (int i = 0; i < 2; ++i) {
        old[i] = qgetenv(homes[i]);
        qputenv(homes[i], QFile::encodeName(state.path()));
    }
    Rig r;
    for (int i = 0; i < 2; ++i)
        qputenv(homes[i], old[i]);
    const QString path = r.program->eventLog().path();
    ASSERT_TRUE(path.startsWith(state.path()));

    // Earlier events fill half the log.
    QByteArray earlier;
    while (earlier.size() < platform::EventLog::kRotateBytes / 2)
        earlier += u(u8"2026-12-12T09:00:00+08:00\tdown\tolder.example\t1000 毫秒内无回应\n").toUtf8();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(earlier), earlier.size());
    }

    constexpr int kHosts = 20000;
    QStringList hosts;
    std::set<QByteArray> silent;
    for (int i = 0; i < kHosts; ++i) {
        // With its description, as the fault list and the log show it: over 2 MiB in all.
        hosts.append(QStringLiteral("host-%1.example ").arg(i) + u(u8"机房服务器 第三排机柜 上联交换机 端口 ") +
                     QString::number(i % 48));
        silent.insert(QStringLiteral("host-%1.example").arg(i).toLatin1());
    }
    r.w().编辑框1->setPlainText(hosts.join(QLatin1Char('\n')));
    r.singleCheck(silent);
    r.singleCheck(silent); // the second miss in a row: all 20,000 confirmed down in this check

    QStringList expected;
    for (const QString& h : hosts)
        expected.append(u(u8"2026-12-13T14:03:09+08:00\tdown\t") + h + u(u8"\t1000 毫秒内无回应"));
    const QStringList logged = r.logLines();
    EXPECT_EQ(logged.size(), kHosts);
    EXPECT_TRUE(logged == expected) << "first line: " << (logged.isEmpty() ? "" : logged.front().toStdString());
    QFile aside(path + QStringLiteral(".1"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    const QByteArray before = aside.readAll();
    EXPECT_TRUE(before == earlier);
    // Whatever the split, none of the outage may be lost.
    const qsizetype kept = QString::fromUtf8(before).count(QStringLiteral("\tdown\thost-")) + logged.size();
    EXPECT_EQ(kept, kHosts);
}

} // namespace
