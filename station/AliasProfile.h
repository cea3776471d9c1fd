#pragma once
// The alias profile in use: the one whose name the station remembers ("CURRENTALIASPROFILE"
// of "sessionSettings.txt") among the profiles of the process-wide alias profile table.
#include <QString>
#include <QStringList>

namespace pv {

struct TAliasProfile {
    bool active = false;
    int index = -1; // line of the table, from 0 for the first profile
    QString name;   // ProfileName
    int promptForAlias = -1;
    QString description;
    QString friendlyName;
    QString prompt;
};

// Splits one line of comma text (values in double quotes with doubled quotes, or bare).
QStringList SplitCommaText(const QString& line);

// Line `line` of `tableLines` (1 for the first profile) as the profile in use; inactive when
// there is no such line.
TAliasProfile AliasProfileAtLine(const QStringList& tableLines, int line);

// The line (1 or more) of the first profile named `name` without regard to case; -1 when the
// name is empty or not in the table.
int AliasProfileLine(const QStringList& tableLines, const QString& name);

// The profile named `currentName` (without regard to case) in `tableLines` (header line of
// column names, then one line per profile); inactive when the name is empty or not found.
TAliasProfile FindAliasProfile(const QStringList& tableLines, const QString& currentName);

} // namespace pv
