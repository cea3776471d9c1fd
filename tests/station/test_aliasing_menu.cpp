// The "A&liasing" menu without its window: which profiles get an item, their hints, which item
// is checked for the remembered profile, and the batch label after a choice.
#include "AliasingMenu.h"

#include <gtest/gtest.h>

namespace {

const QStringList kTable = {
    "\"ProfileID\",\"ProfileName\",\"PromptForAlias\",\"PromptText\",\"Description\",\"FriendlyName\"",
    "1,\"Ward\",0,\"\",\"Links the ward, then the bed\",\"Ward number\"",
    "2,\"NoPrompt\",,\"\",\"\",\"\"",   // PromptForAlias empty: no item
    "3,\"\",0,\"\",\"\",\"Nameless\"",  // no name: no item
    "4,\"Negative\",-1,\"\",\"\",\"\"", // a negative PromptForAlias: no item
    "5,\"Medicare\",1,\"Scan the card\",\"\",\"Medicare card\"",
};

// The remembered profile is matched regardless of letter case. When it has no item, or is not in
// the table, Auto stays checked and no line is remembered.
TEST(AliasingMenu, ItemsHintsAndTheRememberedProfile) {
    struct Case {
        const char* name;
        QStringList table;
        QString remembered;
        bool autoChecked;
        int checkedLine; // -1: none
    };
    const std::vector<Case> cases = {
        {"no table: Auto only", {}, "Ward", true, -1},
        {"a header without profiles: Auto only", {kTable.first()}, "Ward", true, -1},
        {"nothing remembered", kTable, "", true, -1},
        {"the remembered profile is checked", kTable, "Medicare", false, 5},
        {"its name in other letter case, as decoding finds it", kTable, "medicare", false, 5},
        {"a remembered profile without an item leaves Auto checked", kTable, "NoPrompt", true, -1},
        {"a profile that is gone leaves Auto checked", kTable, "Theatre", true, -1},
    };
    for (const Case& c : cases) {
        const pv::AliasMenu menu = pv::BuildAliasMenu(c.table, c.remembered, "Patient");
        EXPECT_EQ(menu.autoChecked, c.autoChecked) << c.name;
        EXPECT_EQ(menu.rememberedLine, c.checkedLine) << c.name;
        // Each item is checked exactly when its line is the remembered one, so at most one item is
        // checked.
        for (const pv::AliasMenuItem& item : menu.items)
            EXPECT_EQ(item.checked, item.line == c.checkedLine)
                << c.name << " " << item.caption.toStdString();
        // A table of fewer than two lines has no profile rows at all.
        if (c.table.size() < 2) {
            EXPECT_TRUE(menu.items.empty()) << c.name;
        }
    }

    const pv::AliasMenu menu = pv::BuildAliasMenu(kTable, {}, "Patient");
    ASSERT_EQ(menu.items.size(), 2u);
    EXPECT_EQ(menu.items[0].caption, "Ward");
    EXPECT_EQ(menu.items[0].tag, 0);
    EXPECT_EQ(menu.items[0].hint, "Links the ward, then the bed");
    EXPECT_EQ(menu.items[0].line, 1);
    // Each item selects its own line, even after lines that got no item.
    EXPECT_EQ(menu.items[1].caption, "Medicare");
    EXPECT_EQ(menu.items[1].tag, 1);
    // With no Description, the hint is built from FriendlyName and the label passed in
    // ("Patient").
    EXPECT_EQ(menu.items[1].hint, "Links Medicare card to Patient");
    EXPECT_EQ(menu.items[1].line, 5);
    const pv::TAliasProfile chosen = pv::AliasProfileAtLine(kTable, menu.items[1].line);
    EXPECT_TRUE(chosen.active);
    EXPECT_EQ(chosen.name, "Medicare");
    EXPECT_EQ(chosen.promptForAlias, 1);
    EXPECT_EQ(chosen.prompt, "Scan the card");
    // A line past the last profile gives an inactive profile too.
    EXPECT_FALSE(pv::AliasProfileAtLine(kTable, 0).active) << "line 0 is the header";
    EXPECT_FALSE(pv::AliasProfileAtLine(kTable, 6).active);
}

TEST(AliasingMenu, TheBatchLabelNamesTheLinkedBarcode) {
    pv::TAliasProfile profile = pv::AliasProfileAtLine(kTable, 5);
    // The label reads "Scan", the caller's label, "linking", then the friendly name, a newline and
    // the earlier batch text.
    EXPECT_EQ(pv::AliasBatchLabel("barcode", profile, "Last Scan Batch: 3 page(s)"),
              "Scan barcode linking Medicare card\nLast Scan Batch: 3 page(s)");
    profile.friendlyName.clear();
    // An empty friendly name falls back to the profile name. An empty earlier text still leaves
    // the trailing newline.
    EXPECT_EQ(pv::AliasBatchLabel("Patient", profile, ""), "Scan Patient linking Medicare\n");
}

} // namespace
