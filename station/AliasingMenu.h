#pragma once
// The "A&liasing" menu without its window: the items it offers for the alias profile table,
// which one is checked, and what choosing one sets. The window builds its actions from this
// and forwards the user's choice.
#include "AliasProfile.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace pv {

inline constexpr char kAutoAliasCaption[] = "&Auto (default)";

struct AliasMenuItem {
    QString caption; // the profile name
    int tag = -1;    // its PromptForAlias
    QString hint;    // the description, or "Links <friendly name> to <Friendly Entity Name>"
    int line = 0;    // the table line (1 or more) this item selects
    bool checked = false;
};

struct AliasMenu {
    std::vector<AliasMenuItem> items; // after "&Auto (default)"
    bool autoChecked = true;
    // The line of the remembered profile when it has an item; -1 otherwise.
    int rememberedLine = -1;
};

// The items for `tableLines` (header line, then one line per profile; fewer than two lines:
// the table is unreadable and only "&Auto (default)" is offered). A profile gets an item when
// it has a name and a PromptForAlias of 0 or more; each item selects its own line. The item of
// the profile named `rememberedName` is checked.
AliasMenu BuildAliasMenu(const QStringList& tableLines, const QString& rememberedName,
                         const QString& friendlyEntityName);

// The batch label after choosing `profile`: "Scan " + Friendly Entity Name + " linking " + the
// profile's friendly name (its name when that is empty), a line break and the last batch text.
QString AliasBatchLabel(const QString& friendlyEntityName, const TAliasProfile& profile,
                        const QString& lastBatchText);

} // namespace pv
