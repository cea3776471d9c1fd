/*
 * Parses and writes the INI text behind ProfileFile. FromBytes splits bytes into lines through
 * SetupLinesFromBytes and builds an ordered list of sections, each an ordered list of key/value
 * entries; ToBytes rebuilds the text from that list. Lookups compare names without regard to case,
 * Write* changes an entry in place or appends it, and Save validates everything before the atomic
 * write.
 */
#include "ProfileFile.h"

#include "AtomicFile.h"
#include "SetupFile.h"

#include <QFile>

#include <algorithm>

namespace pv {

namespace {

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The raw text ` "a b " ` becomes `a b `, keeping its inner blanks. A lone `"` is left as it is
// because removing a pair needs two characters.
QString UnquotedValue(const QString& raw) {
    QString v = raw.trimmed();
    if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
        v = v.mid(1, v.size() - 2);
    return v;
}

// Quotes are added only where reading back would otherwise change the value: ` x` becomes `" x"`,
// and `"x"` becomes `""x""` so that removing one pair returns `"x"`. An empty value is written
// bare.
QString QuotedValue(const QString& value) {
    const bool blankAtEnds = !value.isEmpty() && (value.front().isSpace() || value.back().isSpace());
    const bool looksQuoted =
        value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'));
    return (blankAtEnds || looksQuoted) ? QLatin1Char('"') + value + QLatin1Char('"') : value;
}

// Empty when `text` can stand on one line of an 8-bit file.
QString LineProblem(const QString& text) {
    for (const QChar c : text) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            return QStringLiteral("it contains a line break");
        if (c.unicode() > 0xFF)
            return QStringLiteral(
                       "it contains the character \"%1\", which the file cannot hold (8-bit text only)")
                .arg(QString(c));
    }
    return {};
}

} // namespace

ProfileFile ProfileFile::FromBytes(const QByteArray& bytes) {
    ProfileFile file;
    Section* current = nullptr;
    for (const QString& line : SetupLinesFromBytes(bytes)) {
        const QString t = line.trimmed();
        if (t.startsWith(QLatin1Char('['))) {
            const qsizetype close = t.indexOf(QLatin1Char(']'));
            // The name is the text between "[" and the first "]"; with no "]" it is the rest of
            // the line. A repeated header, in any case, reopens the same section, so its keys join
            // the earlier ones.
            current = &file.SectionFor(t.mid(1, close < 0 ? -1 : close - 1));
            continue;
        }
        if (!current) {
            // Preamble lines are kept untrimmed, blank and comment lines included, and ToBytes
            // writes them back first.
            file.preamble_ << line;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Lines without "=" and ";" comment lines inside a section are discarded, so they do not
        // survive a load followed by a save.
        if (eq < 0 || t.startsWith(QLatin1Char(';'))) continue;
        // The key ends at the first "=", so a value may contain "=" but a key may not.
        const QString key = line.left(eq).trimmed();
        if (key.isEmpty()) continue;
        // The first of two equal keys is the one a reader finds.
        const bool known = std::any_of(current->entries.begin(), current->entries.end(),
                                       [&](const Entry& e) { return SameName(e.key, key); });
        if (!known) current->entries.push_back({key, UnquotedValue(line.mid(eq + 1))});
    }
    return file;
}

QByteArray ProfileFile::ToBytes() const {
    QStringList lines = preamble_;
    for (const Section& s : sections_) {
        lines << QLatin1Char('[') + s.name + QLatin1Char(']');
        for (const Entry& e : s.entries)
            lines << e.key + QLatin1Char('=') + QuotedValue(e.value);
    }
    return SetupLinesToBytes(lines);
}

std::optional<ProfileFile> ProfileFile::Load(const QString& path, QString* error) {
    const std::optional<QByteArray> bytes = ReadFileBytes(path, error);
    if (!bytes) return std::nullopt;
    return FromBytes(*bytes);
}

ProfileFile::SaveResult ProfileFile::Save(const QString& path) const {
    // All checks run before anything is written, and the first problem found ends the save with
    // the file untouched.
    for (const Section& s : sections_) {
        // A "]" in a section name would end the header early when read back, so it is refused
        // along with line breaks and wide characters.
        if (const QString p = LineProblem(s.name); !p.isEmpty() || s.name.contains(QLatin1Char(']')))
            return {false, QStringLiteral("Section \"%1\" cannot be saved: %2.")
                               .arg(s.name, p.isEmpty() ? QStringLiteral("it contains \"]\"") : p)};
        for (const Entry& e : s.entries) {
            QString p = LineProblem(e.key);
            // A key holding "=" would be split at the wrong place on reading.
            if (p.isEmpty() && e.key.contains(QLatin1Char('='))) p = QStringLiteral("the key contains \"=\"");
            if (p.isEmpty()) p = LineProblem(e.value);
            if (!p.isEmpty())
                return {false, QStringLiteral("Key \"%1\" of section \"%2\" cannot be saved: %3.")
                                   .arg(e.key, s.name, p)};
        }
    }
    const AtomicWriteResult written = WriteFileAtomic(path, ToBytes());
    return {written.ok, written.error};
}

QStringList ProfileFile::Sections() const {
    QStringList names;
    for (const Section& s : sections_)
        names << s.name;
    return names;
}

bool ProfileFile::SectionExists(const QString& section) const {
    return FindSection(section) != nullptr;
}

void ProfileFile::EraseSection(const QString& section) {
    std::erase_if(sections_, [&](const Section& s) { return SameName(s.name, section); });
}

QString ProfileFile::ReadString(const QString& section, const QString& key, const QString& fallback) const {
    const Entry* e = FindEntry(section, key);
    return e ? e->value : fallback;
}

int ProfileFile::ReadInteger(const QString& section, const QString& key, int fallback) const {
    const Entry* e = FindEntry(section, key);
    if (!e) return fallback;
    bool ok = false;
    // Surrounding blanks are ignored, but anything else makes the conversion fail: "12abc" or a
    // number beyond int range returns fallback.
    const int v = e->value.trimmed().toInt(&ok, 10);
    return ok ? v : fallback;
}

bool ProfileFile::ReadBool(const QString& section, const QString& key, bool fallback) const {
    // The fallback passes through as 1 or 0, so "abc" gives the fallback, while "2" or "-1" gives
    // true.
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void ProfileFile::WriteString(const QString& section, const QString& key, const QString& value) {
    Section& s = SectionFor(section);
    // An existing key, matched without regard to case, keeps its position and its original
    // spelling; only its value changes.
    for (Entry& e : s.entries)
        if (SameName(e.key, key)) {
            e.value = value;
            return;
        }
    s.entries.push_back({key, value});
}

void ProfileFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

void ProfileFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

const ProfileFile::Section* ProfileFile::FindSection(const QString& name) const {
    for (const Section& s : sections_)
        if (SameName(s.name, name)) return &s;
    return nullptr;
}

ProfileFile::Section& ProfileFile::SectionFor(const QString& name) {
    for (Section& s : sections_)
        if (SameName(s.name, name)) return s;
    // A missing section is created empty at the end, which is how the order of writes decides the
    // order of sections.
    sections_.push_back({name, {}});
    return sections_.back();
}

const ProfileFile::Entry* ProfileFile::FindEntry(const QString& section, const QString& key) const {
    const Section* s = FindSection(section);
    if (!s) return nullptr;
    for (const Entry& e : s->entries)
        if (SameName(e.key, key)) return &e;
    return nullptr;
}

} // namespace pv
