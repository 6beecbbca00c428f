#pragma once
// Controls without a window, and a program folder of its own per test.

#include "settings/settings.h"
#include "tests/support/fake_controls.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

// Failures show bytes with the awkward ones escaped.
inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
    *os << '"';
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"')
            *os << '\\' << c;
        else if (u >= 0x20 && u < 0x7F)
            *os << c;
        else {
            const char* hex = "0123456789ABCDEF";
            *os << "\\x" << hex[u >> 4] << hex[u & 15];
        }
    }
    *os << '"';
}

namespace settings_test {

using FakeMessageBox = fakes::MessageBox;

// The five boxes that the settings fill and save.
struct FakeWindow : fakes::Window {
    QList<platform::Text> texts() const {
        QList<platform::Text> out;
        for (const fakes::TextBox* b : {&box1, &box2, &box3, &box4, &box5})
            out.append(b->text());
        return out;
    }
    void setTexts(const QList<platform::Text>& texts) {
        fakes::TextBox* boxes[] = {&box1, &box2, &box3, &box4, &box5};
        for (int i = 0; i < 5; ++i)
            boxes[i]->setText(texts.value(i));
    }
};

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A program folder of its own, and set.ini in it.
class Folder {
public:
    QString path() const { return m_dir.path(); }
    QString ini() const { return m_dir.filePath(QStringLiteral("set.ini")); }
    QStringList entries() const {
        return QDir(path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private:
    QTemporaryDir m_dir;
};

inline QList<platform::Text> load(const Folder& folder) {
    FakeWindow w;
    settings::loadSettings(w.controls, folder.path());
    return w.texts();
}

// Saves the texts into the folder and returns what a fresh window loads back.
inline QList<platform::Text> saveAndLoad(const Folder& folder, const QList<platform::Text>& texts) {
    FakeWindow w;
    w.setTexts(texts);
    settings::saveSettings(w.controls, folder.path());
    EXPECT_TRUE(w.messageBox.shown.isEmpty()) << w.messageBox.shown.value(0).toStdString();
    return load(folder);
}

} // namespace settings_test
