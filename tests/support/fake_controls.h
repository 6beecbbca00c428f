#pragma once
// Controls without a window: what the logic writes is recorded for the test.

#include "platform/controls.h"

#include <QList>

namespace fakes {

class TextBox final : public platform::NotedTextBox {
public:
    QString text() const override { return m_text; }
    void setText(const QString& text) override {
        m_text = text;
        notes.clear();
        ++writes;
    }
    // The notes are asked for at once: a fake has no screen to show them on later.
    void setLineNotes(int lines, NoteSource source) override {
        notes.clear();
        for (int i = 0; i < lines; ++i)
            notes.push_back(source(i));
    }
    void notesChanged() override {}
    bool edited() const override { return false; }
    void setTextColour(quint32 bgr) override {
        colour = bgr;
        ++colourWrites;
    }

    QString m_text;
    std::vector<QString> notes;
    int writes = 0;
    int colourWrites = 0;
    quint32 colour = 0; // black
};

class CheckBox final : public platform::CheckBox {
public:
    int checked() const override { return m_checked; }
    void setChecked(int checked) override { m_checked = checked != 0 ? 1 : 0; }

private:
    int m_checked = 0;
};

// Every box is dismissed at once, unless the test keeps it open.
class MessageBox final : public platform::MessageBox {
public:
    void show(const QString& text) override {
        shown.append(text);
        open = keepOpen;
    }
    bool isOpen() const override { return open; }
    QList<QString> shown;
    bool keepOpen = false;
    bool open = false;
};

// Every control of the window; the clock is the test's own, where it needs one.
struct Window {
    explicit Window(platform::Timer* timer = nullptr)
        : controls{&box1, &box2, &box3, &box4, &box5, &box6, &check1, timer, &messageBox} {}
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    TextBox box1, box2, box3, box4, box5, box6;
    CheckBox check1;
    MessageBox messageBox;
    platform::Controls controls;
};

} // namespace fakes
