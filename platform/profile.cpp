/*
 * Splits a profile's bytes into lines, each keeping its own line end, and parses a line only when
 * a lookup or edit needs it, as blank, comment, section header, key or bare line. Lookups scan the
 * lines again on every call and match names with ASCII case ignored, while GBK double-byte
 * characters must match byte for byte. Edits insert, remove or rewrite whole lines in m_lines, so
 * every other line comes back unchanged from bytes(). setValue chooses among appending a section,
 * inserting a key or replacing a value.
 */
#include "platform/profile.h"

#include "base/ascii.h"
#include "platform/codepage.h"

#include <utility>

namespace platform {
namespace {

// A GBK double-byte character, whose second byte may look like '[', ']' or an
// ASCII letter: a lead byte with a trail byte after it.
bool doubleByteAt(QByteArrayView s, qsizetype i) {
    // A lead byte in the last position has no trail byte, so it is treated as a single byte and
    // compared with ASCII case ignored.
    return codepage::isLeadByte(s[i]) && i + 1 < s.size() && codepage::isTrailByte(s[i + 1]);
}

QByteArrayView trimmed(QByteArrayView s) {
    while (!s.isEmpty() && base::ascii::isSpaceOrControl(s.front()))
        s = s.sliced(1);
    while (!s.isEmpty() && base::ascii::isSpaceOrControl(s.back()))
        s.chop(1);
    return s;
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool namesEqual(QByteArrayView a, QByteArrayView b) {
    if (a.size() != b.size())
        return false;
    // The double-byte test looks only at `a`; the pair in `b` must then match exactly. So a lead
    // byte followed by trail 'A' never equals the same lead byte followed by 'a'.
    for (qsizetype i = 0; i < a.size();) {
        if (doubleByteAt(a, i)) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1])
                return false;
            i += 2;
        } else {
            if (asciiLower(a[i]) != asciiLower(b[i]))
                return false;
            ++i;
        }
    }
    return true;
}

enum class Kind { Blank, Comment, Section, Key, Bare };

struct Parsed {
    Kind kind = Kind::Blank;
    QByteArrayView name;
    QByteArrayView value;  // Key only
    qsizetype equals = -1; // index of '=' in the line, Key only
};

// The last ']' of a header, stepping over double-byte characters.
qsizetype closingBracket(QByteArrayView s) {
    qsizetype last = -1;
    // Starts at 1 to step past the opening '[', so any result is above 0. For "[a]b]" it returns
    // 4, and the name is "a]b".
    for (qsizetype i = 1; i < s.size();) {
        if (doubleByteAt(s, i)) {
            i += 2;
            continue;
        }
        if (s[i] == ']')
            last = i;
        ++i;
    }
    return last;
}

Parsed parse(const QByteArray& line) {
    Parsed p;
    QByteArrayView s(line);
    qsizetype lead = 0;
    // The number of leading blanks is kept so that `equals` indexes the untrimmed line, which
    // replaceValue cuts at.
    while (lead < s.size() && base::ascii::isSpaceOrControl(s[lead]))
        ++lead;
    s = s.sliced(lead);
    if (s.isEmpty())
        return p;
    if (s.front() == ';') {
        p.kind = Kind::Comment;
        return p;
    }
    if (s.front() == '[') {
        const qsizetype close = closingBracket(s);
        // A line starting with '[' that has no ']' is not a section; it is parsed below as a key
        // or a bare line.
        if (close > 0) {
            p.kind = Kind::Section;
            p.name = trimmed(s.sliced(1, close - 1));
            return p;
        }
    }
    // '=' (0x3D) is never part of a double-byte character.
    const qsizetype eq = s.indexOf('=');
    if (eq < 0) {
        p.kind = Kind::Bare;
        p.name = trimmed(s);
        return p;
    }
    p.kind = Kind::Key;
    p.name = trimmed(s.first(eq));
    p.equals = lead + eq;
    QByteArrayView v = trimmed(s.sliced(eq + 1));
    // Only one pair of quotes is removed: `""x""` reads as `"x"`, and a lone `"` stays as it is.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        v = v.sliced(1, v.size() - 2);
    p.value = v;
    return p;
}

// Requested names lose their blanks as the names in the file do.
QByteArrayView requested(const QByteArray& name) {
    return trimmed(QByteArrayView(name));
}

} // namespace

ProfileText::ProfileText(const QByteArray& bytes) {
    qsizetype start = 0;
    // Empty input gives no lines, and a final "\n" adds no empty line after it. So bytes() returns
    // exactly the input.
    while (start < bytes.size()) {
        const qsizetype nl = bytes.indexOf('\n', start);
        if (nl < 0) {
            // A last line cut after its CR ends as the CRLF lines do.
            const bool cr = bytes.endsWith('\r');
            // No '\n' follows `start`, so a '\r' at the end of the buffer belongs to this line.
            // For example, "a=1\r" becomes the text "a=1" with the end "\r".
            m_lines.append({bytes.sliced(start, bytes.size() - start - (cr ? 1 : 0)),
                            cr ? QByteArrayLiteral("\r") : QByteArray()});
            break;
        }
        const bool crlf = nl > start && bytes[nl - 1] == '\r';
        const qsizetype textEnd = crlf ? nl - 1 : nl;
        m_lines.append(
            {bytes.sliced(start, textEnd - start), crlf ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n")});
        start = nl + 1;
    }
}

QByteArray ProfileText::bytes() const {
    qsizetype size = 0;
    for (const Line& l : m_lines)
        size += l.text.size() + l.end.size();
    QByteArray out;
    out.reserve(size);
    for (const Line& l : m_lines) {
        out.append(l.text);
        out.append(l.end);
    }
    return out;
}

qsizetype ProfileText::findSection(const QByteArray& name) const {
    const QByteArrayView wanted = requested(name);
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const Parsed p = parse(m_lines[i].text);
        if (p.kind == Kind::Section && namesEqual(p.name, wanted))
            return i;
    }
    return -1;
}

qsizetype ProfileText::sectionEnd(qsizetype header) const {
    for (qsizetype i = header + 1; i < m_lines.size(); ++i)
        if (parse(m_lines[i].text).kind == Kind::Section)
            return i;
    return m_lines.size();
}

qsizetype ProfileText::findKey(qsizetype header, const QByteArray& name) const {
    const QByteArrayView wanted = requested(name);
    for (qsizetype i = header + 1; i < m_lines.size(); ++i) {
        const Parsed p = parse(m_lines[i].text);
        if (p.kind == Kind::Section)
            break;
        if ((p.kind == Kind::Key || p.kind == Kind::Bare) && namesEqual(p.name, wanted))
            return i;
    }
    return -1;
}

QList<qsizetype> ProfileText::bareLinesBelow(qsizetype keyLine) const {
    QList<qsizetype> lines;
    // Blank lines are collected with the bare ones, then cut back to the last bare line. For key,
    // bare, blank, bare, blank, blank, four indexes are kept. Comments are skipped, so removeLines
    // leaves them in place.
    qsizetype kept = 0; // lines up to and including the last bare one
    for (qsizetype i = keyLine + 1; i < m_lines.size(); ++i) {
        const Kind kind = parse(m_lines[i].text).kind;
        if (kind == Kind::Section || kind == Kind::Key)
            break;
        if (kind == Kind::Comment)
            continue;
        lines.append(i);
        if (kind == Kind::Bare)
            kept = lines.size();
    }
    lines.resize(kept);
    return lines;
}

QList<QByteArray> ProfileText::valueLines(const QByteArray& section, const QByteArray& key, ValueLines which) const {
    // Without this check, an empty requested name would match a section like "[ ]" or a line
    // holding only "=value".
    if (requested(section).isEmpty() || requested(key).isEmpty())
        return {};
    const qsizetype header = findSection(section);
    if (header < 0)
        return {};
    const qsizetype line = findKey(header, key);
    if (line < 0)
        return {};
    // The key's value is trimmed and unquoted. The bare and blank lines below it are returned as
    // raw line text, with their blanks kept.
    QList<QByteArray> out{parse(m_lines[line].text).value.toByteArray()};
    if (which == ValueLines::WithBareLines)
        for (qsizetype i : bareLinesBelow(line))
            out.append(m_lines[i].text);
    return out;
}

QByteArray ProfileText::value(const QByteArray& section, const QByteArray& key) const {
    const QList<QByteArray> lines = valueLines(section, key, ValueLines::KeyLine);
    return lines.isEmpty() ? QByteArray() : lines.front();
}

QByteArray ProfileText::protectedValue(const QByteArray& value) {
    if (value.isEmpty())
        return value;
    const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    // Quotes are added where the reader would otherwise strip something. " x" is written as `"
    // x"`, and `"a"` is written as `""a""`, which reads back as `"a"`.
    if (base::ascii::isSpaceOrControl(value.front()) || base::ascii::isSpaceOrControl(value.back()) || quoted)
        return '"' + value + '"';
    return value;
}

QByteArray ProfileText::newLineEnd() const {
    // New lines follow the first line's ending. A file whose only line ends in "\r" or nothing,
    // and an empty file, get CRLF.
    if (!m_lines.isEmpty() && m_lines.front().end.endsWith('\n'))
        return m_lines.front().end;
    return QByteArrayLiteral("\r\n");
}

void ProfileText::insertLine(qsizetype at, const QByteArray& text) {
    const QByteArray end = newLineEnd();
    // When appending after a last line that has no full line end, that line is given one first.
    // Otherwise the new text would be joined onto it.
    if (at == m_lines.size() && !m_lines.isEmpty() && m_lines.back().end != end) {
        if (m_lines.back().end.isEmpty())
            m_lines.back().end = end;
        else if (m_lines.back().end == "\r")
            m_lines.back().end = QByteArrayLiteral("\r\n");
    }
    m_lines.insert(at, {text, end});
}

bool ProfileText::setValue(const QByteArray& section, const QByteArray& key, const QByteArray& value,
                           ValueLines which) {
    const QByteArrayView sectionName = requested(section);
    const QByteArrayView keyName = requested(key);
    if (sectionName.isEmpty() || keyName.isEmpty() || value.contains('\r') || value.contains('\n'))
        return false;
    const QByteArray written = protectedValue(value);
    const qsizetype header = findSection(section);
    if (header < 0) {
        // The header and key are written with their surrounding blanks removed, the same form in
        // which lookups compare names.
        appendSection(sectionName, keyName.toByteArray() + '=' + written);
        return true;
    }
    const qsizetype line = findKey(header, key);
    if (line < 0) {
        insertKey(header, keyName.toByteArray() + '=' + written);
        return true;
    }
    // Every bare line's index is greater than `line`, so removing them leaves `line` pointing at
    // the key.
    if (which == ValueLines::WithBareLines)
        removeLines(bareLinesBelow(line));
    replaceValue(line, written);
    return true;
}

// A new section at the end of the file, after a blank line, with its one key.
void ProfileText::appendSection(QByteArrayView name, const QByteArray& keyLine) {
    if (!m_lines.isEmpty() && parse(m_lines.back().text).kind != Kind::Blank)
        insertLine(m_lines.size(), QByteArray());
    insertLine(m_lines.size(), '[' + name.toByteArray() + ']');
    insertLine(m_lines.size(), keyLine);
}

// A new key after the last line of the section that is not blank.
void ProfileText::insertKey(qsizetype header, const QByteArray& keyLine) {
    qsizetype at = sectionEnd(header);
    // The new key goes before any trailing blank lines. In a section that holds only blank lines,
    // it lands right after the header.
    while (at - 1 > header && parse(m_lines[at - 1].text).kind == Kind::Blank)
        --at;
    insertLine(at, keyLine);
}

// The lines at the given ascending indexes, in one pass: a legacy list can be
// tens of thousands of lines.
void ProfileText::removeLines(const QList<qsizetype>& lines) {
    // This needs `lines` in ascending order without duplicates, as bareLinesBelow produces. An
    // index that is out of order would never match and would be kept.
    qsizetype next = 0, to = 0;
    for (qsizetype from = 0; from < m_lines.size(); ++from) {
        if (next < lines.size() && lines[next] == from) {
            ++next;
            continue;
        }
        if (to != from)
            m_lines[to] = std::move(m_lines[from]);
        ++to;
    }
    m_lines.resize(to);
}

// The text after the key line's '=' (a bare line, read as a key without one,
// gets its '=').
void ProfileText::replaceValue(qsizetype line, const QByteArray& written) {
    Line& l = m_lines[line];
    const Parsed p = parse(l.text);
    if (p.kind == Kind::Key) {
        // Everything up to and including '=' stays as written, including the key's case and any
        // blanks before '='. Only the value is replaced.
        l.text = l.text.first(p.equals + 1) + written;
        return;
    }
    // A bare line keeps its leading blanks. Only the blanks at its end are dropped before '=' is
    // added.
    QByteArrayView name(l.text);
    while (!name.isEmpty() && base::ascii::isSpaceOrControl(name.back()))
        name.chop(1);
    l.text = name.toByteArray() + '=' + written;
}

} // namespace platform
