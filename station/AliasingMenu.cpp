/*
 * Builds the Aliasing menu's items from the alias profile table, and the batch label shown after a
 * profile is chosen.
 */
#include "AliasingMenu.h"

namespace pv {

AliasMenu BuildAliasMenu(const QStringList& tableLines, const QString& rememberedName,
                         const QString& friendlyEntityName) {
    AliasMenu menu;
    if (tableLines.size() < 2) return menu;
    // Looked up once and matched to the first line with that name. With duplicate names, only that
    // line's item is checked.
    const int remembered = AliasProfileLine(tableLines, rememberedName);
    for (int line = 1; line < tableLines.size(); ++line) {
        const TAliasProfile profile = AliasProfileAtLine(tableLines, line);
        // A profile without a name, or with a PromptForAlias below 0 (a blank or non-numeric one
        // included), gets no item.
        if (profile.name.isEmpty() || profile.promptForAlias < 0) continue;
        AliasMenuItem item;
        item.caption = profile.name;
        item.tag = profile.promptForAlias;
        item.hint = !profile.description.isEmpty() ? profile.description
                                                   : QStringLiteral("Links ") + profile.friendlyName +
                                                         QStringLiteral(" to ") + friendlyEntityName;
        item.line = line;
        item.checked = line == remembered;
        // Checking a profile unchecks Auto. When the remembered name has no item, Auto stays
        // checked and rememberedLine stays -1.
        if (item.checked) {
            menu.autoChecked = false;
            menu.rememberedLine = line;
        }
        menu.items.push_back(item);
    }
    return menu;
}

QString AliasBatchLabel(const QString& friendlyEntityName, const TAliasProfile& profile,
                        const QString& lastBatchText) {
    const QString linked = profile.friendlyName.isEmpty() ? profile.name : profile.friendlyName;
    return QStringLiteral("Scan ") + friendlyEntityName + QStringLiteral(" linking ") + linked +
           QLatin1Char('\n') + lastBatchText;
}

} // namespace pv
