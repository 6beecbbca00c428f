// The main window at the desktop's font, on a real display: run by
// font_window_test.sh with the desktop's font set for the toolkit to find.
// Checks that the toolkit's default font is the pixel size the desktop was
// given (else the test would prove nothing), that the window is the layout's
// size grown by that font, and that every caption's text fits its control:
// its width the room the style leaves for it, its glyphs its height. Leaves
// the window's picture in PNG.
//
// font_captions PIXELS PNG
#include "app/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <cstdio>

namespace {

int failures = 0;

void check(bool ok, const QString& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", qPrintable(what));
    if (!ok)
        ++failures;
}

// The room the style gives a caption inside its control, in the control's coordinates.
QRect captionRoom(QWidget* c) {
    if (auto* b = qobject_cast<QPushButton*>(c)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        return b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
    }
    if (auto* b = qobject_cast<QCheckBox*>(c)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        return b->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, b);
    }
    if (auto* g = qobject_cast<QGroupBox*>(c)) {
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.textAlignment = g->alignment();
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        return g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g) & g->rect();
    }
    return c->contentsRect();
}

QString captionOf(QWidget* c) {
    if (auto* b = qobject_cast<QAbstractButton*>(c))
        return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(c))
        return g->title();
    if (auto* l = qobject_cast<QLabel*>(c))
        return l->text();
    return {};
}

} // namespace

int main(int argc, char** argv) {
    QApplication toolkit(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: font_captions PIXELS PNG\n");
        return 2;
    }
    const double pixels = QString::fromLocal8Bit(argv[1]).toDouble();
    const QFont font = QApplication::font();
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    const double fontPixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * dpi / 72;
    check(qAbs(fontPixels - pixels) < 0.001, QStringLiteral("the default font, %1 %2 pt at %3 dpi, is %4 pixels")
                                                 .arg(font.family())
                                                 .arg(font.pointSizeF())
                                                 .arg(dpi)
                                                 .arg(pixels));
    if (failures) {
        std::printf("the toolkit did not take the desktop's font: is the gtk3 platform theme there?\n");
        return 1;
    }

    app::MainWindow w;
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) {
        std::printf("FAIL the window was not exposed\n");
        return 1;
    }
    const double scale = std::max(1.0, pixels / 12);
    const QSize size =
        app::MainWindow::scaled({0, 0, app::MainWindow::kClientWidth, app::MainWindow::kClientHeight}, scale).size();
    check(w.size() == size && w.minimumSize() == size && w.maximumSize() == size,
          QStringLiteral("the window is fixed at %1x%2").arg(w.width()).arg(w.height()));

    int captions = 0;
    for (QWidget* c : w.findChildren<QWidget*>()) {
        const QString caption = captionOf(c);
        if (caption.isEmpty())
            continue;
        ++captions;
        const QFontMetrics fm(c->font());
        const QRect room = captionRoom(c);
        const int width = fm.horizontalAdvance(caption);
        const int height = fm.tightBoundingRect(caption).height();
        check(width <= room.width() && height <= room.height() && c->rect().contains(room),
              QStringLiteral("%1 \"%2\": %3x%4 in %5x%6 of %7x%8")
                  .arg(c->objectName(), caption)
                  .arg(width)
                  .arg(height)
                  .arg(room.width())
                  .arg(room.height())
                  .arg(c->width())
                  .arg(c->height()));
        check(c->parentWidget()->rect().contains(c->geometry()),
              c->objectName() + QStringLiteral(" inside its parent"));
    }
    check(captions == 14, QStringLiteral("%1 captions").arg(captions));
    check(w.grab().save(QString::fromLocal8Bit(argv[2])), QStringLiteral("picture ") + QString::fromLocal8Bit(argv[2]));
    return failures ? 1 : 0;
}
