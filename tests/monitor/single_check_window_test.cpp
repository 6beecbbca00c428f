// The single check through the real window, offscreen, against the loopback
// range of the test's own network namespace.

#include "app/application.h"
#include "tests/monitor/netns_fixture.h"
#include "tests/support/message_boxes.h"

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolTip>
#include <gtest/gtest.h>
#include <map>

namespace {

using namespace netns;

class SingleCheckWindow : public netns::Fixture {
protected:
    void SetUp() override {
        netns::Fixture::SetUp();
        if (IsSkipped())
            return;
        nft("add rule ip hw in ip daddr 127.0.2.0/24 icmp type echo-request drop");
        ASSERT_TRUE(m_dir.isValid());
        m_app = std::make_unique<app::Application>(m_dir.path());
        QAccessible::setActive(true); // a screen reader listens: the fault list describes its notes
    }

    QString check(const QString& list) {
        m_app->window().编辑框1->setPlainText(list);
        m_app->window().按钮2->click();
        return m_app->window().编辑框6->toPlainText();
    }

    QColor colour() const { return m_app->window().编辑框6->palette().color(QPalette::Text); }

    QTemporaryDir m_dir;
    std::unique_ptr<app::Application> m_app;
};

TEST_F(SingleCheckWindow, SilentHostsInRedAsTypedThenAllClearInGreen) {
    EXPECT_EQ(check(QStringLiteral("127.0.0.1\n127.0.2.1\n\n 127.0.0.2 \n127.0.2.1\n")),
              QStringLiteral("127.0.2.1\n127.0.2.1"));
    EXPECT_EQ(colour(), QColor(255, 0, 0));

    EXPECT_EQ(check(QStringLiteral(" 127.0.0.1\nlocalhost\n127.0.0.3\n")), QStringLiteral("所有主机正常"));
    EXPECT_EQ(colour(), QColor(0, 255, 0));

    EXPECT_EQ(check(QStringLiteral("127.0.2.9")), QStringLiteral("127.0.2.9"));
    EXPECT_EQ(colour(), QColor(255, 0, 0));

    EXPECT_EQ(check(QString()), QStringLiteral("所有主机正常"));
    EXPECT_EQ(colour(), QColor(0, 255, 0));
}

TEST_F(SingleCheckWindow, WithoutEchoServiceTheOperatorIsToldOnceAndEveryHostIsFaulty) {
    usePingSockets(false);
    WithoutCapability noRaw(CAP_NET_RAW);
    EXPECT_EQ(check(QStringLiteral("127.0.0.1\nlocalhost")), QStringLiteral("127.0.0.1\nlocalhost"));
    const QStringList first = dismissMessageBoxes();
    EXPECT_EQ(check(QStringLiteral("127.0.0.1")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(colour(), QColor(255, 0, 0));
    EXPECT_TRUE(dismissMessageBoxes().isEmpty()) << "told once";
    ASSERT_EQ(first.size(), 1);
    const QString text = first[0];
    EXPECT_TRUE(text.contains(QStringLiteral("ping_group_range"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("setcap"))) << "a capability on a Qt program: " << text.toStdString();
}

// Ranges through the window with either socket kind: every member probed
// exactly once (nft counts the requests leaving), the silent ones listed one
// by one, lines that are no range listed as typed, and every fault line's
// reason on hover and in the accessible description.
class RangeWindow : public SingleCheckWindow, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        SingleCheckWindow::SetUp();
        if (IsSkipped())
            return;
        usePingSockets(GetParam());
        for (int net = 1; net <= 2; ++net)
            for (int host = 0; host < 16; ++host)
                nft("add rule ip hw out ip daddr " + address(net, host) + " icmp type echo-request counter");
        nft("add rule ip hw out ip daddr != { 127.0.1.0/28, 127.0.2.0/28 } icmp type echo-request counter");
    }

    static std::string address(int net, int host) {
        return "127.0." + std::to_string(net) + "." + std::to_string(host);
    }

    // Requests counted per destination, "other" for all the rest.
    static std::map<std::string, int> requests() {
        QProcess nftList;
        nftList.start(QStringLiteral("nft"), {QStringLiteral("list"), QStringLiteral("chain"), QStringLiteral("ip"),
                                              QStringLiteral("hw"), QStringLiteral("out")});
        EXPECT_TRUE(nftList.waitForFinished(10000));
        const QString out = QString::fromUtf8(nftList.readAllStandardOutput());
        std::map<std::string, int> counts;
        static const QRegularExpression rule(
            QStringLiteral(R"(ip daddr (!= \{[^}]*\}|[0-9.]+) icmp type echo-request counter packets (\d+))"));
        for (auto it = rule.globalMatch(out); it.hasNext();) {
            const auto m = it.next();
            const QString to = m.captured(1);
            counts[to.startsWith(QLatin1Char('!')) ? "other" : to.toStdString()] = m.captured(2).toInt();
        }
        EXPECT_EQ(counts.size(), 33u) << out.toStdString();
        return counts;
    }

    QString tooltipOfLine(int line) {
        QPlainTextEdit* edit = m_app->window().编辑框6;
        QTextCursor c(edit->document()->findBlockByNumber(line));
        const QPoint pos = edit->cursorRect(c).center();
        QHelpEvent help(QEvent::ToolTip, pos, edit->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(edit->viewport(), &help);
        return help.isAccepted() && QToolTip::isVisible() ? QToolTip::text() : QString();
    }

    // A checked host's note: its reason, since when (a time of today) and
    // how many checks in a row. Lines that name no host have the reason alone.
    static QString hostNote(const QString& reason, int times = 1) {
        return QRegularExpression::escape(reason) +
               QStringLiteral(" · 自 \\d\\d:\\d\\d:\\d\\d 起，连续 %1 次").arg(times);
    }
    static bool matches(const QString& text, const QString& pattern) {
        return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
    }
};

TEST_P(RangeWindow, MembersProbedOnceSilentOnesListedWithTheirReasons) {
    // A label over 63 bytes cannot be put into a query, so nothing is sent.
    const QString tooLong = QString(70, QLatin1Char('x')) + QStringLiteral(".example");
    m_app->window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_app->window()));
    const QString faults = check(QStringLiteral("127.0.1.0/29\n 127.0.2.4-6\n127.0.1.9-127.0.1.10\n127.0.1.8/31\n"
                                                "127.0.1.0/33\n127.0.2.0/8\n127.0.2.7-3\n") +
                                 tooLong);
    EXPECT_EQ(faults,
              QStringLiteral("127.0.2.4\n127.0.2.5\n127.0.2.6\n127.0.1.0/33\n127.0.2.0/8\n127.0.2.7-3\n") + tooLong);
    EXPECT_EQ(colour(), QColor(255, 0, 0));

    std::map<std::string, int> expected{{"other", 0}};
    for (int host = 0; host < 16; ++host) {
        expected[address(1, host)] = host >= 1 && host <= 10 && host != 7 ? 1 : 0;
        expected[address(2, host)] = host >= 4 && host <= 6 ? 1 : 0;
    }
    expected["127.0.1.9"] = 2; // named by two ranges
    EXPECT_EQ(requests(), expected);

    const QString silent = hostNote(QStringLiteral("1000 毫秒内无回应"));
    const QString reasons[] = {silent,
                               silent,
                               silent,
                               QStringLiteral("不是地址、名称或范围"),
                               QStringLiteral("范围过大（超过 65536 个地址）"),
                               QStringLiteral("不是地址、名称或范围"),
                               hostNote(QStringLiteral("名称无法解析"))};
    QString description;
    const QStringList lines = faults.split(QLatin1Char('\n'));
    for (int i = 0; i < 7; ++i) {
        EXPECT_TRUE(matches(tooltipOfLine(i), reasons[i])) << i << ": " << tooltipOfLine(i).toStdString();
        description += (i ? QStringLiteral("\n") : QString()) + QRegularExpression::escape(lines[i]) +
                       QStringLiteral("：") + reasons[i];
    }
    EXPECT_TRUE(matches(m_app->window().编辑框6->accessibleDescription(), description))
        << m_app->window().编辑框6->accessibleDescription().toStdString();

    // The all-clear leaves no reason behind.
    EXPECT_EQ(check(QStringLiteral("127.0.1.4-5")), QStringLiteral("所有主机正常"));
    EXPECT_EQ(tooltipOfLine(0), QString());
    EXPECT_EQ(m_app->window().编辑框6->accessibleDescription(), QString());
}

INSTANTIATE_TEST_SUITE_P(SocketKinds, RangeWindow, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "Ping" : "Raw"; });

// Lines as operators write them, through the window with either socket kind:
// only the host of each line is checked (names from the namespace's hosts
// file, CMakeLists.txt), leading zeros are decimal, a number that is no
// address is never sent, and each fault is listed with its description; the
// caption counts the lines listed.
TEST_P(RangeWindow, DescriptionsAndCommentsAndLeadingZeros) {
    nft("add rule ip6 hw out icmpv6 type echo-request counter");
    const QString faults = check(QStringLiteral("# 机房 A\n"
                                                "printer.test 打印机\n"
                                                "127.000.001.010 旁路\n"
                                                "\n"
                                                "::1 本机\n"
                                                "[::1]\t本机\n"
                                                "::1%lo　本机\n"
                                                "127.0.2.0/30 机房\n"
                                                "127.0.1.1 - 2 x\n"
                                                "  # 机房 B\n"
                                                "silent.test 打印机２\n"
                                                "127.1 旧写法\n"));
    EXPECT_EQ(faults, QStringLiteral("127.0.2.1 机房\n127.0.2.2 机房\nsilent.test 打印机２\n127.1 旧写法"));
    const QRegularExpression caption(QStringLiteral("检测，4 台故障$"));
    EXPECT_TRUE(caption.match(m_app->window().windowTitle()).hasMatch()) << m_app->window().windowTitle().toStdString();

    std::map<std::string, int> expected{{"other", 0}}; // "127.1" is not 127.0.0.1
    for (int net = 1; net <= 2; ++net)
        for (int host = 0; host < 16; ++host)
            expected[address(net, host)] = 0;
    for (const char* sent :
         {"127.0.1.3", "127.0.1.10", "127.0.2.1", "127.0.2.2", "127.0.1.1", "127.0.1.2", "127.0.2.9"})
        expected[sent] = 1;
    EXPECT_EQ(requests(), expected);
    QProcess nftList;
    nftList.start(QStringLiteral("nft"), {QStringLiteral("list"), QStringLiteral("chain"), QStringLiteral("ip6"),
                                          QStringLiteral("hw"), QStringLiteral("out")});
    ASSERT_TRUE(nftList.waitForFinished(10000));
    EXPECT_TRUE(nftList.readAllStandardOutput().contains("counter packets 3 ")) << "::1 three times";

    const QString silent = hostNote(QStringLiteral("1000 毫秒内无回应"));
    EXPECT_TRUE(matches(tooltipOfLine(0), silent)) << tooltipOfLine(0).toStdString();
    EXPECT_TRUE(matches(tooltipOfLine(2), silent)) << tooltipOfLine(2).toStdString();
    EXPECT_EQ(tooltipOfLine(3), QStringLiteral("不是地址、名称或范围"));
}

// IPv6 hosts through the window with either socket kind: ::1 (the one IPv6
// address of the namespace) answering in its written forms, then silenced
// and rejected on input, each fault with its reason.
class Ipv6Window : public RangeWindow {};

TEST_P(Ipv6Window, AnsweringSilentAndRejectedWithTheirReasons) {
    m_app->window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_app->window()));
    EXPECT_EQ(check(QStringLiteral("::1\n [::1]\n::1%lo\n0:0::1")), QStringLiteral("所有主机正常"));
    EXPECT_EQ(colour(), QColor(0, 255, 0));

    nft("add rule ip6 hw in icmpv6 type echo-request drop");
    EXPECT_EQ(check(QStringLiteral("127.0.0.1\n::1\nfe80::1%hw-none0")), QStringLiteral("::1\nfe80::1%hw-none0"));
    EXPECT_EQ(colour(), QColor(255, 0, 0));
    EXPECT_TRUE(matches(tooltipOfLine(0), hostNote(QStringLiteral("1000 毫秒内无回应"))));
    EXPECT_TRUE(matches(tooltipOfLine(1), hostNote(QStringLiteral("IPv6 地址的区域（“%”后的网络接口）在本机不存在"))));

    // ::1 keeps its state though the list around it changed: its second failure in a row.
    run("nft flush chain ip6 hw in");
    nft("add rule ip6 hw in icmpv6 type echo-request reject with icmpv6 type addr-unreachable");
    EXPECT_EQ(check(QStringLiteral("::1")), QStringLiteral("::1"));
    EXPECT_TRUE(
        matches(tooltipOfLine(0), hostNote(QStringLiteral("ICMPv6 差错：目标不可达（地址不可达），来自 ::1"), 2)))
        << tooltipOfLine(0).toStdString();
}

INSTANTIATE_TEST_SUITE_P(SocketKinds, Ipv6Window, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "Ping" : "Raw"; });

} // namespace
