// Notices as the tray icon's balloons (the notifier of Windows): what a
// balloon shows of a notice, and a notice with no icon to show it is dropped.
#include "platform/tray_notices.h"

#include <gtest/gtest.h>

#include <QSystemTrayIcon>

namespace {

using platform::Balloon;
using platform::Notice;
using platform::Urgency;

QString lines(int count, const QString& line) {
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << line.arg(i);
    return out.join(QLatin1Char('\n'));
}

} // namespace

TEST(TrayNotices, WhatABalloonShowsOfANotice) {
    const QString host = QStringLiteral("192.168.100.%1 打印机：1000 毫秒内无回应"); // 27 or 28 characters
    const QString tenHosts = lines(10, host);
    const QString longLine(300, QLatin1Char('x'));
    QString pairAtTheCut(251, QLatin1Char('y'));
    pairAtTheCut += QStringLiteral("😀😀😀"); // the cut falls inside the first pair
    struct {
        const char* name;
        Notice notice;
        Balloon expected;
    } const cases[] = {
        {"critical: the warning icon",
         {QStringLiteral("3 台主机故障"), QStringLiteral("a：x\nb：y"), Urgency::Critical},
         {QStringLiteral("3 台主机故障"), QStringLiteral("a：x\nb：y"), QSystemTrayIcon::Warning}},
        {"normal: the information icon",
         {QStringLiteral("主机恢复"), QStringLiteral("a：故障持续 3 分 5 秒"), Urgency::Normal},
         {QStringLiteral("主机恢复"), QStringLiteral("a：故障持续 3 分 5 秒"), QSystemTrayIcon::Information}},
        {"ten hosts: the whole lines that fit, then a line of more",
         {QStringLiteral("10 台主机故障"), tenHosts, Urgency::Critical},
         {QStringLiteral("10 台主机故障"), lines(8, host) + QStringLiteral("\n…"), QSystemTrayIcon::Warning}},
        {"one line too long is cut",
         {QString(70, QLatin1Char('t')), longLine, Urgency::Normal},
         {QString(62, QLatin1Char('t')) + QStringLiteral("…"), QString(254, QLatin1Char('x')) + QStringLiteral("…"),
          QSystemTrayIcon::Information}},
        {"never inside a surrogate pair",
         {QStringLiteral("s"), pairAtTheCut, Urgency::Normal},
         {QStringLiteral("s"), QString(251, QLatin1Char('y')) + QStringLiteral("😀…"), QSystemTrayIcon::Information}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Balloon b = platform::balloonOf(c.notice);
        EXPECT_EQ(b.title, c.expected.title);
        EXPECT_EQ(b.text, c.expected.text);
        EXPECT_EQ(b.icon, c.expected.icon);
        EXPECT_LE(b.title.size(), 63);
        EXPECT_LE(b.text.size(), 255);
    }
}

// Nothing to show it on: no icon, an icon never shown, an icon gone.
TEST(TrayNotices, WithoutAShownIconANoticeIsDropped) {
    const auto notifier = platform::makeTrayNotifier();
    const Notice notice{QStringLiteral("1 台主机故障"), QStringLiteral("h：x"), Urgency::Critical};
    platform::setNoticeTrayIcon(nullptr);
    notifier->notify(notice);
    {
        QSystemTrayIcon hidden;
        platform::setNoticeTrayIcon(&hidden);
        notifier->notify(notice);
        EXPECT_FALSE(hidden.isVisible());
    }
    notifier->notify(notice); // the icon is gone: nothing is left to reach
}
