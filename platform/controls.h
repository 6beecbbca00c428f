#pragma once
// The control operations that the window's glue (app/) performs on the
// window; the core (monitor/, mail/, settings/) takes and gives values and
// never sees a control.
//
// Texts crossing these interfaces are Unicode; an empty text and a missing
// text are the same. The widget bodies live in platform/toolkit.h. Nothing
// here needs a display.

#include "platform/timer.h"

#include <QString>

#include <functional>
#include <vector>

namespace platform {

// Colours are 0x00BBGGRR.
inline constexpr quint32 kRed = 255;
inline constexpr quint32 kGreen = 65280;

class TextBox {
public:
    virtual ~TextBox() = default;
    virtual QString text() const = 0;
    virtual void setText(const QString& text) = 0;
    virtual void setTextColour(quint32 bgr) = 0;
};

// A multi-line box that can also tell something about each of its lines
// (the fault list: why each host is listed). The window shows a line's note
// when the pointer rests on the line and gives all of them to screen readers.
// Notes are asked for when they are shown, not kept: a long list's notes
// change their counts on every check.
class NotedTextBox : public TextBox {
public:
    using NoteSource = std::function<QString(int line)>; // line: its number when the notes were set

    // Lines 0 to lines - 1 of the current text have notes, asked of `source`
    // when shown; they travel with their lines while the text is edited.
    // Writing the text drops them.
    virtual void setLineNotes(int lines, NoteSource source) = 0;
    // What the notes say may have changed: whatever shows them all asks again.
    virtual void notesChanged() = 0;
    // Whether other hands (the operator) changed the text since it was last written.
    virtual bool edited() const = 0;
};

class CheckBox {
public:
    virtual ~CheckBox() = default;
    virtual int checked() const = 0;          // 1 when checked, else 0
    virtual void setChecked(int checked) = 0; // 0 unchecks
};

// A box with the text, one OK button "确定", no icon, caption "信息：", no
// owner, modal for the whole application. show() returns at once, with the
// box open: no handler waits on it, so nothing in a handler may follow it.
// The logic asks isOpen() to keep a second box from a repeated step away.
class MessageBox {
public:
    virtual ~MessageBox() = default;
    virtual void show(const QString& text) = 0;
    virtual bool isOpen() const = 0; // whether a box shown here is still open
    std::function<void()> onClosed;  // after a box shown here was dismissed
};

// The window as the logic sees it: the controls keep their form names.
struct Controls {
    TextBox* 编辑框1 = nullptr;      // address list
    TextBox* 编辑框2 = nullptr;      // SMTP server
    TextBox* 编辑框3 = nullptr;      // account, also the sender
    TextBox* 编辑框4 = nullptr;      // password
    TextBox* 编辑框5 = nullptr;      // recipients
    NotedTextBox* 编辑框6 = nullptr; // fault list
    CheckBox* 选择框1 = nullptr;     // enable mail
    Timer* 时钟1 = nullptr;          // monitoring clock
    MessageBox* messageBox = nullptr;
};

} // namespace platform
