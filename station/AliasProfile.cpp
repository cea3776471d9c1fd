/*
 * Reads profiles out of the alias profile table, a list of comma text lines whose first line names
 * the columns. SplitCommaText breaks a line into values, AliasColumns finds a column in the header
 * by name, AliasProfileLine finds a name in the ProfileName column, and AliasProfileAtLine turns a
 * line number into a TAliasProfile. FindAliasProfile chains the last two, so a -1 from the lookup
 * falls through to an inactive profile.
 */
#include "AliasProfile.h"

namespace pv {

// A quote only switches quoting on or off and is not kept. Inside quotes, a doubled quote gives
// one quote and a comma stays text. Example: a,"b,""c""" yields a and b,"c". A line without commas
// gives one value, and an empty line gives one empty value.
QStringList SplitCommaText(const QString& line) {
    QStringList values;
    QString value;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                    value += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                value += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            values << value;
            value.clear();
        } else {
            value += c;
        }
    }
    values << value;
    return values;
}

namespace {

// The columns of the table's header line, found without regard to case.
class AliasColumns {
public:
    explicit AliasColumns(const QString& headerLine) : header_(SplitCommaText(headerLine)) {}
    // Returns the index of the first header value equal to name, or -1 when the header has no such
    // column.
    qsizetype operator()(const char* name) const {
        for (qsizetype i = 0; i < header_.size(); ++i)
            if (header_[i].compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return i;
        return -1;
    }

private:
    QStringList header_;
};

// A missing column (-1) or a line shorter than the header gives an empty value instead of reading
// out of range.
QString ValueAt(const QStringList& values, qsizetype i) {
    return i >= 0 && i < values.size() ? values[i] : QString();
}

} // namespace

TAliasProfile AliasProfileAtLine(const QStringList& tableLines, int line) {
    TAliasProfile profile;
    if (line < 1 || line >= tableLines.size()) return profile;
    const AliasColumns column(tableLines.first());
    const QStringList values = SplitCommaText(tableLines[line]);
    profile.active = true;
    profile.index = line - 1;
    profile.name = ValueAt(values, column("ProfileName"));
    bool ok = false;
    const int prompt = ValueAt(values, column("PromptForAlias")).toInt(&ok);
    // A blank or non-numeric PromptForAlias becomes -1, which BuildAliasMenu treats as giving no
    // menu item.
    profile.promptForAlias = ok ? prompt : -1;
    profile.prompt = ValueAt(values, column("PromptText"));
    profile.description = ValueAt(values, column("Description"));
    profile.friendlyName = ValueAt(values, column("FriendlyName"));
    return profile;
}

int AliasProfileLine(const QStringList& tableLines, const QString& name) {
    if (name.isEmpty() || tableLines.size() < 2) return -1;
    const qsizetype nameColumn = AliasColumns(tableLines.first())("ProfileName");
    if (nameColumn < 0) return -1;
    for (qsizetype line = 1; line < tableLines.size(); ++line)
        if (ValueAt(SplitCommaText(tableLines[line]), nameColumn).compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(line);
    return -1;
}

TAliasProfile FindAliasProfile(const QStringList& tableLines, const QString& currentName) {
    return AliasProfileAtLine(tableLines, AliasProfileLine(tableLines, currentName));
}

} // namespace pv
