#pragma once
// The control operations of platform/controls.h on Qt Widgets.
//
// A multi-line box holds its lines separated by
// "\r\n" towards the program: the address list keeps CRLF line ends in
// set.ini and in the mail, whatever line ends the toolkit uses inside.

#include "platform/controls.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QTextCharFormat>
#include <functional>
#include <memory>

class QCheckBox;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QWidget;

namespace platform {

class LineTextBox final : public TextBox {
public:
    explicit LineTextBox(QLineEdit* edit) : m_edit(edit) {}
    QString text() const override;
    void setText(const QString& text) override;
    void setTextColour(quint32 bgr) override;

private:
    QLineEdit* m_edit;
};

// A line's note shows as the tooltip of that line (a wrapped line is one
// line). While an assistive technology listens, all notes, one "line：note"
// per row, are also the box's accessible description, made afresh when the
// notes change; without one nobody can read it, and it is not made.
// A box whose lines change under the operator's hands (the address list)
// asks a source for a line's note by its number instead, when the pointer
// rests on it.
//
// text() is kept between reads while the document stays the same: the
// address list is read on every check of a long list.
class MultiLineTextBox final : public NotedTextBox {
public:
    explicit MultiLineTextBox(QPlainTextEdit* edit);
    ~MultiLineTextBox() override;
    MultiLineTextBox(MultiLineTextBox&&) noexcept;
    MultiLineTextBox& operator=(MultiLineTextBox&&) noexcept;

    QString text() const override;
    void setText(const QString& text) override;
    void setTextColour(quint32 bgr) override;
    void setLineNotes(int lines, NoteSource source) override;
    void notesChanged() override;
    bool edited() const override;
    // The address list: line (from 0, as text() splits at "\r\n") asks `source`.
    void setNoteSource(NoteSource source);

    struct State;

private:
    std::shared_ptr<State> m;
};

class WidgetCheckBox final : public CheckBox {
public:
    explicit WidgetCheckBox(QCheckBox* box) : m_box(box) {}
    int checked() const override;
    void setChecked(int checked) override;

private:
    QCheckBox* m_box;
};

// Each box deletes itself when dismissed.
class WidgetMessageBox final : public MessageBox {
public:
    ~WidgetMessageBox() override;
    void show(const QString& text) override;
    bool isOpen() const override;

private:
    QList<QPointer<QMessageBox>> m_boxes;
};

// The caption of every message box.
QString messageBoxCaption();

// Sets the colour of a widget's whole text, from 0x00BBGGRR.
void setWidgetTextColour(QWidget* widget, quint32 bgr);

} // namespace platform
