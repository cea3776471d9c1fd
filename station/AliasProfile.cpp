#include "AliasProfile.h"

namespace pv {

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

TAliasProfile FindAliasProfile(const QStringList& tableLines, const QString& currentName) {
    TAliasProfile profile;
    if (currentName.isEmpty() || tableLines.size() < 2) return profile;
    const QStringList header = SplitCommaText(tableLines.first());
    const auto column = [&header](const char* name) {
        for (qsizetype i = 0; i < header.size(); ++i)
            if (header[i].compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return i;
        return qsizetype(-1);
    };
    const qsizetype nameColumn = column("ProfileName");
    if (nameColumn < 0) return profile;
    for (qsizetype line = 1; line < tableLines.size(); ++line) {
        const QStringList values = SplitCommaText(tableLines[line]);
        const auto value = [&values](qsizetype i) {
            return i >= 0 && i < values.size() ? values[i] : QString();
        };
        if (value(nameColumn).compare(currentName, Qt::CaseInsensitive) != 0) continue;
        profile.active = true;
        profile.index = static_cast<int>(line - 1);
        profile.name = value(nameColumn);
        bool ok = false;
        const int prompt = value(column("PromptForAlias")).toInt(&ok);
        profile.promptForAlias = ok ? prompt : -1;
        profile.prompt = value(column("PromptText"));
        profile.description = value(column("Description"));
        profile.friendlyName = value(column("FriendlyName"));
        return profile;
    }
    return profile;
}

} // namespace pv
