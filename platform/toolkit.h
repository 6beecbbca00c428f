#pragma once
// The control operations of platform/controls.h on Qt Widgets.
//
// Text crosses this boundary as GBK bytes and is converted here, through
// platform/codepage.h only. A multi-line box holds its lines separated by
// "\r\n" towards the program: the address list keeps CRLF line ends in
// set.ini and in the mail, whatever line ends the toolkit uses inside.

#include "platform/controls.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QTextCharFormat>
#include <functional>

class QCheckBox;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QWidget;

namespace platform {

class LineTextBox final : public TextBox {
public:
    explicit LineTextBox(QLineEdit* edit) : m_edit(edit) {}
    Text text() const override;
    void setText(const Text& text) override;
    void setTextColour(quint32 bgr) override;

private:
    QLineEdit* m_edit;
};

// A line's note shows as the tooltip of that line (a wrapped line is one
// line) and all notes, one "line：note" per row, are the box's accessible
// description. The notes travel with their lines while the text is edited.
// A box whose lines change under the operator's hands (the address list)
// asks a source for a line's note instead, when the pointer rests on it.
class MultiLineTextBox final : public NotedTextBox {
public:
    using NoteSource = std::function<Text(int line)>; // line: from 0, as text() splits at "\r\n"

    explicit MultiLineTextBox(QPlainTextEdit* edit) : m_edit(edit) {}
    Text text() const override;
    void setText(const Text& text) override;
    void setTextColour(quint32 bgr) override;
    void setLineNotes(const std::vector<Text>& notes) override;
    void setNoteSource(NoteSource source);

private:
    QPlainTextEdit* m_edit;
    // The colour is also carried by the text itself, so that it reaches the
    // accessibility interface as the text's foreground, not only the screen.
    QTextCharFormat m_format;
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
    void show(const Text& text) override;
    bool isOpen() const override;

private:
    QList<QPointer<QMessageBox>> m_boxes;
};

// The caption of every message box.
QString messageBoxCaption();

// Sets the colour of a widget's whole text, from 0x00BBGGRR.
void setWidgetTextColour(QWidget* widget, quint32 bgr);

} // namespace platform
