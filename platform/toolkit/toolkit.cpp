#include "platform/toolkit.h"

#include "platform/codepage.h"

#include <QCheckBox>
#include <QColor>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextBlockUserData>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>

namespace platform {

namespace {

// Held by the block it belongs to, so it is dropped with the block's text.
class LineNote final : public QTextBlockUserData {
public:
    explicit LineNote(QString text) : note(std::move(text)) {}
    QString note;
};

const QString kLineNoteTips = QStringLiteral("lineNoteTips");

// Answers tooltip requests over the box's viewport with the note of the
// line under the pointer, and none below the last line.
class LineNoteTips final : public QObject {
public:
    explicit LineNoteTips(QPlainTextEdit* edit, MultiLineTextBox::NoteSource source = {})
        : QObject(edit), m_edit(edit), m_viewport(edit->viewport()), m_source(std::move(source)) {
        setObjectName(kLineNoteTips);
        m_viewport->installEventFilter(this);
    }

    // The viewport still sends events while the box is being destroyed, when
    // the box is no longer a QPlainTextEdit: the filter compares the pointer
    // it kept and calls nothing on the box before it knows it is a tooltip.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip || watched != m_viewport)
            return false;
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString note = noteAt(help->pos());
        if (note.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), note, m_edit->viewport());
        }
        return true;
    }

private:
    QString noteAt(QPoint pos) const {
        const QTextCursor cursor = m_edit->cursorForPosition(pos);
        const QRect row = m_edit->cursorRect(cursor);
        if (pos.y() < row.top() || pos.y() > row.bottom())
            return {};
        if (m_source)
            return codepage::toUnicode(m_source(cursor.block().blockNumber()));
        const auto* data = dynamic_cast<const LineNote*>(cursor.block().userData());
        return data ? data->note : QString();
    }

    QPlainTextEdit* m_edit;
    QWidget* m_viewport;
    MultiLineTextBox::NoteSource m_source;
};

} // namespace

QString messageBoxCaption() {
    return QStringLiteral("信息：");
}

void setWidgetTextColour(QWidget* widget, quint32 bgr) {
    const QColor colour(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
    QPalette pal = widget->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::Text, colour);
    widget->setPalette(pal);
}

Text LineTextBox::text() const {
    return codepage::fromUnicode(m_edit->text());
}

void LineTextBox::setText(const Text& text) {
    m_edit->setText(codepage::toUnicode(text));
}

void LineTextBox::setTextColour(quint32 bgr) {
    setWidgetTextColour(m_edit, bgr);
}

Text MultiLineTextBox::text() const {
    QString s = m_edit->toPlainText();
    s.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return codepage::fromUnicode(s);
}

void MultiLineTextBox::setText(const Text& text) {
    m_edit->setAccessibleDescription(QString());
    QString s = codepage::toUnicode(text);
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    m_edit->setPlainText(QString()); // a new document: no undo steps, scrolled to the top
    m_edit->setCurrentCharFormat(m_format);
    if (s.isEmpty())
        return;
    QTextDocument* doc = m_edit->document();
    doc->setUndoRedoEnabled(false);
    QTextCursor(doc).insertText(s, m_format);
    doc->setUndoRedoEnabled(true);
    QTextCursor start(doc);
    m_edit->setTextCursor(start);
}

void MultiLineTextBox::setLineNotes(const std::vector<Text>& notes) {
    if (!m_edit->findChild<QObject*>(kLineNoteTips, Qt::FindDirectChildrenOnly))
        new LineNoteTips(m_edit);
    // A long list's description is large: room for all of it at once, not
    // up to twice that by growing as it is written.
    qsizetype length = m_edit->document()->characterCount();
    qsizetype noteLength = 0;
    for (size_t i = 0; i < notes.size(); ++i) {
        if (i == 0 || notes[i] != notes[i - 1])
            noteLength = codepage::toUnicode(notes[i]).size();
        length += noteLength + 1;
    }
    QString description;
    if (!notes.empty())
        description.reserve(length);
    QString note;
    QTextBlock block = m_edit->document()->begin();
    for (size_t i = 0; block.isValid(); ++i, block = block.next()) {
        if (i >= notes.size() || notes[i].isEmpty()) {
            block.setUserData(nullptr);
            continue;
        }
        if (i == 0 || notes[i] != notes[i - 1]) // long lists repeat one note
            note = codepage::toUnicode(notes[i]);
        block.setUserData(new LineNote(note));
        if (!description.isEmpty())
            description += QLatin1Char('\n');
        description += block.text() + QStringLiteral("：") + note;
    }
    m_edit->setAccessibleDescription(description);
}

void MultiLineTextBox::setNoteSource(NoteSource source) {
    delete m_edit->findChild<QObject*>(kLineNoteTips, Qt::FindDirectChildrenOnly);
    new LineNoteTips(m_edit, std::move(source));
}

void MultiLineTextBox::setTextColour(quint32 bgr) {
    setWidgetTextColour(m_edit, bgr);
    m_format.setForeground(m_edit->palette().color(QPalette::Active, QPalette::Text));
    if (!m_edit->document()->isEmpty()) {
        QTextCursor all(m_edit->document());
        all.select(QTextCursor::Document);
        all.mergeCharFormat(m_format);
    }
    QTextCharFormat typing = m_edit->currentCharFormat();
    typing.setForeground(m_format.foreground());
    m_edit->setCurrentCharFormat(typing);
}

int WidgetCheckBox::checked() const {
    return m_box->isChecked() ? 1 : 0;
}

void WidgetCheckBox::setChecked(int checked) {
    m_box->setChecked(checked != 0);
}

WidgetMessageBox::~WidgetMessageBox() {
    for (const QPointer<QMessageBox>& box : std::as_const(m_boxes))
        delete box.data();
}

void WidgetMessageBox::show(const Text& text) {
    auto* box =
        new QMessageBox(QMessageBox::NoIcon, messageBoxCaption(), codepage::toUnicode(text), QMessageBox::Ok, nullptr);
    box->setObjectName(QStringLiteral("messageBox"));
    // The program speaks Chinese whatever the desktop's language.
    box->button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    QObject::connect(box, &QDialog::finished, box, [this] {
        if (onClosed)
            onClosed();
    });
    m_boxes.removeAll(nullptr);
    m_boxes.append(box);
    box->show();
}

bool WidgetMessageBox::isOpen() const {
    return std::any_of(m_boxes.begin(), m_boxes.end(),
                       [](const QPointer<QMessageBox>& box) { return box && box->isVisible(); });
}

} // namespace platform
