#pragma once
// The settings as the window holds them, and a program folder of its own per test.

#include "platform/codepage.h"
#include "settings/settings.h"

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

// What the window holds for the settings: the five texts, what set.ini gave
// for them, and the boxes the saves asked for. Tests speak of the texts as
// the file's bytes.
struct HeldSettings {
    settings::Values values;
    settings::LoadedValues loaded;
    QStringList boxes;

    static QString* row(settings::Values& v, int i) {
        QString* rows[] = {&v.addressList, &v.server, &v.account, &v.password, &v.recipients};
        return rows[i];
    }
    void load(const QString& programFolder) {
        settings::Loaded l = settings::loadSettings(programFolder);
        values = l.values;
        loaded = l.stored;
    }
    void save(const QString& programFolder) {
        const settings::SaveOutcome outcome = settings::saveSettings(values, programFolder, &loaded);
        if (outcome.box)
            boxes.append(*outcome.box);
        EXPECT_EQ(outcome.saved, !outcome.box.has_value());
    }
    // A text that a load gave is the bytes it was loaded with; another one the
    // code page's bytes of it.
    QList<QByteArray> texts() const {
        QList<QByteArray> out;
        settings::Values v = values;
        for (int i = 0; i < 5; ++i) {
            const QString& text = *row(v, i);
            const bool loadedText = i < loaded.size() && loaded[i].shown == text;
            out.append(loadedText ? loaded[i].stored : platform::codepage::fromUnicode(text));
        }
        return out;
    }
    // Texts typed in, as their bytes; bytes that no text stands for (not GBK)
    // come in as a load brings them, with the text shown for them.
    void setTexts(const QList<QByteArray>& bytes) {
        loaded.clear();
        bool typable = true;
        for (int i = 0; i < 5; ++i) {
            const QString text = platform::codepage::toUnicode(bytes.value(i));
            *row(values, i) = text;
            loaded.append({bytes.value(i), text});
            typable = typable && platform::codepage::fromUnicode(text) == bytes.value(i);
        }
        if (typable)
            loaded.clear();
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

inline QList<QByteArray> load(const Folder& folder) {
    HeldSettings held;
    held.load(folder.path());
    return held.texts();
}

// Saves the texts into the folder and returns what a fresh window loads back.
inline QList<QByteArray> saveAndLoad(const Folder& folder, const QList<QByteArray>& texts) {
    HeldSettings held;
    held.setTexts(texts);
    held.save(folder.path());
    EXPECT_TRUE(held.boxes.isEmpty()) << held.boxes.value(0).toStdString();
    return load(folder);
}

} // namespace settings_test
