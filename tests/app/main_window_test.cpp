// The main window as the operator meets it: controls, keyboard and focus,
// the control operations, the message box and the monitoring clock.
#include "app/main_window.h"
#include "platform/timer.h"
#include "platform/toolkit.h"
#include "tests/support/wait_for.h"

#include <QAccessible>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <gtest/gtest.h>
#include <limits>

using app::MainWindow;

namespace {

// Every object name, caption and note in these tests passes through here, so lookups by objectName
// compare against the decoded text.
QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// One expected control: the object name findChild looks it up by, the kind that picks which checks
// apply, the parent's object name, its geometry at scale 1 in the parent's coordinates, and its
// caption, which is empty for edit boxes.
struct ControlRow {
    const char* name;
    const char* kind; // group, multi, single, label, check, button
    const char* parent;
    QRect geometry;
    const char* caption;
};

// The layout at scale 1. A child's rectangle is relative to its group box, so 标签1 at (16, 13) lies
// inside 分组框2. The scaling test reuses these rows and multiplies each one by the scale.
const ControlRow kControls[] = {
    {"分组框1", "group", "MainWindow", {16, 24, 144, 328}, "地址列表"},
    {"编辑框1", "multi", "分组框1", {11, 24, 120, 296}, ""},
    {"分组框2", "group", "MainWindow", {176, 24, 224, 80}, "发件箱设置"},
    {"标签1", "label", "分组框2", {16, 13, 40, 16}, "服务器"},
    {"编辑框2", "single", "分组框2", {64, 13, 136, 16}, ""},
    {"标签2", "label", "分组框2", {16, 32, 40, 16}, "账号"},
    {"编辑框3", "single", "分组框2", {64, 32, 136, 16}, ""},
    {"标签3", "label", "分组框2", {16, 51, 40, 16}, "密码"},
    {"编辑框4", "single", "分组框2", {64, 51, 136, 16}, ""},
    {"分组框3", "group", "MainWindow", {176, 112, 224, 40}, "收件箱"},
    {"标签4", "label", "分组框3", {16, 16, 40, 16}, "收件箱"},
    {"编辑框5", "single", "分组框3", {64, 16, 136, 16}, ""},
    {"选择框1", "check", "MainWindow", {179, 160, 69, 24}, "启用邮件"},
    {"按钮1", "button", "MainWindow", {252, 159, 68, 24}, "发件测试"},
    {"按钮4", "button", "MainWindow", {330, 159, 68, 24}, "保存"},
    {"分组框4", "group", "MainWindow", {176, 192, 224, 120}, "故障IP列表"},
    {"编辑框6", "multi", "分组框4", {8, 16, 208, 96}, ""},
    {"按钮2", "button", "MainWindow", {178, 326, 72, 24}, "单次检测"},
    {"按钮3", "button", "MainWindow", {256, 326, 72, 24}, "循环监控"},
    {"按钮5", "button", "MainWindow", {337, 326, 72, 24}, "停止监控"},
};

// The twelve controls Tab walks through; labels and group boxes take no part. Tab from the last,
// 按钮5, wraps round to index 0.
const char* const kTabOrder[] = {"编辑框1", "编辑框2", "编辑框3", "编辑框4", "编辑框5", "按钮1",
                                 "按钮2",   "按钮3",   "编辑框6", "选择框1", "按钮4",   "按钮5"};

// Each TEST_F gets a freshly built MainWindow, which stays hidden until showActive is called.
class MainWindowTest : public ::testing::Test {
protected:
    // Key clicks go to the focus widget, and there is none until the window is active; being
    // exposed is not enough, so the two waits come in this order.
    void showActive() {
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    }
    // Searches all descendants, not only direct children, because edit boxes and labels sit inside
    // group boxes; returns nullptr if no widget has the name.
    QWidget* child(const char* name) { return w.findChild<QWidget*>(u(name)); }
    // Returns an empty name when no widget has focus, so a comparison then fails with a readable
    // message instead of crashing.
    QString focused() {
        QWidget* f = QApplication::focusWidget();
        return f ? f->objectName() : QString();
    }

    MainWindow w;
};

// The kind in each row decides which widget class the control must cast to and which properties
// are checked on it.
TEST_F(MainWindowTest, EveryControlHasItsKindParentGeometryAndCaption) {
    for (const ControlRow& row : kControls) {
        SCOPED_TRACE(row.name);
        QWidget* c = child(row.name);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->parentWidget()->objectName(), u(row.parent));
        // Copied into a std::string so that == compares text rather than pointers.
        const std::string kind = row.kind;
        QRect expected = row.geometry;
        if (kind == "single") {
            // Only the height may grow, to one line of the box's font.
            EXPECT_GE(c->height(), 16);
            // The bound is the larger of 16 and the line height plus 4. With a 14-pixel line the
            // box may be 16 to 18 pixels tall; with a 10-pixel line it must be exactly 16.
            EXPECT_LE(c->height(), c->fontMetrics().height() + 4 > 16 ? c->fontMetrics().height() + 4 : 16);
            // Takes the actual height into the expected rectangle, so the comparison below checks
            // only x, y and width for these boxes.
            expected.setHeight(c->height());
        }
        EXPECT_EQ(c->geometry(), expected);
        if (kind == "group") {
            auto* g = qobject_cast<QGroupBox*>(c);
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(g->title(), u(row.caption));
            // Only the horizontal bits are compared; any vertical alignment passes.
            EXPECT_EQ(g->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        } else if (kind == "label") {
            auto* l = qobject_cast<QLabel*>(c);
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(l->text(), u(row.caption));
            EXPECT_EQ(l->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
            EXPECT_EQ(l->focusPolicy(), Qt::NoFocus);
        } else if (kind == "button") {
            auto* b = qobject_cast<QPushButton*>(c);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->text(), u(row.caption));
            EXPECT_FALSE(b->isDefault());
            EXPECT_FALSE(b->autoDefault());
        } else if (kind == "check") {
            auto* b = qobject_cast<QCheckBox*>(c);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->text(), u(row.caption));
            EXPECT_FALSE(b->isChecked());
            EXPECT_FALSE(b->isTristate());
        } else if (kind == "multi") {
            auto* e = qobject_cast<QPlainTextEdit*>(c);
            ASSERT_NE(e, nullptr);
            EXPECT_TRUE(e->toPlainText().isEmpty());
            EXPECT_EQ(e->font().pointSize(), 9);
            // 9 points are 12 pixels at 96 dots per inch: the same lines as a 12-pixel font.
            QFont twelvePixels = e->font();
            twelvePixels.setPixelSize(12);
            // Comparing line heights rather than point sizes makes the test fail wherever 9 points
            // does not render as 12 pixels.
            EXPECT_EQ(QFontMetrics(e->font()).height(), QFontMetrics(twelvePixels).height());
#ifndef _WIN32 // Wine's font engine reports no pixel size (-1) for a font asked for in points
            EXPECT_EQ(QFontInfo(e->font()).pixelSize(), 12);
#endif
            EXPECT_EQ(e->font().weight(), QFont::Normal);
            EXPECT_FALSE(e->font().italic() || e->font().underline() || e->font().strikeOut());
            EXPECT_EQ(e->lineWrapMode(), QPlainTextEdit::WidgetWidth);
            // Together with the next line, long lines wrap at the widget's width instead of
            // scrolling sideways.
            EXPECT_EQ(e->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
            EXPECT_EQ(e->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            // Tab moves focus out of the box instead of inserting a tab character; the Tab-order
            // test relies on this for 编辑框1 and 编辑框6.
            EXPECT_TRUE(e->tabChangesFocus());
            EXPECT_FALSE(e->isReadOnly());
        } else if (kind == "single") {
            auto* e = qobject_cast<QLineEdit*>(c);
            ASSERT_NE(e, nullptr);
            EXPECT_TRUE(e->text().isEmpty());
            // The largest int, so nothing typed or set is cut; the control-operations test sets
            // 100000 characters.
            EXPECT_EQ(e->maxLength(), std::numeric_limits<int>::max());
            EXPECT_EQ(e->echoMode(), QLineEdit::Normal);
            EXPECT_TRUE(e->alignment() & Qt::AlignLeft);
            EXPECT_TRUE(e->hasFrame());
        }
        // Every control fits inside its parent, and so inside the window.
        EXPECT_TRUE(c->parentWidget()->rect().contains(c->geometry())) << row.name;
    }
}

TEST_F(MainWindowTest, WindowIsFixedSizeWithMinimizeButOnlyNoMaximize) {
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    // The outer 420 x 394 less the frame: 3 pixels left, right and below, 23 above with the title bar.
    EXPECT_EQ(w.size(), QSize(414, 368));
    const Qt::WindowFlags f = w.windowFlags();
    EXPECT_TRUE(f & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(f & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(f & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(f & Qt::MSWindowsFixedSizeDialogHint); // on Windows, a thin frame that does not resize
    EXPECT_TRUE(w.windowTitle().isEmpty());
    EXPECT_FALSE(w.windowIcon().isNull());
    // Requires an actual 32 by 32 image, not only a non-null icon.
    EXPECT_FALSE(w.windowIcon().pixmap(32, 32).isNull());
    EXPECT_EQ(w.parentWidget(), nullptr);
    // A period of 0 means stopped, as the timer tests below show.
    EXPECT_EQ(w.时钟1.period(), 0);
}

// The layout follows the default font: its pixel size over 12, never below 1.
TEST(MainWindowLayout, ScaleIsTheDefaultFontsPixelsOverTwelve) {
    // Keeps the application's default family and style, changing only the size.
    const auto points = [](double pt) {
        QFont f;
        f.setPointSizeF(pt);
        return f;
    };
    QFont pixels24;
    pixels24.setPixelSize(24);
    // Worked: 11 pt at 96 dpi is 11 × 96 / 72 ≈ 14.67 pixels, and over 12 that is 11/9. 9 pt at
    // 144 dpi is 18 pixels, so 1.5. 24 pixels gives 2. 7 pt is about 9.33 pixels, giving 0.78,
    // which is raised to 1.
    const struct {
        const char* name;
        QFont font;
        double dpi;
        double scale;
    } cases[] = {
        {"9 pt at 96 dpi, the layout's own", points(9), 96, 1},       {"GNOME's 11 pt", points(11), 96, 11.0 / 9},
        {"9 pt at 144 dpi (text scaled 150 %)", points(9), 144, 1.5}, {"a font given in pixels", pixels24, 96, 2},
        {"a smaller font shrinks nothing", points(7), 96, 1},
    };
    // EXPECT_DOUBLE_EQ allows a few units in the last place, so 11.0 / 9 reached by another order
    // of operations still matches.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(MainWindow::layoutScale(c.font, c.dpi), c.scale) << c.name;

    // Edges are scaled, so that neighbours still meet and nothing drifts.
    EXPECT_EQ(MainWindow::scaled({16, 24, 144, 328}, 1), QRect(16, 24, 144, 328));
    EXPECT_EQ(MainWindow::scaled({16, 24, 144, 328}, 2), QRect(32, 48, 288, 656));
    // Worked: left 16 × 11/9 ≈ 19.6 → 20, top 13 × 11/9 ≈ 15.9 → 16, right edge 56 × 11/9 ≈ 68.4 →
    // 68, bottom edge 29 × 11/9 ≈ 35.4 → 35. That gives width 68 − 20 = 48 and height 35 − 16 =
    // 19.
    EXPECT_EQ(MainWindow::scaled({16, 13, 40, 16}, 11.0 / 9), QRect(20, 16, 48, 19));
    // Left 64 × 11/9 ≈ 78.2 → 78, right edge 200 × 11/9 ≈ 244.4 → 244, so the width is 166.
    EXPECT_EQ(MainWindow::scaled({64, 13, 136, 16}, 11.0 / 9), QRect(78, 16, 166, 19)); // 20 + 48 < 78: apart as before
    // 414 × 11/9 = 506 exactly; 368 × 11/9 ≈ 449.8 rounds to 450.
    EXPECT_EQ(MainWindow::scaled({0, 0, 414, 368}, 11.0 / 9).size(), QSize(506, 450));
}

// At a larger default font every rectangle and the window grow by the scale,
// and the two lists' font with them.
TEST(MainWindowLayout, EveryRectangleGrowsWithTheDefaultFont) {
    // The application font is process-wide state, so it is saved here and put back at the end for
    // the tests that follow.
    const QFont before = QApplication::font();
    QFont larger = before;
    larger.setPointSizeF(13.5); // 18 pixels at 96 dpi
    QApplication::setFont(larger);
    {
        MainWindow w;
        // At 96 dpi, 13.5 pt is 18 pixels, giving a scale of 1.5. The assertion stops the test if
        // the scale is too close to 1 for scaled and unscaled rectangles to be told apart.
        const double scale = MainWindow::layoutScale(larger, w.logicalDpiY());
        ASSERT_GT(scale, 1.4);
        // An exact comparison: the window must reach the same double as layoutScale does.
        EXPECT_EQ(w.scale(), scale);
        EXPECT_EQ(w.size(), MainWindow::scaled({0, 0, 414, 368}, scale).size());
        EXPECT_EQ(w.minimumSize(), w.maximumSize());
        for (const ControlRow& row : kControls) {
            SCOPED_TRACE(row.name);
            auto* c = w.findChild<QWidget*>(u(row.name));
            ASSERT_NE(c, nullptr);
            QRect expected = MainWindow::scaled(row.geometry, scale);
            if (std::string(row.kind) == "single")
                expected.setHeight(std::max(expected.height(), c->fontMetrics().height() + 4));
            EXPECT_EQ(c->geometry(), expected);
            if (std::string(row.kind) == "multi") {
                // At a scale of 1.5 the lists' font becomes 13.5 points.
                EXPECT_DOUBLE_EQ(c->font().pointSizeF(), 9 * scale);
            }
            EXPECT_TRUE(c->parentWidget()->rect().contains(c->geometry()));
        }
    }
    QApplication::setFont(before);
}

// Measures the frame geometry, so the title bar is included, against the screen's available area.
// It allows 8 pixels of difference across and 16 down.
TEST_F(MainWindowTest, WindowIsCentredOnTheScreen) {
    showActive();
    const QRect area = w.screen()->availableGeometry();
    const QPoint centre = w.frameGeometry().center();
    EXPECT_LE(std::abs(centre.x() - area.center().x()), 8);
    EXPECT_LE(std::abs(centre.y() - area.center().y()), 16);
}

TEST_F(MainWindowTest, TabAndShiftTabFollowTheOrderAndWrap) {
    showActive();
    EXPECT_EQ(focused(), u("编辑框1")) << "focus starts in 编辑框1";
    const int n = int(std::size(kTabOrder));
    // Step i expects kTabOrder[i % n], so the last step, i = 12, checks the wrap from 按钮5 back to
    // 编辑框1.
    for (int i = 1; i <= n; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(focused(), u(kTabOrder[i % n])) << "Tab step " << i;
    }
    // (i + n) % n maps i = −1 to 11. The first Shift+Tab, from 编辑框1, wraps to 按钮5; the loop walks
    // back to 编辑框1 at i = 0, and the final step wraps again.
    for (int i = n - 1; i >= -1; --i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(focused(), u(kTabOrder[(i + n) % n])) << "Shift+Tab step " << i;
    }
}

TEST_F(MainWindowTest, EscClosesTheWindowFromAnyControl) {
    // The window is shown again on each pass because the plain Esc at the end hid it. 编辑框1 is
    // included to check that a multi-line box does not keep Esc for itself.
    for (const char* name : {"编辑框2", "编辑框1", "按钮1", "选择框1"}) {
        SCOPED_TRACE(name);
        showActive();
        child(name)->setFocus();
        QTest::keyClick(child(name), Qt::Key_Escape, Qt::ControlModifier);
        QTest::keyClick(child(name), Qt::Key_Escape, Qt::ShiftModifier);
        QTest::keyClick(child(name), Qt::Key_Escape, Qt::AltModifier);
        EXPECT_TRUE(w.isVisible()) << "Esc with a modifier does nothing";
        QTest::keyClick(child(name), Qt::Key_Escape);
        EXPECT_FALSE(w.isVisible());
    }
}

TEST_F(MainWindowTest, EnterDoesNothingInSingleLineBoxesAndOnButtons) {
    showActive();
    // QSignalSpy is a QObject and cannot be copied, so each spy is held through a unique_ptr.
    std::vector<std::unique_ptr<QSignalSpy>> clicks;
    for (const char* b : {"按钮1", "按钮2", "按钮3", "按钮4", "按钮5"})
        clicks.push_back(std::make_unique<QSignalSpy>(qobject_cast<QPushButton*>(child(b)), &QPushButton::clicked));
    // Text is set first, so the check at 415 shows whether Enter in 编辑框2 changed it.
    w.编辑框2->setText(u("mail.example"));
    for (const char* name : {"编辑框2", "编辑框5", "按钮1", "按钮4", "选择框1"}) {
        child(name)->setFocus();
        QTest::keyClick(child(name), Qt::Key_Return);
        // The keypad Enter is a separate key from Return, so both are sent.
        QTest::keyClick(child(name), Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(focused(), u(name));
    }
    for (auto& spy : clicks)
        EXPECT_EQ(spy->count(), 0);
    EXPECT_EQ(w.编辑框2->text(), u("mail.example"));
    EXPECT_FALSE(w.选择框1->isChecked());
    EXPECT_TRUE(w.isVisible());
    // Enter starts a new line in the multi-line boxes.
    w.编辑框1->setFocus();
    QTest::keyClicks(w.编辑框1, u("a"));
    QTest::keyClick(w.编辑框1, Qt::Key_Return);
    QTest::keyClicks(w.编辑框1, u("b"));
    // Through controls() the program sees a "\r\n" line break, while the widget holds "\n".
    EXPECT_EQ(w.controls().编辑框1->text(), u("a\r\nb"));
}

TEST_F(MainWindowTest, FocusReturnsToTheLastControlWhenReactivated) {
    showActive();
    w.编辑框4->setFocus();
    // A parentless QWidget is a top-level window of its own; activating it takes activation away
    // from w.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    EXPECT_EQ(focused(), u("编辑框4"));
}

TEST_F(MainWindowTest, EditBoxesAreNamedForScreenReaders) {
    // Each box's accessible name is the caption beside it: a label's text for 编辑框2 to 编辑框5, and
    // its group box's title for 编辑框1 and 编辑框6.
    const std::pair<const char*, const char*> names[] = {{"编辑框1", "地址列表"}, {"编辑框2", "服务器"},
                                                         {"编辑框3", "账号"},     {"编辑框4", "密码"},
                                                         {"编辑框5", "收件箱"},   {"编辑框6", "故障IP列表"}};
    for (auto [box, name] : names) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(child(box));
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->text(QAccessible::Name), u(name)) << box;
    }
    EXPECT_EQ(w.标签1->buddy(), w.编辑框2);
    EXPECT_EQ(w.标签4->buddy(), w.编辑框5);
}

TEST_F(MainWindowTest, ControlOperationsSpeakUnicodeAndCrlf) {
    // The platform::Controls view the program works through: text goes in and out with "\r\n"
    // breaks, colours as integers and check states as 0 or 1.
    platform::Controls& c = w.controls();
    // Multi-line boxes hold "\r\n" line breaks towards the program.
    const QString list = u("127.0.0.1\r\n\r\n  主机甲 \r\n");
    c.编辑框1->setText(list);
    // Blank lines and leading or trailing spaces are kept; only each "\r\n" becomes "\n".
    EXPECT_EQ(w.编辑框1->toPlainText(), u("127.0.0.1\n\n  主机甲 \n"));
    EXPECT_EQ(c.编辑框1->text(), list);
    c.编辑框3->setText(u("用户@例子.cn"));
    EXPECT_EQ(w.编辑框3->text(), u("用户@例子.cn"));
    EXPECT_EQ(c.编辑框3->text(), u("用户@例子.cn"));
    // A long value is not cut at the toolkit's default limit.
    const QString longText(100000, u'x');
    // 100000 characters is more than QLineEdit's default maxLength of 32767.
    c.编辑框2->setText(longText);
    EXPECT_EQ(c.编辑框2->text(), longText);

    c.编辑框6->setTextColour(platform::kRed);
    EXPECT_EQ(w.编辑框6->palette().color(QPalette::Active, QPalette::Text), QColor(255, 0, 0));
    // Both the Active and Inactive groups are checked, so the colour stays when the window loses
    // focus.
    EXPECT_EQ(w.编辑框6->palette().color(QPalette::Inactive, QPalette::Text), QColor(255, 0, 0));
    // The colour is the text's own too, as screen readers see it.
    c.编辑框6->setText(u("127.0.0.2\r\n127.0.0.3"));
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(w.编辑框6)->textInterface();
    ASSERT_NE(text, nullptr);
    int start = 0, end = 0;
    EXPECT_TRUE(text->attributes(12, &start, &end).contains(QStringLiteral("color:rgb(255,0,0)")))
        << text->attributes(12, &start, &end).toStdString();
    // Setting the text leaves the cursor at the start.
    EXPECT_EQ(w.编辑框6->textCursor().position(), 0);
    c.编辑框6->setTextColour(platform::kGreen);
    // A new colour also recolours text that is already there.
    EXPECT_TRUE(text->attributes(0, &start, &end).contains(QStringLiteral("color:rgb(0,255,0)")));
    EXPECT_EQ(w.编辑框6->palette().color(QPalette::Active, QPalette::Text), QColor(0, 255, 0));
    c.编辑框6->setTextColour(0x00112233);
    // The integer reads as 0x00BBGGRR: 0x00112233 gives red 0x33, green 0x22 and blue 0x11.
    EXPECT_EQ(w.编辑框6->palette().color(QPalette::Active, QPalette::Text), QColor(0x33, 0x22, 0x11));

    EXPECT_EQ(c.选择框1->checked(), 0);
    w.选择框1->click();
    EXPECT_EQ(c.选择框1->checked(), 1);
    c.选择框1->setChecked(0);
    EXPECT_FALSE(w.选择框1->isChecked());
}

// The tooltip the fault list shows with the pointer resting at `pos` of its
// viewport, "" for none (the box then declines the request).
QString tooltipAt(QPlainTextEdit* box, QPoint pos) {
    // Sent directly rather than posted, so the answer and any tooltip are in place when sendEvent
    // returns.
    QHelpEvent help(QEvent::ToolTip, pos, box->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(box->viewport(), &help);
    if (!help.isAccepted())
        return {};
    EXPECT_TRUE(QToolTip::isVisible());
    return QToolTip::text();
}

TEST_F(MainWindowTest, FaultLinesTellTheirNotesOnHoverAndToScreenReaders) {
    showActive();
    platform::NotedTextBox* box = w.controls().编辑框6;
    QPlainTextEdit* edit = w.编辑框6;
    // The second line is long enough to wrap in the narrow box.
    const QString longName = u("host-with-a-long-name-") + QString(60, u'x') + u(".example");
    box->setText(u("127.0.0.2\r\n") + longName + u("\r\n127.0.0.5-3\r\n127.0.0.5"));
    // The description is made for a screen reader: one listens from here on.
    QAccessible::setActive(true);
    const std::vector<QString> notes{u("1000 毫秒内无回应"), u("名称无法解析"), u("不是地址、名称或范围")};
    box->setLineNotes(3, [&](int line) { return notes[size_t(line)]; });

    // Maps a character position to the centre of its cursor rectangle, which is a point on that
    // character's visual row in viewport coordinates.
    auto rowOf = [&](int position) {
        QTextCursor c(edit->document());
        c.setPosition(position);
        return edit->cursorRect(c).center();
    };
    const QTextBlock second = edit->document()->findBlockByNumber(1);
    ASSERT_GT(second.layout()->lineCount(), 1) << "the long line must wrap for this test";
    EXPECT_EQ(tooltipAt(edit, rowOf(3)), u("1000 毫秒内无回应"));
    EXPECT_EQ(tooltipAt(edit, rowOf(second.position() + 2)), u("名称无法解析"));
    // A block's length counts its separator, so position + length − 2 is the last character, on
    // the wrapped row.
    EXPECT_EQ(tooltipAt(edit, rowOf(second.position() + second.length() - 2)), u("名称无法解析")); // wrapped row
    EXPECT_EQ(tooltipAt(edit, rowOf(edit->document()->findBlockByNumber(2).position())), u("不是地址、名称或范围"));
    EXPECT_EQ(tooltipAt(edit, rowOf(edit->document()->findBlockByNumber(3).position())), QString()); // no note

    const QString description =
        u("127.0.0.2：1000 毫秒内无回应\n") + longName + u("：名称无法解析\n127.0.0.5-3：不是地址、名称或范围");
    EXPECT_EQ(edit->accessibleDescription(), description);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(edit);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->text(QAccessible::Description), description);

    // New text drops the notes; below the last line there is none.
    box->setText(u("所有主机正常"));
    EXPECT_EQ(tooltipAt(edit, rowOf(1)), QString());
    EXPECT_EQ(edit->accessibleDescription(), QString());
    box->setLineNotes(1, [&](int) { return notes[0]; });
    EXPECT_EQ(tooltipAt(edit, rowOf(1)), u("1000 毫秒内无回应"));
    // Thirty pixels below the only row, but still inside the viewport as the assertion requires,
    // so the point is over empty space.
    const QPoint belowLast = rowOf(1) + QPoint(0, 30);
    ASSERT_LT(belowLast.y(), edit->viewport()->height());
    EXPECT_EQ(tooltipAt(edit, belowLast), QString());
}

TEST(MessageBoxTest, ShowReturnsAtOnceWithAnApplicationModalBoxThatClosesWithItsButton) {
    platform::WidgetMessageBox boxes;
    EXPECT_FALSE(boxes.isOpen());
    boxes.show(u("连接发信服务器失败"));
    // The QPointer turns null when the box is deleted, which lets 564 check the deletion.
    QPointer<QMessageBox> box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr) << "show() returned with the box open";
    EXPECT_TRUE(boxes.isOpen());
    EXPECT_EQ(box->objectName(), u("messageBox"));
    EXPECT_EQ(box->windowTitle(), u("信息："));
    EXPECT_EQ(box->text(), u("连接发信服务器失败"));
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->button(QMessageBox::Ok)->text(), u("确定"));
    EXPECT_EQ(box->parentWidget(), nullptr);
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);

    box->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(boxes.isOpen());
    // Deletion through deleteLater waits for a DeferredDelete event; handling those events here
    // lets the QPointer show the result.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(box.isNull()) << "a dismissed box is deleted";
}

TEST(MessageBoxTest, OpenWhileAnyOfItsBoxesIsOpen) {
    platform::WidgetMessageBox boxes;
    boxes.show(u("first"));
    boxes.show(u("second"));
    QList<QMessageBox*> open;
    // The boxes have no parent, so they are found among the top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
            open.append(b);
    ASSERT_EQ(open.size(), 2);
    open[0]->button(QMessageBox::Ok)->click();
    // One box is still open, so isOpen stays true until the last box closes.
    EXPECT_TRUE(boxes.isOpen());
    open[1]->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(boxes.isOpen());
}

// The clock's period rules, read from its countdown rather than from the
// time its ticks take.
TEST(TimerTest, WritingTheSamePeriodDoesNotRestartTheCountdown) {
    platform::QtTimer timer;
    timer.setPeriod(60000);
    // Waits until the countdown has fallen at least 50 ms below the full period, so a restart at
    // 589 would show as a rise.
    ASSERT_TRUE(waitFor([&] { return timer.remainingMs() >= 0 && timer.remainingMs() <= 59950; }, 5000));
    const int before = timer.remainingMs();
    timer.setPeriod(60000);
    EXPECT_LE(timer.remainingMs(), before) << "re-writing the period restarted the countdown";
    EXPECT_EQ(timer.period(), 60000);
}

TEST(TimerTest, ANewPeriodRestartsTheCountdownAndZeroOrLessStops) {
    platform::QtTimer timer;
    int ticks = 0;
    timer.onTick = [&] { ++ticks; };
    // −1 stands for a stopped timer.
    EXPECT_EQ(timer.remainingMs(), -1) << "stopped at start";
    timer.setPeriod(60000);
    ASSERT_TRUE(waitFor([&] { return timer.remainingMs() <= 59950; }, 5000));
    timer.setPeriod(70000);
    // Only a fresh 70000 countdown can be above 60000, because the old countdown was already at or
    // below 59950.
    EXPECT_GT(timer.remainingMs(), 60000) << "a full new period from the write";
    timer.setPeriod(0);
    EXPECT_EQ(timer.remainingMs(), -1);
    EXPECT_EQ(timer.period(), 0);
    timer.setPeriod(-5);
    EXPECT_EQ(timer.remainingMs(), -1) << "a negative period leaves it stopped";
    EXPECT_EQ(ticks, 0);

    timer.setPeriod(10);
    // At a 10 ms period, three ticks within 5 seconds.
    EXPECT_TRUE(waitFor([&] { return ticks >= 3; }, 5000)) << "ticks come every period";
    // Stops the timer before ticks, which onTick refers to, goes out of scope; ticks is declared
    // after the timer and is destroyed first.
    timer.setPeriod(0);
}

TEST(TimerTest, TicksComeWhileAMessageBoxIsOpen) {
    platform::QtTimer timer;
    platform::WidgetMessageBox boxes;
    int ticks = 0;
    timer.onTick = [&] { ++ticks; };
    boxes.show(u("box"));
    timer.setPeriod(10);
    // Ticks still arrive while the application-modal box is open, because show() did not block and
    // waitFor keeps events running.
    EXPECT_TRUE(waitFor([&] { return ticks >= 2; }, 5000));
    EXPECT_TRUE(boxes.isOpen());
    timer.setPeriod(0);
}

} // namespace
