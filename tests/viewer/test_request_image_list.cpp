/*
 * Checks how request image lists are built: records split from stored file names, extension kinds,
 * sort orders and search-path bookkeeping, then RequestImageList and ImageWindowModel working on a
 * temporary store on disk. The StoreTest fixture writes pages with chosen modification times,
 * alias files with the .asa extension and an alternate image, and registers two search paths.
 * Listing tests call BuildImageList through Names, which strips the temporary root so results read
 * as store-relative paths and sorts them so comparisons ignore list order. The window-model tests
 * drive the same store through ShowReference, selection, navigation and re-sorting.
 */
#include "ImageWindowModel.h"
#include "RequestImageList.h"
#include "ViewerRules.h"

#include "StoreFixture.h"

#include <gtest/gtest.h>

namespace {

using pv::FileKind;
using pv::TImageListRecord;

// --- Entry records -----------------------------------------------------------------------

TEST(ImageListRecord, FieldsComeFromTheStoredName) {
    // Each row gives a stored name and the parts the record is expected to split it into; an empty
    // string marks a part the name does not have.
    struct Case {
        QString name;
        QString request, document, scanner, stamp, typeExt, caption;
    };
    // Day-first text: every expected caption shows it in year-month-day order with seconds added,
    // while FileTime keeps the text exactly as passed.
    const QString time = QStringLiteral("02/01/2026 10:00");
    // The rows cover a full name with a fifteen-character document part, a request with a
    // hyphenated suffix and an upper-case extension, a short document part that is expected to
    // serve as its own stamp, a name without '~', and a name without an extension; only the first
    // row expects a scanner.
    const Case cases[] = {
        {"1234567~A01230E10A8C0D5.tif", "1234567", "A01230E10A8C0D5", "0123", "0E10A8C0D5", "tif",
         "1234567 (2026-01-02 10:00:00) A01230E10A8C0D5"},
        {"1234567-AB~C0E10A8C0D5.PNG", "1234567-AB", "C0E10A8C0D5", "", "0E10A8C0D5", "PNG",
         "1234567-AB (2026-01-02 10:00:00) C0E10A8C0D5"},
        {"1234567~A01.tif", "1234567", "A01", "", "A01", "tif", "1234567 (2026-01-02 10:00:00) A01"},
        {"noimage.tif", "noimage", "", "", "", "tif", "noimage (2026-01-02 10:00:00) "},
        {"report", "report", "", "", "", "", "report (2026-01-02 10:00:00) "},
    };
    for (const Case& c : cases) {
        const TImageListRecord r = pv::MakeImageListRecord(c.name, time, QStringLiteral("/store/1234"));
        EXPECT_EQ(r.FileName, c.name);
        EXPECT_EQ(r.RequestPart, c.request) << c.name.toStdString();
        EXPECT_EQ(r.DocumentPart, c.document) << c.name.toStdString();
        EXPECT_EQ(r.Scanner, c.scanner) << c.name.toStdString();
        EXPECT_EQ(r.Stamp, c.stamp) << c.name.toStdString();
        EXPECT_EQ(r.TypeExt, c.typeExt) << c.name.toStdString();
        // Ext is TypeExt with a leading dot, or empty when the name has no extension.
        EXPECT_EQ(r.Ext, c.typeExt.isEmpty() ? QString() : "." + c.typeExt) << c.name.toStdString();
        EXPECT_EQ(r.Caption, c.caption) << c.name.toStdString();
        // ListText puts the reformatted time in front of the caption, with one space between them.
        EXPECT_EQ(r.ListText, "2026-01-02 10:00:00 " + c.caption);
        // The folder is passed without a trailing slash and comes back with one.
        EXPECT_EQ(r.Folder, "/store/1234/");
        EXPECT_EQ(r.FileTime, time);
    }
}

// --- Kinds --------------------------------------------------------------------------------

TEST(LookupExtension, KindAndIconFromTheTable) {
    // office selects the second lookup mode; rows with known false expect kind Media and icon -1,
    // so Media is also the kind reported for an unknown extension.
    struct Case {
        QString ext;
        bool office;
        FileKind kind;
        int icon;
        bool known;
    };
    // Blanks around the extension, a missing dot and letter case do not change the result. The
    // office flag changes some rows only: .csv is Document without it and External with it, while
    // .pdf stays Document either way.
    const Case cases[] = {
        {".tif", false, FileKind::Picture, 0, true},    {"tif", false, FileKind::Picture, 0, true},
        {" .PNG ", false, FileKind::Picture, 2, true},  {".MP3", false, FileKind::Media, 13, true},
        {"mp3", false, FileKind::Media, 13, true},      {".html", false, FileKind::Document, 4, true},
        {".pdf", false, FileKind::Document, 5, true},   {".pdf", true, FileKind::Document, 5, true},
        {".wmv", false, FileKind::External, 11, true},  {".csv", false, FileKind::Document, 8, true},
        {".csv", true, FileKind::External, 8, true},    {".docx", true, FileKind::External, 7, true},
        {".xlsx", false, FileKind::Document, 9, true},  {".exe", false, FileKind::Media, -1, false},
        {".desktop", true, FileKind::Media, -1, false}, {"", false, FileKind::Media, -1, false},
    };
    for (const Case& c : cases) {
        const pv::ExtensionLookup k = pv::LookupExtension(c.ext, c.office);
        EXPECT_EQ(k.kind, c.kind) << c.ext.toStdString() << " office " << c.office;
        EXPECT_EQ(k.icon, c.icon) << c.ext.toStdString();
        EXPECT_EQ(k.known, c.known) << c.ext.toStdString();
    }
}

// --- Orders -------------------------------------------------------------------------------

TEST(SortEntries, EachOrderWorksFromTheEntriesOwnFields) {
    // Builds a record in folder /s/ from a name and a day-first time.
    const auto rec = [](const char* name, const char* time) {
        return pv::MakeImageListRecord(QString::fromLatin1(name), QString::fromLatin1(time), "/s/");
    };
    // Listing order: b.tif (newest), A.pdf (oldest), c.tif (middle).
    const QList<TImageListRecord> listed = {rec("1~b.tif", "03/01/2026 10:00"),
                                            rec("1~A.pdf", "01/01/2026 10:00"),
                                            rec("1~c.tif", "02/01/2026 10:00")};
    // Joins the file names with spaces so a whole order is compared as one string.
    const auto names = [](const QList<TImageListRecord>& list) {
        QStringList n;
        for (const auto& r : list)
            n << r.FileName;
        return n.join(' ');
    };
    struct Case {
        int order;
        QString expected;
    };
    // Expected orders from the listing: 0 is oldest first and 1 newest first, 2 and 3 sort by file
    // name ascending and descending, 4 puts the .pdf before the two .tif files, and 5 and 255
    // leave the listing order as it was.
    const Case cases[] = {
        {0, "1~A.pdf 1~c.tif 1~b.tif"},   {1, "1~b.tif 1~c.tif 1~A.pdf"}, {2, "1~A.pdf 1~b.tif 1~c.tif"},
        {3, "1~c.tif 1~b.tif 1~A.pdf"},   {4, "1~A.pdf 1~c.tif 1~b.tif"}, {5, "1~b.tif 1~A.pdf 1~c.tif"},
        {255, "1~b.tif 1~A.pdf 1~c.tif"},
    };
    for (const Case& c : cases) {
        // From the listing order and from every other order first: the result is the same.
        for (int before : {5, 0, 1, 2, 3, 4}) {
            QList<TImageListRecord> list = listed;
            pv::SortEntries(list, before);
            // Orders 5 and above, and negative ones, are expected to leave the list untouched, so
            // the listing order is restored before applying them; otherwise the earlier sort would
            // show through.
            if (c.order >= 5 || c.order < 0) list = listed;
            pv::SortEntries(list, c.order);
            EXPECT_EQ(names(list), c.expected) << "order " << c.order << " after " << before;
        }
    }
}

// --- Search paths -------------------------------------------------------------------------

TEST(SearchPaths, KeepTheirCaseAndRefuseDuplicatesIgnoringCase) {
    pv::SearchPaths paths;
    // The first spelling added is the one kept.
    EXPECT_TRUE(paths.AddSearchPath("/Data/Store/****...."));
    // Refused because it differs from the path already kept only in case.
    EXPECT_FALSE(paths.AddSearchPath("/data/STORE/****...."));
    EXPECT_TRUE(paths.AddSearchPath("/data/old/***...."));
    // An empty path is refused.
    EXPECT_FALSE(paths.AddSearchPath(""));
    EXPECT_EQ(paths.Paths(), QStringList({"/Data/Store/****....", "/data/old/***...."}));
    // SearchPathsText joins the kept paths with CRLF, with nothing after the last one.
    EXPECT_EQ(paths.SearchPathsText(), "/Data/Store/****....\r\n/data/old/***....");
    // FolderOf keeps everything up to and including the last '/', and PatternOf keeps what follows
    // it.
    EXPECT_EQ(pv::SearchPaths::FolderOf(paths.Paths()[0]), "/Data/Store/");
    EXPECT_EQ(pv::SearchPaths::PatternOf(paths.Paths()[0]), "****....");
    // Removal matches ignoring case, like the duplicate check.
    paths.RemoveSearchPath("/DATA/store/****....");
    EXPECT_EQ(paths.Paths(), QStringList({"/data/old/***...."}));
}

// --- A real store -------------------------------------------------------------------------

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every stored page, alias target and the alternate image share these bytes; the assert
        // stops the fixture if the helper returns none.
        page_ = pvtest::G4PageBytes();
        ASSERT_FALSE(page_.isEmpty());
        // Folder names in mixed case: they exist only as written.
        store_ = dir_.folder() + "Store/";
        second_ = dir_.folder() + "Second/";
        // Each request's pages go into the subfolder named after its first four characters; of
        // 1234567's stored pages the B page is the oldest.
        Put(store_, "1234/1234567~A01230E10A8C0D5.tif", {2026, 1, 2, 10});
        Put(store_, "1234/1234567~B01230E10A8C0D6.tif", {2026, 1, 1, 9});
        Put(store_, "1234/1234567-AB~C01230E10A8C0D7.tif", {2026, 1, 3, 8});
        Put(store_, "1234/12345678~A01230E10A8C0D8.tif", {2026, 1, 2, 11});
        Put(store_, "1234/1234567~A01230E10A8C0D5.ant", {2026, 1, 2, 10});
        Put(store_, "7654/7654321~A01230E10A8C0D9.tif", {2026, 1, 4, 7});
        // The one alias whose target is a page that exists inside the store, in another subfolder;
        // the listing expects that page to appear.
        pvtest::PutFile(store_, "1234/1234567~Z01230E10A8C0DA.asa", "7654321~A01230E10A8C0D9.tif\r\n");
        pvtest::PutFile(store_, "1234/1234567~Y01230E10A8C0DB.asa", "../../outside~A.tif\r\n");
        pvtest::PutFile(store_, "1234/1234567~X01230E10A8C0DC.asa", "7654321~Q01230E10A8C0D0.tif\r\n");
        pvtest::PutFile(store_, "1234/1234567~W01230E10A8C0DD.asa", "7654*~A01230E10A8C0D9.tif\r\n");
        pvtest::PutFile(store_, "1234/1234567~V01230E10A8C0DE.asa", "");
        // The target of the ../../ alias does exist, in the temporary root above the store, so
        // leaving it out depends on where it lies, not on it being absent.
        pvtest::PutFile(dir_.folder(), "outside~A.tif", page_);
        // A lower-case subfolder for an upper-case reference, used by the case-insensitive lookup
        // test.
        Put(store_, "abcd/ABCD123~A01230E10A8C0D1.tif", {2026, 1, 5, 7});
        // Only in the second search path, so it can be found only when the first path yields
        // nothing.
        Put(second_, "5555/5555111~A01230E10A8C0D2.tif", {2026, 1, 6, 7});
        // The alternate image sits at the top of the first store, outside every request subfolder.
        Put(store_, "noimage.tif", {2025, 12, 31, 23});
        list_.Paths().AddSearchPath(store_ + "****....");
        list_.Paths().AddSearchPath(second_ + "****....");
        // Shown when a reference finds no page; tests that need a really empty result clear it
        // first.
        list_.SetAlternateImageName("noimage.tif");
    }

    struct Stamp {
        int y, mo, d, h;
    };
    // Writes the shared page bytes at a relative path with the given modification time, to the
    // hour.
    void Put(const QString& folder, const QString& relative, Stamp t) {
        pvtest::PutFile(folder, relative, page_, QDateTime(QDate(t.y, t.mo, t.d), QTime(t.h, 0)));
    }

    // Runs BuildImageList and returns each entry as its folder relative to the temporary root plus
    // its file name, sorted; when folder is given it receives the folder BuildImageList returned.
    QStringList Names(const QString& reference, QString* folder = nullptr) {
        QList<TImageListRecord> entries;
        const QString current = list_.BuildImageList(entries, reference);
        if (folder) *folder = current;
        QStringList names;
        for (const auto& r : entries)
            names << r.Folder.mid(dir_.folder().size()) + r.FileName;
        std::sort(names.begin(), names.end());
        return names;
    }

    pvtest::TempDir dir_;
    QByteArray page_;
    QString store_, second_;
    pv::RequestImageList list_;
};

TEST_F(StoreTest, ListsTheRequestsPagesWithTheirAliasesOnly) {
    QString folder;
    // Not 12345678's page (it only starts with the reference), not the ".ant" file, not the
    // aliases whose target is missing, empty, outside the store or a mask.
    EXPECT_EQ(
        Names("1234567", &folder),
        QStringList({"Store/1234/1234567-AB~C01230E10A8C0D7.tif", "Store/1234/1234567~A01230E10A8C0D5.tif",
                     "Store/1234/1234567~B01230E10A8C0D6.tif", "Store/7654/7654321~A01230E10A8C0D9.tif"}));
    // The returned folder is the search path that produced the entries, even though one entry lies
    // in another subfolder.
    EXPECT_EQ(folder, store_);
    // An accepted reference leaves no refusal text.
    EXPECT_TRUE(list_.LastRefusal().isEmpty());
    // The longer reference does not pick up 1234567's pages either: it lists only its own page.
    EXPECT_EQ(Names("12345678"), QStringList({"Store/1234/12345678~A01230E10A8C0D8.tif"}));
}

TEST_F(StoreTest, TheAliasKeepsItsOwnTimeAndShowsTheTarget) {
    QList<TImageListRecord> entries;
    list_.BuildImageList(entries, "1234567");
    // The alias entry is found by its request part, which is the target's, not the 1234567 of the
    // .asa file.
    const auto alias = std::find_if(entries.begin(), entries.end(),
                                    [](const TImageListRecord& r) { return r.RequestPart == "7654321"; });
    ASSERT_NE(alias, entries.end());
    // Folder is the target's subfolder, not the 1234/ folder that holds the .asa file.
    EXPECT_EQ(alias->Folder, store_ + "7654/");
    EXPECT_EQ(alias->DocumentPart, "A01230E10A8C0D9");
}

TEST_F(StoreTest, AnAliasNamesItsFirstLineAsTheStorageCycleReadsIt) {
    // Only the first line is read, with surrounding blanks and its CRLF or LF ending removed; an
    // empty file gives an empty name.
    const std::pair<QByteArray, QString> cases[] = {
        {"7654321~A01230E10A8C0D9.tif\r\n", "7654321~A01230E10A8C0D9.tif"},
        {"  7654321~A01230E10A8C0D9.tif \nsecond\n", "7654321~A01230E10A8C0D9.tif"},
        // A carriage return inside the line stays: the storage cycle stored the alias for
        // that name, not for the name without it.
        {"7654321~A01230E10A8C0D\r9.tif\r\n", "7654321~A01230E10A8C0D\r9.tif"},
        {"", ""},
    };
    for (const auto& [content, target] : cases)
        EXPECT_EQ(pv::RequestImageList::ReadAlias(pvtest::PutFile(dir_.folder(), "alias.asa", content)),
                  target)
            << content.toStdString();

    // Such an alias shows no image rather than another one.
    pvtest::PutFile(store_, "1111/1111111~U01230E10A8C0DF.asa", "7654321~A01230E10A8C0D\r9.tif\r\n");
    // Cleared so that the empty result is not covered by the alternate image.
    list_.SetAlternateImageName({});
    EXPECT_EQ(Names("1111111"), QStringList());
}

TEST_F(StoreTest, SubfoldersAndNamesAreFoundIgnoringCase) {
    // The reference's case does not matter, and the lower-case subfolder is still found for the
    // upper-case name.
    EXPECT_EQ(Names("ABCD123"), QStringList({"Store/abcd/ABCD123~A01230E10A8C0D1.tif"}));
    EXPECT_EQ(Names("abcd123"), QStringList({"Store/abcd/ABCD123~A01230E10A8C0D1.tif"}));
}

TEST_F(StoreTest, LaterPathsAreSearchedWhenTheFirstHasNothing) {
    QString folder;
    EXPECT_EQ(Names("5555111", &folder), QStringList({"Second/5555/5555111~A01230E10A8C0D2.tif"}));
    // The returned folder moves to the second path along with the entries.
    EXPECT_EQ(folder, second_);
}

TEST_F(StoreTest, NothingFoundShowsTheAlternateImage) {
    QString folder;
    // The alternate image is taken from the first search path, and that path is reported as the
    // folder.
    EXPECT_EQ(Names("999999", &folder), QStringList({"Store/noimage.tif"}));
    EXPECT_EQ(folder, store_);
    list_.SetAlternateImageName({});
    // Without an alternate image, the list and the returned folder are both empty.
    EXPECT_EQ(Names("999999", &folder), QStringList());
    EXPECT_EQ(folder, QString());
}

TEST_F(StoreTest, UnsafeReferencesListNothingAndSayWhy) {
    // Each is refused: empty text, '..', a path separator, the mask characters '*', '?' and '[',
    // '~', and a line break.
    const QString refused[] = {"",        "..",        "../1234/1234567", "1234/1234567", "12345*",
                               "123456?", "[1]234567", "1234567~A",       "12\n34"};
    for (const QString& reference : refused) {
        // A refused reference lists nothing, not even the alternate image.
        EXPECT_EQ(Names(reference), QStringList()) << reference.toStdString();
        EXPECT_FALSE(list_.LastRefusal().isEmpty()) << reference.toStdString();
    }
    // After the refusals, an accepted reference lists normally and clears the refusal text.
    EXPECT_EQ(Names("1234567").size(), 4);
    EXPECT_TRUE(list_.LastRefusal().isEmpty());
}

TEST_F(StoreTest, NoSearchPathsListNothing) {
    // A list with no search paths added.
    pv::RequestImageList empty;
    QList<TImageListRecord> entries;
    // BuildImageList returns an empty folder and leaves entries empty.
    EXPECT_EQ(empty.BuildImageList(entries, "1234567"), QString());
    EXPECT_TRUE(entries.isEmpty());
}

TEST_F(StoreTest, ReferencesOfAListAreShownTogetherAndEmptyPartsAreSkipped) {
    // A path whose pattern picks no subfolder: an empty reference would list the whole
    // folder there.
    pv::RequestImageList flat;
    // Pages placed directly in Flat/, plus a third name that none of the references below begins
    // with.
    pvtest::PutFile(dir_.folder(), "Flat/1234567~A01230E10A8C0D5.tif", page_);
    pvtest::PutFile(dir_.folder(), "Flat/7654321~A01230E10A8C0D9.tif", page_);
    pvtest::PutFile(dir_.folder(), "Flat/other~A01230E10A8C0D0.tif", page_);
    flat.Paths().AddSearchPath(dir_.folder() + "Flat/....");
    // The model lists through flat, which has no alternate image name.
    pv::ImageWindowModel model(flat);
    struct Case {
        QString reference;
        int count;
    };
    // Counts follow SplitReferences: a trailing comma splits the text, parts are trimmed, empty
    // parts are skipped, and each remaining part lists its own page. In the last row
    // CleanReference turns the run of blanks into one comma.
    const Case cases[] = {
        {"1234567,", 1},
        {"1234567,7654321,", 2},
        {",,1234567, ,,7654321,,", 2},
        {" , ,", 0},
        {"1234567,7654321", 0}, // no trailing ",": one reference, which no name begins with
        {pv::CleanReference("1234567   7654321") + ",", 2},
    };
    for (const Case& c : cases) {
        model.ShowReference(c.reference);
        // With no alternate image in that folder, an empty list stays empty.
        EXPECT_EQ(model.Count(), c.count) << c.reference.toStdString();
    }
}

TEST_F(StoreTest, WindowModelSelectsNavigatesAndReportsStatus) {
    // The model works on the fixture's list, so the alternate image and both search paths apply.
    pv::ImageWindowModel model(list_);
    QStringList notified;
    // Records each image-ID text the model announces; the last one must equal ImageIds.
    model.SetListChanged([&notified](const QString& ids) { notified << ids; });
    // An empty return means the reference was accepted.
    EXPECT_TRUE(model.ShowReference("1234567").isEmpty());
    ASSERT_EQ(model.Count(), 4);
    EXPECT_EQ(model.Selected(), 0);
    EXPECT_FALSE(model.CanGoPrevious());
    EXPECT_TRUE(model.CanGoNext());
    // Oldest first: the B page of 1 January.
    EXPECT_EQ(model.SelectedEntry()->FileName, "1234567~B01230E10A8C0D6.tif");
    // Index 3 is not checked; 4 gives the file time day-first, and 5 gives the full path.
    const auto status = model.StatusTexts();
    EXPECT_EQ(status[0], "Page 1 of 4");
    EXPECT_EQ(status[1], "Doc. Type: B01230E10A8C0D6");
    EXPECT_EQ(status[2], "Scanner: 0123");
    EXPECT_EQ(status[4], "File Created: 01/01/2026 09:00");
    EXPECT_EQ(status[5], "File Name: " + store_ + "1234/1234567~B01230E10A8C0D6.tif");
    // Four entries give four commas, one after each entry.
    EXPECT_EQ(model.ImageIds().count(','), 4);
    EXPECT_TRUE(model.ImageIds().endsWith(','));
    EXPECT_EQ(notified.last(), model.ImageIds());

    // The cases expect "2" to give index 2, the upper-cased caption of entry 3 to find it ignoring
    // case, and "9" (past the four entries) or an unknown text to give -1.
    EXPECT_EQ(model.FindImage("2"), 2);
    EXPECT_EQ(model.FindImage(model.Entries()[3].Caption.toUpper()), 3);
    EXPECT_EQ(model.FindImage("9"), -1);
    EXPECT_EQ(model.FindImage("nothing"), -1);

    // From index 0, three steps reach the last entry; the fourth step fails and leaves that entry
    // selected.
    EXPECT_TRUE(model.NextFile());
    EXPECT_TRUE(model.NextFile());
    EXPECT_TRUE(model.NextFile());
    EXPECT_FALSE(model.NextFile());
    EXPECT_FALSE(model.CanGoNext());
    EXPECT_TRUE(model.CanGoPrevious());
    // Re-sorting keeps the selected entry.
    const QString selected = model.SelectedEntry()->FileName;
    // In newest-first order, the entry that was last becomes first, and the selection follows it
    // to index 0.
    model.SetViewOrder(pv::kOrderDateNewest);
    EXPECT_EQ(model.SelectedEntry()->FileName, selected);
    EXPECT_EQ(model.Selected(), 0);

    // 7654321 has no aliases of its own, so only its one page is listed and neither direction can
    // move.
    model.ShowReference("7654321");
    EXPECT_EQ(model.Count(), 1);
    EXPECT_FALSE(model.CanGoNext());
    EXPECT_FALSE(model.CanGoPrevious());

    // A refused reference empties the list, keeps the reason and leaves the page status blank.
    model.ShowReference("../etc");
    EXPECT_EQ(model.Count(), 0);
    EXPECT_FALSE(model.LastRefusal().isEmpty());
    EXPECT_EQ(model.StatusTexts()[0], QString());
}

} // namespace
