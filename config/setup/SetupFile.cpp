/*
 * Handles setup file lines of the form number|name|value|description. It parses and rebuilds their
 * fields, splits 8-bit text into lines and back, and checks text before it is written atomically.
 * MergeIntoSkeleton lays loaded lines over one empty line per setting record. ApplySetupEdit
 * rewrites setting values and replaces every document record from edited rows. SetupRecordValues
 * and DocumentTypeRows produce those edit inputs from a setupinformation and from existing lines.
 * SetupDatabaseCopy returns a setup text with some record values replaced or cleared, depending on
 * the record 16 operating mode.
 */
#include "SetupFile.h"

#include "AtomicFile.h"
#include "SetupInformation.h"

#include <QFile>
#include <QMap>

#include <limits>

namespace pv {

namespace {

constexpr QChar kFieldSeparator = QLatin1Char('|');

// Labels a record in error messages, e.g. Record 5 "Name" when the file gives a name and Record 5
// otherwise.
QString RecordLabel(int number, const QString& name) {
    return name.isEmpty() ? QStringLiteral("Record %1").arg(number)
                          : QStringLiteral("Record %1 \"%2\"").arg(number).arg(name);
}

// Index of the n-th "|" (1-based) in the line, or -1.
qsizetype NthSeparator(const QString& line, int n) {
    // In "3|a|b|c", n=2 gives 3 and n=4 gives -1.
    qsizetype at = -1;
    for (int i = 0; i < n; ++i) {
        at = line.indexOf(kFieldSeparator, at + 1);
        if (at < 0) return -1;
    }
    return at;
}

} // namespace

std::optional<qint64> ParseSetupInteger(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    // After trimming, only an optional sign followed by one or more ASCII digits is accepted, so
    // "1e3", "0x10" or a lone "+" give nullopt.
    const qsizetype start = (t[0] == QLatin1Char('-') || t[0] == QLatin1Char('+')) ? 1 : 0;
    if (start == t.size()) return std::nullopt;
    for (qsizetype i = start; i < t.size(); ++i)
        if (t[i] < QLatin1Char('0') || t[i] > QLatin1Char('9')) return std::nullopt;
    bool ok = false;
    // Digits that overflow qint64 make toLongLong fail, which also gives nullopt.
    const qint64 v = t.toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

QString SetupLineField(const QString& line, int k) {
    // Fields are numbered from 1. A field past the last separator is empty, and the last field
    // runs to the end of the line. In "7|Name|v|d", k=3 gives "v" and k=5 gives an empty string.
    if (k < 1) return {};
    qsizetype start = 0;
    if (k > 1) {
        const qsizetype sep = NthSeparator(line, k - 1);
        if (sep < 0) return {};
        start = sep + 1;
    }
    const qsizetype end = line.indexOf(kFieldSeparator, start);
    return end < 0 ? line.mid(start) : line.mid(start, end - start);
}

std::optional<int> SetupLineNumber(const QString& line) {
    // A line without "|" is not a record, even when it holds only a number.
    if (!line.contains(kFieldSeparator)) return std::nullopt;
    const auto n = ParseSetupInteger(SetupLineField(line, 1));
    // The range check keeps the number within std::int16_t, so ParseSetupLine's cast keeps it
    // unchanged.
    if (!n || *n < std::numeric_limits<std::int16_t>::min() || *n > std::numeric_limits<std::int16_t>::max())
        return std::nullopt;
    return int(*n);
}

std::optional<SUFline> ParseSetupLine(const QString& line) {
    const auto number = SetupLineNumber(line);
    if (!number) return std::nullopt;
    SUFline parsed;
    parsed.number = static_cast<std::int16_t>(*number);
    parsed.name = SetupLineField(line, 2);
    parsed.value = SetupLineField(line, 3);
    // Only four fields are read; text after a fourth "|" is not kept.
    parsed.description = SetupLineField(line, 4);
    return parsed;
}

QString FormatSetupLine(const SUFline& line) {
    // Four fields are always written, so a record with empty parts comes out as "7|||".
    return QString::number(line.number) + kFieldSeparator + line.name + kFieldSeparator + line.value +
           kFieldSeparator + line.description;
}

QString ReplaceSetupLineValue(const QString& line, const QString& value) {
    // Only field 3 is replaced and the rest is kept: "7|Name|old|desc" becomes "7|Name|new|desc",
    // and "7|Name|old" becomes "7|Name|new".
    const qsizetype second = NthSeparator(line, 2);
    if (second < 0) {
        // Fewer than three fields: pad the missing separators.
        const qsizetype first = NthSeparator(line, 1);
        // "7" becomes "7||new" and "7|Name" becomes "7|Name|new".
        return (first < 0 ? line + kFieldSeparator : line) + kFieldSeparator + value;
    }
    const qsizetype third = line.indexOf(kFieldSeparator, second + 1);
    return line.left(second + 1) + value + (third < 0 ? QString() : line.mid(third));
}

QStringList SetupLinesFromBytes(const QByteArray& bytes) {
    // One character per byte, so that every byte comes back unchanged when written.
    return SetupLinesFromText(QString::fromLatin1(bytes));
}

QStringList SetupLinesFromText(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        const bool lastWithoutEnd = end < 0;
        if (lastWithoutEnd) end = text.size();
        qsizetype stop = end;
        // One CR before each LF is dropped, while a final line without an LF keeps any CR it ends
        // with. A trailing LF adds no empty line, so "a\r\nb" and "a\r\nb\r\n" both give two
        // lines, and empty text gives none.
        if (!lastWithoutEnd && stop > start && text[stop - 1] == QLatin1Char('\r')) --stop;
        lines << text.mid(start, stop - start);
        start = end + 1;
    }
    return lines;
}

QByteArray SetupLinesToBytes(const QStringList& lines) {
    QByteArray out;
    for (const QString& line : lines) {
        // Every line, the last included, ends with CR LF. Characters above 0xFF do not fit
        // Latin-1, so WriteSetupLines refuses them before calling this.
        out += line.toLatin1();
        out += "\r\n";
    }
    return out;
}

std::optional<QStringList> ReadSetupLines(const QString& path, QString* error) {
    const std::optional<QByteArray> bytes = ReadFileBytes(path, error);
    if (!bytes) return std::nullopt;
    return SetupLinesFromBytes(*bytes);
}

SetupFileResult WriteSetupLines(const QString& path, const QStringList& lines) {
    // A whole line holds "|" by design; only line breaks and wide characters are refused.
    for (int i = 0; i < lines.size(); ++i)
        for (const QChar c : lines[i]) {
            // Every line is checked before anything is written; the message counts lines from 1.
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
                return {false,
                        QStringLiteral("Line %1 of the setup cannot be saved: it contains a line break.")
                            .arg(i + 1)};
            if (c.unicode() > 0xFF)
                return {false,
                        QStringLiteral("Line %1 of the setup cannot be saved: it contains the character "
                                       "\"%2\", which the setup file cannot hold (8-bit text only).")
                            .arg(i + 1)
                            .arg(QString(c))};
        }
    const AtomicWriteResult written = WriteFileAtomic(path, SetupLinesToBytes(lines));
    return {written.ok, written.error};
}

QStringList MergeIntoSkeleton(const QStringList& loaded) {
    QStringList merged;
    // Index 0 holds the header, followed by one bare "n|" line for each setting record in order
    // from kFirstSettingRecord. Each record therefore has a line even when the loaded file lacks
    // it.
    merged << QString::fromLatin1(kSetupHeaderLine);
    for (int n = kFirstSettingRecord; n <= kLastSettingRecord; ++n)
        merged << QString::number(n) + kFieldSeparator;
    QStringList documents;
    for (const QString& line : loaded) {
        const auto number = SetupLineNumber(line);
        if (!number) continue;
        // A setting line goes to the index equal to its record number, which is that record's
        // skeleton line when numbering starts at 1 right after the header. A later duplicate
        // replaces an earlier one. Document lines keep their loaded order and follow all settings,
        // and any other line, the loaded header included, is dropped.
        if (IsSettingRecord(*number))
            merged[*number] = line;
        else if (IsDocumentRecord(*number))
            documents << line;
    }
    return merged + documents;
}

QString CheckSetupValue(const QString& recordLabel, const QString& part, const QString& value,
                        const QString& innerSeparators) {
    const QString what = part.isEmpty() ? QStringLiteral("its value") : QStringLiteral("its %1").arg(part);
    // The checks run character by character in the order below, so the first offending character
    // decides the message. An empty result means the value can be written.
    for (const QChar c : value) {
        if (c == kFieldSeparator)
            return QStringLiteral(
                       "%1 cannot be saved: %2 \"%3\" contains \"|\", which separates the fields of "
                       "a setup file line. Remove the \"|\".")
                .arg(recordLabel, what, value);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            return QStringLiteral("%1 cannot be saved: %2 contains a line break, which would split the "
                                  "setup file line.")
                .arg(recordLabel, what);
        // innerSeparators are the characters the record uses to join its parts, so a part holding
        // one would read back as two parts.
        if (innerSeparators.contains(c))
            return QStringLiteral(
                       "%1 cannot be saved: %2 \"%3\" contains \"%4\", which separates the parts of "
                       "this record. Remove the \"%4\".")
                .arg(recordLabel, what, value, QString(c));
        if (c.unicode() > 0xFF)
            return QStringLiteral("%1 cannot be saved: %2 \"%3\" contains the character \"%4\", which the "
                                  "setup file cannot hold (8-bit text only).")
                .arg(recordLabel, what, value, QString(c));
    }
    return {};
}

QString SetupValueSeparators(int record) {
    // The first character listed is the one used to join parts. Record 12 also refuses ";" in a
    // part but joins with ",". Records not listed hold a single value.
    switch (record) {
    case 10:
    case 11:
    case 13:
        return QStringLiteral(",");
    case 12:
        return QStringLiteral(",;");
    case 19:
    case 20:
        return QStringLiteral(":");
    case 21:
    case 29:
        return QStringLiteral("~");
    default:
        return {};
    }
}

namespace {

QChar JoiningSeparator(int record) {
    const QString seps = SetupValueSeparators(record);
    // A null QChar marks a single-value record.
    return seps.isEmpty() ? QChar() : seps[0];
}

} // namespace

SetupEditResult ApplySetupEdit(const QStringList& lines, const std::vector<SetupRecordValue>& values,
                               const std::vector<DocumentTypeRow>& documents) {
    // New values by record; the last one given for a record wins.
    QMap<int, QString> newValues;
    QMap<int, QString> names;
    // Names from the current lines label the error messages; when a record appears twice, the last
    // line's name is used.
    for (const QString& line : lines)
        if (const auto parsed = ParseSetupLine(line); parsed && IsSettingRecord(parsed->number))
            names.insert(parsed->number, parsed->name);

    for (const SetupRecordValue& v : values) {
        // One invalid record fails the whole edit, and no lines are returned.
        if (!IsSettingRecord(v.record))
            return {false, QStringLiteral("Record %1 is not a setting record.").arg(v.record), {}};
        if (v.record == 10 || v.record == 11 || v.record == 12) continue; // carried unchanged
        const QString seps = SetupValueSeparators(v.record);
        const QString label = RecordLabel(v.record, names.value(v.record));
        for (const QString& part : v.parts)
            if (const QString problem = CheckSetupValue(label, {}, part, seps); !problem.isEmpty())
                return {false, problem, {}};
        const QChar join = JoiningSeparator(v.record);
        // Parts {"3","5","2"} for record 19 become "3:5:2". Two parts for a record without a
        // separator are refused, while no parts give an empty value.
        if (join.isNull() && v.parts.size() > 1)
            return {false,
                    QStringLiteral("%1 holds one value, not %2 parts.").arg(label).arg(v.parts.size()),
                    {}};
        newValues.insert(v.record, join.isNull() ? v.parts.value(0) : v.parts.join(join));
    }

    QStringList documentLines;
    int kept = 0;
    for (const DocumentTypeRow& row : documents) {
        // Rows without a tag or a size are skipped and take no record number, so the kept rows are
        // numbered without gaps from kFirstDocumentRecord.
        if (row.tag.isEmpty() || row.size.isEmpty()) continue;
        const int number = kFirstDocumentRecord + kept;
        const QString label = row.reference.isEmpty()
                                  ? QStringLiteral("Document type %1").arg(kept + 1)
                                  : QStringLiteral("Document type \"%1\"").arg(row.reference);
        // The first kept row whose number would pass kLastDocumentRecord fails the edit.
        if (number > kLastDocumentRecord)
            return {false,
                    QStringLiteral("%1 cannot be saved: a setup file holds at most %2 document types.")
                        .arg(label)
                        .arg(kLastDocumentRecord - kFirstDocumentRecord + 1),
                    {}};
        const std::pair<const char*, const QString*> parts[] = {{"reference", &row.reference},
                                                                {"tag", &row.tag},
                                                                {"size", &row.size},
                                                                {"target zone", &row.targetZone},
                                                                {"groups", &row.groups}};
        // The five parts are joined with ":", so each is checked against it. The description is
        // its own field and may hold ":".
        for (const auto& [partName, text] : parts)
            if (const QString problem =
                    CheckSetupValue(label, QString::fromLatin1(partName), *text, QStringLiteral(":"));
                !problem.isEmpty())
                return {false, problem, {}};
        if (const QString problem = CheckSetupValue(label, QStringLiteral("description"), row.description);
            !problem.isEmpty())
            return {false, problem, {}};
        SUFline line;
        line.number = static_cast<std::int16_t>(number);
        // The record name follows the row's position among the kept rows; the second kept row is
        // "Document Type 2".
        line.name = QStringLiteral("Document Type %1").arg(kept + 1);
        line.value =
            QStringList{row.reference, row.tag, row.size, row.targetZone, row.groups}.join(QLatin1Char(':'));
        line.description = row.description;
        documentLines << FormatSetupLine(line);
        ++kept;
    }

    QStringList out;
    for (const QString& line : lines) {
        const auto number = SetupLineNumber(line);
        // Every existing document line is dropped wherever it stood; the rebuilt ones are appended
        // after all other lines.
        if (number && IsDocumentRecord(*number)) continue;
        if (number && IsSettingRecord(*number)) {
            QString value;
            // Record 17 is rewritten as "TIFF4" on every edit, whether or not a value was given
            // for it.
            if (*number == 17)
                value = QStringLiteral("TIFF4");
            else if (newValues.contains(*number))
                value = newValues.value(*number);
            else {
                // Setting records without a new value, records 10, 11 and 12 among them, keep
                // their line exactly as it was.
                out << line;
                continue;
            }
            // A rebuilt line keeps the record's name and description fields; text after the fourth
            // field is not carried over.
            SUFline rebuilt;
            rebuilt.number = static_cast<std::int16_t>(*number);
            rebuilt.name = SetupLineField(line, 2);
            rebuilt.value = value;
            rebuilt.description = SetupLineField(line, 4);
            out << FormatSetupLine(rebuilt);
            continue;
        }
        // Lines with no record number, such as the header, stay in place.
        out << line;
    }
    return {true, {}, out + documentLines};
}

std::vector<SetupRecordValue> SetupRecordValues(const setupinformation& s) {
    const auto one = [](int record, const QString& value) { return SetupRecordValue{record, {value}}; };
    const auto number = [](qint64 v) { return QString::number(v); };
    // Each record has its own spelling for booleans: "Yes"/"No" here, "1"/"0" in flag, and
    // "yes"/"no" for record 22.
    const auto yesNo = [](bool on) { return on ? QStringLiteral("Yes") : QStringLiteral("No"); };
    const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    QStringList sizes;
    for (const bool on : s.barcodeSizes)
        sizes << flag(on);
    // ApplySetupEdit joins the multi-part records with their own separators: record 13 as
    // "min,max", records 19 and 20 with ":", and records 21 and 29 with "~". A record 20 domain
    // containing ":" therefore makes the edit fail. No values are produced for records 10, 11 and
    // 12.
    return {
        one(1, s.scanDirectory),
        one(2, s.problemsDirectory),
        one(3, s.decodedDirectory),
        one(4, s.remoteScannerDirectory),
        one(5, s.viewImageDestination),
        one(6, s.backupDestination),
        one(7, s.cdWriterDrive),
        one(8, s.faxDirectory),
        one(9, s.faxListDirectory),
        {13, {number(s.digitsRange.minimum), number(s.digitsRange.maximum)}},
        one(14, number(s.minimumDocHeight)),
        one(15, number(s.options().bits())),
        one(16, OperatingModeWord(s.mode)),
        one(17, QStringLiteral("TIFF4")),
        one(18, s.scannerID),
        {19, {number(s.viewableImageSize), number(s.backupImageSize), number(s.storageResolutionIndex)}},
        {20, {flag(s.documentSecurity), s.securityDomain}},
        {21,
         {flag(s.signWithCertificate), s.certificateStore, s.certificateCommonName, s.certificateSerialNumber,
          s.certificateEmail}},
        one(22, s.showLISCounter ? QStringLiteral("yes") : QStringLiteral("no")),
        one(23, s.entityValidation),
        one(24, s.colourDepthText),
        one(25, yesNo(s.duplicateEntities)),
        one(26, number(s.scanLines)),
        one(27, number(s.falsePositiveThreshold)),
        one(28, yesNo(s.requireDocumentDetection)),
        {29, sizes},
        one(30, yesNo(s.aliasEntities)),
        one(31, s.allowedValidation),
        one(32, yesNo(s.aliasAllowed)),
        one(33, s.friendlyEntityName),
    };
}

std::vector<DocumentTypeRow> DocumentTypeRows(const QStringList& lines) {
    std::vector<DocumentTypeRow> rows;
    for (const QString& line : lines) {
        const auto parsed = ParseSetupLine(line);
        if (!parsed || !IsDocumentRecord(parsed->number)) continue;
        // Reverses the ":" join used by ApplySetupEdit. "R:T:S" gives reference R, tag T and size
        // S, with empty zone and groups; parts after the fifth are dropped.
        const QStringList parts = parsed->value.split(QLatin1Char(':'));
        rows.push_back({parts.value(0), parts.value(1), parts.value(2), parts.value(3), parts.value(4),
                        parsed->description});
    }
    return rows;
}

QString SetupDatabaseCopy(const QString& setupText) {
    QStringList lines = SetupLinesFromText(setupText);
    bool peerGroup = false;
    for (const QString& line : lines)
        if (SetupLineNumber(line) == 16) {
            const OperatingMode mode = OperatingModeFromWord(SetupLineField(line, 3));
            peerGroup = mode == OperatingMode::PeerGroup || mode == OperatingMode::GroupLeader;
        }
    for (QString& line : lines) {
        const auto number = SetupLineNumber(line);
        if (!number) continue;
        switch (*number) {
        // Record 16 becomes "PEERGROUP" for the PeerGroup and GroupLeader modes and "REMOTE"
        // otherwise, which includes the case where no record 16 line was found.
        case 16:
            line = ReplaceSetupLineValue(line,
                                         peerGroup ? QStringLiteral("PEERGROUP") : QStringLiteral("REMOTE"));
            break;
        // Record 5 keeps its value only in those two modes, while records 7, 8 and 18 are always
        // cleared.
        case 5:
            if (!peerGroup) line = ReplaceSetupLineValue(line, {});
            break;
        case 7:
        case 8:
        case 18:
            line = ReplaceSetupLineValue(line, {});
            break;
        default:
            break;
        }
    }
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

} // namespace pv
