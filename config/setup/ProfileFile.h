#pragma once
// A profile file: the INI text of the document profile files (".stp"). Section names in
// square brackets, then "key=value" lines; 8-bit text with CR LF line ends (LF accepted).
// Sections and keys are found without regard to case and keep their order. Values are
// read with surrounding blanks dropped and one pair of enclosing double quotes removed,
// so a value with blanks at either end is written quoted and reads back unchanged.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace pv {

class ProfileFile {
public:
    ProfileFile() = default;

    static ProfileFile FromBytes(const QByteArray& bytes);
    QByteArray ToBytes() const;

    // nullopt (with the reason in `error`) when the file cannot be read.
    static std::optional<ProfileFile> Load(const QString& path, QString* error = nullptr);

    struct SaveResult {
        bool ok = false;
        QString error;
    };
    // Writes atomically. Refuses a value or name holding a line break or a character
    // outside 8 bits, naming the section and key.
    SaveResult Save(const QString& path) const;

    QStringList Sections() const;
    bool SectionExists(const QString& section) const;
    void EraseSection(const QString& section);

    // A missing key reads as `fallback`.
    QString ReadString(const QString& section, const QString& key, const QString& fallback = {}) const;
    // A decimal integer; a missing key or a value that is not one reads as `fallback`.
    int ReadInteger(const QString& section, const QString& key, int fallback = 0) const;
    // True for any non-zero integer.
    bool ReadBool(const QString& section, const QString& key, bool fallback = false) const;

    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value); // "1" or "0"

private:
    struct Entry {
        QString key;
        QString value;
    };
    struct Section {
        QString name;
        std::vector<Entry> entries;
    };

    const Section* FindSection(const QString& name) const;
    Section& SectionFor(const QString& name);
    const Entry* FindEntry(const QString& section, const QString& key) const;

    QStringList preamble_; // lines before the first section, kept as they are
    std::vector<Section> sections_;
};

} // namespace pv
