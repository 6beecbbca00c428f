/*
 * Builds the fixed-size main window: every control sits at coordinates of a base layout, and all
 * of them pass through one scale factor taken from the default font, so a larger font grows the
 * whole window in proportion. The constructor's steps run in a fixed order: the scale first, then
 * the frame, the controls, the keyboard, and last the platform wrappers over the widgets just
 * made. On its first show the window centres itself on its screen, guessing at the frame it cannot
 * measure yet.
 */
#include "app/main_window.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <algorithm>
#include <limits>

namespace app {
namespace {

// Each size has its own PNG, so the icon is never scaled up or down from a single image.
constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// The icon as PNGs rendered from app/resources/icon.svg at build time, so that
// no SVG reader is needed at run time.
QIcon programIcon() {
    QIcon icon;
    for (int size : kIconSizes)
        icon.addFile(QStringLiteral(":/app/icon/%1.png").arg(size), QSize(size, size));
    return icon;
}

// Selection is hidden while a box does not have the focus.
void hideInactiveSelection(QWidget* edit) {
    QPalette pal = edit->palette();
    // Inactive highlight takes the inactive base colour and highlighted text the text colour, so a
    // selection in an unfocused box cannot be seen.
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Inactive, QPalette::Base));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Inactive, QPalette::Text));
    edit->setPalette(pal);
}

void setupEdit(QWidget* edit) {
    QPalette pal = edit->palette();
    // Black on white in both the active and inactive groups, so a box looks the same whether or
    // not the window has the focus.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Base, Qt::white);
        pal.setColor(group, QPalette::Text, Qt::black);
    }
    edit->setPalette(pal);
    // Runs after the colours are set, so the hidden selection copies the white base and black
    // text.
    hideInactiveSelection(edit);
}

QPlainTextEdit* multiLineBox(QWidget* parent, const char* name, QRect geometry, double scale) {
    auto* edit = new QPlainTextEdit(parent);
    edit->setObjectName(QString::fromUtf8(name));
    edit->setGeometry(geometry);
    QFont font = edit->font();
    font.setPointSizeF(9 * scale); // 12 pixels at 96 dots per inch, grown with the layout
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    edit->setFont(font);
    edit->setFrameShape(QFrame::StyledPanel);
    edit->setFrameShadow(QFrame::Sunken);
    // Lines wrap at the widget's width, so nothing runs off sideways and no horizontal bar is
    // needed.
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Tab moves the focus instead of typing a tab, so the tab order set in setUpKeyboard passes
    // through the multi-line boxes.
    edit->setTabChangesFocus(true);
    setupEdit(edit);
    return edit;
}

QLineEdit* singleLineBox(QWidget* parent, const char* name, QRect geometry) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromUtf8(name));
    // QLineEdit otherwise stops at 32767 characters.
    edit->setMaxLength(std::numeric_limits<int>::max());
    edit->setEchoMode(QLineEdit::Normal);
    edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Raised to one line of its font plus its edges when the given height is too small.
    const int oneLine = edit->fontMetrics().height() + 4;
    // For example, a given height of 16 with a font line of 15 makes oneLine 19 and the box 19
    // high; a height of 24 stays 24.
    geometry.setHeight(std::max(geometry.height(), oneLine));
    edit->setGeometry(geometry);
    setupEdit(edit);
    return edit;
}

QGroupBox* groupBox(QWidget* parent, const char* name, const char* caption, QRect geometry) {
    auto* box = new QGroupBox(QString::fromUtf8(caption), parent);
    box->setObjectName(QString::fromUtf8(name));
    box->setAlignment(Qt::AlignHCenter);
    box->setGeometry(geometry);
    return box;
}

QLabel* label(QWidget* parent, const char* name, const char* caption, QRect geometry, QWidget* buddy) {
    auto* l = new QLabel(QString::fromUtf8(caption), parent);
    l->setObjectName(QString::fromUtf8(name));
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    l->setWordWrap(false);
    l->setGeometry(geometry);
    // The label's caption doubles as its box's accessible name, which is why each box is created
    // before its label.
    l->setBuddy(buddy);
    buddy->setAccessibleName(l->text());
    return l;
}

QPushButton* button(QWidget* parent, const char* name, const char* caption, QRect geometry) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromUtf8(name));
    // No button is a default, so Enter pressed in a box presses none of them.
    b->setAutoDefault(false);
    b->setDefault(false);
    b->setGeometry(geometry);
    return b;
}

} // namespace

double MainWindow::layoutScale(const QFont& font, double logicalDpi) {
    // Pixel fonts are taken as they are; point fonts are converted at the logical DPI, e.g. 10
    // points at 96 dots per inch give about 13.3 pixels; the scale never drops below 1, so small
    // fonts never shrink the layout.
    const double pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * logicalDpi / 72;
    return std::max(1.0, pixels / kLayoutFontPixels);
}

QRect MainWindow::scaled(const QRect& rect, double scale) {
    const QPoint topLeft(qRound(rect.x() * scale), qRound(rect.y() * scale));
    // Both edges are scaled and rounded and the size is their difference: x 179 and width 69 at
    // 1.5 give left 269 and right 372, width 103, where rounding the width alone gives 104.
    const QPoint end(qRound((rect.x() + rect.width()) * scale), qRound((rect.y() + rect.height()) * scale));
    return {topLeft, QSize(end.x() - topLeft.x(), end.y() - topLeft.y())};
}

// CustomizeWindowHint keeps only the listed decorations: title, system menu, minimise and close,
// with no maximise button.
MainWindow::MainWindow()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint) {
    // Taken first because setUpFrame and createControls both read m_scale.
    m_scale = layoutScale(font(), logicalDpiY());
    setUpFrame();
    createControls();
    setUpKeyboard();
    bindControls();
}

void MainWindow::setUpFrame() {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QString());
    setWindowIcon(programIcon());
    // The client area is the base size times the scale, fixed so the coordinate layout never has
    // to reflow.
    setFixedSize(scaled({0, 0, kClientWidth, kClientHeight}, m_scale).size());
    // Group boxes with a frame line through the middle of the centred caption,
    // so that the controls inside, placed by fixed coordinates, start below it.
    setStyleSheet(QStringLiteral("QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: %1px; }"
                                 "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top center;"
                                 " padding: 0px 2px; top: -1px; }")
                      .arg(qRound(7 * m_scale)));
}

void MainWindow::createControls() {
    const auto at = [this](const QRect& rect) { return scaled(rect, m_scale); };
    分组框1 = groupBox(this, "分组框1", "地址列表", at({16, 24, 144, 328}));
    // Coordinates of a control inside a group box are relative to that box, not to the window.
    编辑框1 = multiLineBox(分组框1, "编辑框1", at({11, 24, 120, 296}), m_scale);
    // A multi-line box has no label, so its group's caption serves as its accessible name.
    编辑框1->setAccessibleName(分组框1->title());

    分组框2 = groupBox(this, "分组框2", "发件箱设置", at({176, 24, 224, 80}));
    编辑框2 = singleLineBox(分组框2, "编辑框2", at({64, 13, 136, 16}));
    标签1 = label(分组框2, "标签1", "服务器", at({16, 13, 40, 16}), 编辑框2);
    编辑框3 = singleLineBox(分组框2, "编辑框3", at({64, 32, 136, 16}));
    标签2 = label(分组框2, "标签2", "账号", at({16, 32, 40, 16}), 编辑框3);
    编辑框4 = singleLineBox(分组框2, "编辑框4", at({64, 51, 136, 16}));
    标签3 = label(分组框2, "标签3", "密码", at({16, 51, 40, 16}), 编辑框4);

    分组框3 = groupBox(this, "分组框3", "收件箱", at({176, 112, 224, 40}));
    编辑框5 = singleLineBox(分组框3, "编辑框5", at({64, 16, 136, 16}));
    标签4 = label(分组框3, "标签4", "收件箱", at({16, 16, 40, 16}), 编辑框5);

    选择框1 = new QCheckBox(QStringLiteral("启用邮件"), this);
    选择框1->setObjectName(QStringLiteral("选择框1"));
    选择框1->setGeometry(at({179, 160, 69, 24}));
    按钮1 = button(this, "按钮1", "发件测试", at({252, 159, 68, 24}));
    按钮4 = button(this, "按钮4", "保存", at({330, 159, 68, 24}));

    分组框4 = groupBox(this, "分组框4", "故障IP列表", at({176, 192, 224, 120}));
    编辑框6 = multiLineBox(分组框4, "编辑框6", at({8, 16, 208, 96}), m_scale);
    编辑框6->setAccessibleName(分组框4->title());

    按钮2 = button(this, "按钮2", "单次检测", at({178, 326, 72, 24}));
    按钮3 = button(this, "按钮3", "循环监控", at({256, 326, 72, 24}));
    按钮5 = button(this, "按钮5", "停止监控", at({337, 326, 72, 24}));

    时钟1.setObjectName(QStringLiteral("时钟1"));
}

// The tab order, focus and Esc.
void MainWindow::setUpKeyboard() {
    // Tab order; Qt's focus chain wraps around at both ends.
    QWidget* order[] = {编辑框1, 编辑框2, 编辑框3, 编辑框4, 编辑框5, 按钮1,
                        按钮2,   按钮3,   编辑框6, 选择框1, 按钮4,   按钮5};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
    // This last link makes Tab from 按钮5 land on 编辑框1 again.
    setTabOrder(order[std::size(order) - 1], order[0]);
    // All twelve take the focus by Tab and by click.
    for (QWidget* w : order)
        w->setFocusPolicy(Qt::StrongFocus);
    // 编辑框1 holds the focus when the window first opens.
    编辑框1->setFocus(Qt::OtherFocusReason);

    // Esc without modifiers closes the window from any control.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Esc works whichever child has the focus, and close() goes through the window's normal close
    // event.
    esc->setContext(Qt::WindowShortcut);
    connect(esc, &QShortcut::activated, this, &QWidget::close);
}

// The controls as the handlers see them (platform/controls.h).
void MainWindow::bindControls() {
    m_box1 = platform::MultiLineTextBox(编辑框1);
    m_box2 = platform::LineTextBox(编辑框2);
    m_box3 = platform::LineTextBox(编辑框3);
    m_box4 = platform::LineTextBox(编辑框4);
    m_box5 = platform::LineTextBox(编辑框5);
    m_box6 = platform::MultiLineTextBox(编辑框6);
    m_check1 = platform::WidgetCheckBox(选择框1);
    // The pointers are listed in the order of platform::Controls' fields, and point at members, so
    // they stay valid as long as the window.
    m_controls = {&m_box1, &m_box2, &m_box3, &m_box4, &m_box5, &m_box6, &m_check1, &时钟1, &m_messageBox};
}

MainWindow::~MainWindow() = default;

void MainWindow::showEvent(QShowEvent* event) {
    // Only the first show centres, so a window the operator moved is not pulled back if it is
    // shown again.
    if (!m_centred) {
        m_centred = true;
        centreOnScreen();
    }
    QWidget::showEvent(event);
}

void MainWindow::centreOnScreen() {
    // Falls back to the primary screen; with no screen at all the window stays where it is.
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The frame is not known before the window manager has drawn it; centre
    // the outer window as if its frame were the usual few pixels and a title bar.
    const QSize outer(width() + 6, height() + 26);
    // For a 400 by 360 window the outer size is 406 by 386, so its top-left lands 203 pixels left
    // of and 193 above the area's centre.
    move(area.center() - QPoint(outer.width() / 2, outer.height() / 2));
}

} // namespace app
