#include "platform/toolkit.h"

#include <QAccessible>
#include <QCheckBox>
#include <QColor>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>
#include <optional>

namespace platform {

namespace {

const QString kLineNoteTips = QStringLiteral("lineNoteTips");

// Answers tooltip requests over the box's viewport with the note of the
// line under the pointer, and none below the last line.
class LineNoteTips final : public QObject {
public:
    using Note = std::function<QString(const QTextBlock&)>;

    LineNoteTips(QPlainTextEdit* edit, Note note)
        : QObject(edit), m_edit(edit), m_viewport(edit->viewport()), m_note(std::move(note)) {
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
        return m_note(cursor.block());
    }

    QPlainTextEdit* m_edit;
    QWidget* m_viewport;
    Note m_note;
};

void setTips(QPlainTextEdit* edit, LineNoteTips::Note note) {
    delete edit->findChild<QObject*>(kLineNoteTips, Qt::FindDirectChildrenOnly);
    new LineNoteTips(edit, std::move(note));
}

// Whether an assistive technology listens, as the accessibility framework
// tells its observers, and the multi-line boxes, which describe their notes
// to it.
class Listeners final : public QAccessible::ActivationObserver {
public:
    static Listeners& instance() {
        static Listeners* listeners = [] {
            auto* l = new Listeners; // lives as long as the framework that calls it
            QAccessible::installActivationObserver(l);
            return l;
        }();
        return *listeners;
    }
    bool active() const { return m_active; }
    void add(MultiLineTextBox::State* box) { m_boxes.push_back(box); }
    void remove(MultiLineTextBox::State* box) {
        m_boxes.erase(std::remove(m_boxes.begin(), m_boxes.end(), box), m_boxes.end());
    }
    void accessibilityActiveChanged(bool active) override;

private:
    Listeners() : m_active(QAccessible::isActive()) {}
    bool m_active;
    std::vector<MultiLineTextBox::State*> m_boxes;
};

} // namespace

// What a box keeps beside its widget; shared with the document's signal,
// which may outlive a moved-from box.
struct MultiLineTextBox::State {
    explicit State(QPlainTextEdit* e) : edit(e) {
        if (edit)
            Listeners::instance().add(this); // from the start, so that it hears when a screen reader comes
    }
    ~State() {
        if (edit)
            Listeners::instance().remove(this);
    }

    QPlainTextEdit* edit;
    // The colour is also carried by the text itself, so that it reaches the
    // accessibility interface as the text's foreground, not only the screen.
    QTextCharFormat format;
    std::optional<quint32> colour;
    mutable QString text; // the text as last read or written
    mutable bool textKnown = false;
    bool writing = false;
    bool edited = false;
    int noteLines = 0; // lines with notes; 0: none
    NoteSource notes;

    QString noteOf(const QTextBlock& block) const {
        const int line = block.userState();
        return line >= 0 && line < noteLines && notes ? notes(line) : QString();
    }

    // Every note, "line：note" per row, for the screen reader.
    void describe() {
        if (noteLines == 0 || !Listeners::instance().active())
            return;
        QString description;
        for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
            const int line = block.userState();
            if (line < 0 || line >= noteLines)
                continue;
            const QString note = notes(line);
            if (note.isEmpty())
                continue;
            if (!description.isEmpty())
                description += QLatin1Char('\n');
            description += block.text() + QStringLiteral("：") + note;
        }
        edit->setAccessibleDescription(description);
    }

    void watch() {
        QObject::connect(edit->document(), &QTextDocument::contentsChanged, edit, [weak = std::weak_ptr<State>(self)] {
            if (const auto s = weak.lock()) {
                s->textKnown = false;
                if (!s->writing)
                    s->edited = true;
            }
        });
    }
    std::weak_ptr<State> self;
};

void Listeners::accessibilityActiveChanged(bool active) {
    m_active = active;
    for (MultiLineTextBox::State* box : m_boxes) {
        if (active)
            box->describe();
        else if (box->noteLines > 0)
            box->edit->setAccessibleDescription(QString());
    }
}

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

QString LineTextBox::text() const {
    return m_edit->text();
}

void LineTextBox::setText(const QString& text) {
    m_edit->setText(text);
}

void LineTextBox::setTextColour(quint32 bgr) {
    setWidgetTextColour(m_edit, bgr);
}

MultiLineTextBox::MultiLineTextBox(QPlainTextEdit* edit) : m(std::make_shared<State>(edit)) {
    m->self = m;
    if (edit)
        m->watch();
}

MultiLineTextBox::~MultiLineTextBox() = default;
MultiLineTextBox::MultiLineTextBox(MultiLineTextBox&&) noexcept = default;
MultiLineTextBox& MultiLineTextBox::operator=(MultiLineTextBox&&) noexcept = default;

QString MultiLineTextBox::text() const {
    if (!m->textKnown) {
        m->text = m->edit->toPlainText();
        m->text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
        m->textKnown = true;
    }
    return m->text;
}

void MultiLineTextBox::setText(const QString& text) {
    QPlainTextEdit* edit = m->edit;
    if (m->noteLines > 0) {
        m->noteLines = 0;
        m->notes = {};
        edit->setAccessibleDescription(QString());
    }
    m->writing = true;
    QString s = text;
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    edit->setPlainText(QString()); // a new document: no undo steps, scrolled to the top
    edit->setCurrentCharFormat(m->format);
    if (!s.isEmpty()) {
        QTextDocument* doc = edit->document();
        doc->setUndoRedoEnabled(false);
        QTextCursor(doc).insertText(s, m->format);
        doc->setUndoRedoEnabled(true);
        edit->setTextCursor(QTextCursor(doc));
    }
    m->writing = false;
    m->edited = false;
    m->text = text;
    m->textKnown = true;
}

void MultiLineTextBox::setLineNotes(int lines, NoteSource source) {
    if (!m->edit->findChild<QObject*>(kLineNoteTips, Qt::FindDirectChildrenOnly)) {
        State* state = m.get();
        setTips(m->edit, [state](const QTextBlock& block) { return state->noteOf(block); });
    }
    m->noteLines = std::max(lines, 0);
    m->notes = std::move(source);
    // The line numbers ride on the blocks, so that they follow their lines
    // through the operator's edits.
    int line = 0;
    for (QTextBlock block = m->edit->document()->begin(); block.isValid(); block = block.next())
        block.setUserState(line < m->noteLines ? line++ : -1);
    m->edit->setAccessibleDescription(QString());
    m->describe();
}

void MultiLineTextBox::notesChanged() {
    m->describe();
}

bool MultiLineTextBox::edited() const {
    return m->edited;
}

void MultiLineTextBox::setNoteSource(NoteSource source) {
    setTips(m->edit, [source = std::move(source)](const QTextBlock& block) { return source(block.blockNumber()); });
}

void MultiLineTextBox::setTextColour(quint32 bgr) {
    // A long list is red check after check: its whole document is not
    // formatted again for the colour it has.
    if (m->colour == bgr)
        return;
    m->colour = bgr;
    QPlainTextEdit* edit = m->edit;
    setWidgetTextColour(edit, bgr);
    m->format.setForeground(edit->palette().color(QPalette::Active, QPalette::Text));
    const bool writing = std::exchange(m->writing, true);
    if (!edit->document()->isEmpty()) {
        QTextCursor all(edit->document());
        all.select(QTextCursor::Document);
        all.mergeCharFormat(m->format);
    }
    m->writing = writing;
    QTextCharFormat typing = edit->currentCharFormat();
    typing.setForeground(m->format.foreground());
    edit->setCurrentCharFormat(typing);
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

void WidgetMessageBox::show(const QString& text) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, messageBoxCaption(), text, QMessageBox::Ok, nullptr);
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
