// The document definition store's file and indexes without a database: the record layout,
// texts cut to their fields, damaged files, label lookups in any case, records put twice or
// changed, and the file's lock.

#include "../support/TempDir.h"
#include "DocumentDetectionStream.h"
#include "DocumentStore.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>

using pv::TDocumentDefinition;
using pv::TDocumentDetectionStream;
using pv::TDocumentStoreError;

namespace {

// Turns a QString into std::string so store log text can be streamed into a gtest failure message.
std::string S(const QString& s) {
    return s.toStdString();
}

// Only id, label, file code and description vary between tests; the four numeric arguments stay at
// 1, 1, 3 and 0, and the description has a default for tests that never look at it.
TDocumentDefinition Definition(std::int32_t id, const QString& label, const QString& code,
                               const QString& description = QStringLiteral("Request form")) {
    return pv::MakeDocumentDefinition(id, label, code, description, 1, 1, 3, 0);
}

std::int32_t IntAt(const QByteArray& bytes, int offset) {
    // Reads a 32-bit integer stored low byte first at a byte offset of an encoded record, whatever
    // the host's byte order.
    return qFromLittleEndian<std::int32_t>(bytes.constData() + offset);
}

// The message of the TDocumentStoreError that `action` raises, or "" when it raises none.
template <typename F> QString StoreError(F&& action) {
    // Only TDocumentStoreError is caught; any other exception leaves the lambda and fails the
    // test.
    try {
        action();
    } catch (const TDocumentStoreError& e) {
        return e.Text();
    }
    return {};
}

// Every test gets its own temporary folder, so the store file does not exist until a test writes
// or creates it.
class StreamTest : public ::testing::Test {
protected:
    QString Path() const { return dir.file(pv::kDocumentStoreFileName); }
    QByteArray FileBytes() const { return dir.read(pv::kDocumentStoreFileName); }
    // A store on the file, loaded into memory, its log lines kept in `logs`.
    std::unique_ptr<TDocumentDetectionStream> Loaded(bool writable = true) {
        // The callback gathers each log line, so tests can check what the store reported while
        // reading a damaged file.
        auto store =
            std::make_unique<TDocumentDetectionStream>([this](const QString& line) { logs << line; });
        store->Open(Path(), writable);
        // Opened alone, a store on a file starts with empty indexes (see
        // CachingDecidesWhereRecordsGo); switching caching on fills them from the file's records.
        store->SetCached(true);
        return store;
    }

    pvtest::TempDir dir;
    QStringList logs;
};

// The 336 bytes add up as id 4, label 1+50 = 51 (ends at 55), file code 1+5 = 6 (ends at 61),
// description 1+255 = 256 (ends at 317), 3 pad bytes, then four 4-byte integers at 320, 324, 328
// and 332.
TEST(DocumentDefinitionRecord, FieldsSitAtTheirOffsetsLittleEndianWithZeroPadding) {
    const TDocumentDefinition d =
        pv::MakeDocumentDefinition(0x01020304, QStringLiteral("MED"), QStringLiteral("MR"),
                                   QStringLiteral("Medical report"), 2, 2, -7, 0x7fffffff);
    const QByteArray bytes = pv::EncodeDocumentDefinition(d);
    ASSERT_EQ(bytes.size(), 336);
    // The id 0x01020304 is written low byte first.
    EXPECT_EQ(bytes.left(4), QByteArray("\x04\x03\x02\x01", 4));
    // Each text field starts with a length byte, here 3 for "MED".
    EXPECT_EQ(bytes.mid(4, 4), QByteArray("\x03MED", 4));
    EXPECT_EQ(bytes.mid(55, 3), QByteArray("\x02MR", 3));
    EXPECT_EQ(bytes.mid(61, 15), QByteArray("\x0eMedical report", 15));
    // These three zero bytes sit between the description field and the integers, which start at
    // 320.
    EXPECT_EQ(bytes.mid(317, 3), QByteArray(3, '\0'));
    EXPECT_EQ(IntAt(bytes, 320), 2);
    EXPECT_EQ(IntAt(bytes, 324), 2);
    EXPECT_EQ(IntAt(bytes, 328), -7);
    EXPECT_EQ(IntAt(bytes, 332), 0x7fffffff);
    // Bytes after a text are zeros, so the same record always gives the same bytes.
    EXPECT_EQ(bytes.mid(8, 47), QByteArray(47, '\0'));
    // Decoding the bytes gives back a record equal to the one encoded, the integers -7 and
    // 0x7fffffff included.
    EXPECT_EQ(pv::DecodeDocumentDefinition(bytes.constData()), d);

    // A default-built record is the empty record: every number -1 and every text empty. Lookups
    // hand it back on a miss.
    const TDocumentDefinition empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.id, -1);
    EXPECT_EQ(empty.DetectionMethod, -1);
    EXPECT_EQ(empty.ViewOrientation, -1);
    EXPECT_EQ(empty.PageLimit, -1);
    EXPECT_EQ(empty.referenceMap, -1);
    EXPECT_TRUE(empty.CodeLabel.isEmpty() && empty.FileCode.isEmpty() && empty.Description.isEmpty());

    // A code with no name of its own, such as method 9 or orientation 0, is named "Unknown".
    EXPECT_EQ(pv::DetectionMethodName(3), QStringLiteral("OCR"));
    EXPECT_EQ(pv::DetectionMethodName(9), QStringLiteral("Unknown"));
    EXPECT_EQ(pv::ViewOrientationName(2), QStringLiteral("Landscape"));
    EXPECT_EQ(pv::ViewOrientationName(0), QStringLiteral("Unknown"));
}

// The field limits are 50 characters for the label, 5 for the file code and 255 for the
// description. Each character that needs more than 8 bits becomes '?'.
TEST(DocumentDefinitionRecord, TextsAreCutToTheirFieldsAndKeptAsEightBitText) {
    struct Case {
        const char* what;
        QString label, code, description;
        QString wantLabel, wantCode, wantDescription;
    };
    // 60 characters, 10 more than the label field holds, so the case expects the first 50.
    const QString label60 = QString(60, QLatin1Char('L'));
    const QString description300 = QString(300, QLatin1Char('d'));
    const Case cases[] = {
        {"label of 60", label60, "AB", "x", label60.left(50), "AB", "x"},
        {"file code of 7", "L", "ABCDEFG", "x", "L", "ABCDE", "x"},
        {"description of 300", "L", "AB", description300, "L", "AB", description300.left(255)},
        {"8-bit letters", QStringLiteral("Ärztl"), "ÜB", QStringLiteral("Überweisung à l'hôpital"),
         QStringLiteral("Ärztl"), "ÜB", QStringLiteral("Überweisung à l'hôpital")},
        {"beyond 8 bits", QStringLiteral("L\u20ac"), "AB", QStringLiteral("\u4e2d"), QStringLiteral("L?"),
         "AB", QStringLiteral("?")},
    };
    // The cut happens in MakeDocumentDefinition itself, so the record built already holds the
    // texts the file would give back.
    for (const Case& c : cases) {
        const TDocumentDefinition d =
            pv::MakeDocumentDefinition(5, c.label, c.code, c.description, 1, 1, 1, 1);
        EXPECT_EQ(d.CodeLabel, c.wantLabel) << c.what;
        EXPECT_EQ(d.FileCode, c.wantCode) << c.what;
        EXPECT_EQ(d.Description, c.wantDescription) << c.what;
        // What is built equals what the file gives back.
        EXPECT_EQ(pv::DecodeDocumentDefinition(pv::EncodeDocumentDefinition(d).constData()), d) << c.what;
    }
}

// The label and file code are filled to their limits, so a length byte that is too large would
// otherwise point past the field's end.
TEST(DocumentDefinitionRecord, ALengthByteBeyondItsFieldIsCutNeverReadIntoTheNextField) {
    QByteArray bytes = pv::EncodeDocumentDefinition(Definition(
        7, QString(50, QLatin1Char('L')), QStringLiteral("FCODE"), QString(255, QLatin1Char('D'))));
    // 200 is more than the 50 bytes of the label field. Decoding reads 50 and never goes on into
    // the file code at offset 55.
    bytes[4] = char(200);  // CodeLabel claims 200 characters
    bytes[55] = char(255); // FileCode claims 255
    int cut = 0;
    const TDocumentDefinition d = pv::DecodeDocumentDefinition(bytes.constData(), &cut);
    // Two fields were cut, the label and the file code. The description's length byte of 255 fits
    // its field and is not counted.
    EXPECT_EQ(cut, 2);
    EXPECT_EQ(d.CodeLabel, QString(50, QLatin1Char('L')));
    EXPECT_EQ(d.FileCode, QStringLiteral("FCODE"));
    EXPECT_EQ(d.Description, QString(255, QLatin1Char('D')));
    EXPECT_EQ(d.id, 7);
}

// Labels are put in mixed case and looked up in other cases, accented ones included. A prefix, a
// longer text and an empty label all miss and give id -1.
TEST_F(StreamTest, LabelsAreFoundInAnyLetterCaseAndIdsInOrder) {
    auto store = Loaded();
    store->Put(Definition(30, QStringLiteral("MedReq"), QStringLiteral("MR")));
    store->Put(Definition(4, QStringLiteral("Consent"), QStringLiteral("CO")));
    store->Put(Definition(200, QStringLiteral("Ärztlich"), QStringLiteral("AE")));

    const struct {
        const char* label;
        std::int32_t id;
    } lookups[] = {{"MedReq", 30},    {"medreq", 30}, {"MEDREQ", 30},   {"cOnSeNt", 4}, {"ÄRZTLICH", 200},
                   {"ärztlich", 200}, {"MedRe", -1},  {"MedReq-1", -1}, {"", -1}};
    for (const auto& l : lookups)
        EXPECT_EQ(store->FindByLabel(QString::fromUtf8(l.label)).id, l.id) << l.label;

    // Ids in numeric order (their keys are zero-padded), a Next loop ends on the empty record.
    EXPECT_EQ(TDocumentDetectionStream::IdKey(42), QStringLiteral("000000000000042"));
    QList<std::int32_t> order;
    // Next returns the empty record once it passes the last id, and that ends the loop.
    for (TDocumentDefinition d = store->First(); !d.IsEmpty(); d = store->Next())
        order << d.id;
    // Put order was 30, 4, 200. Unpadded text keys would sort "200" < "30" < "4", but the 15-digit
    // keys sort like the numbers.
    EXPECT_EQ(order, (QList<std::int32_t>{4, 30, 200}));
    // After stepping past the end the cursor stands at -1.
    EXPECT_EQ(store->CurrentIndex(), -1);

    // A label two definitions share stays with the first one put.
    store->Put(Definition(2, QStringLiteral("MEDREQ"), QStringLiteral("XX")));
    // The label index keeps its entry for id 30. The new record can still be found by its id.
    EXPECT_EQ(store->FindByLabel(QStringLiteral("MedReq")).id, 30);
    EXPECT_EQ(store->FindById(2).FileCode, QStringLiteral("XX"));

    EXPECT_EQ(store->FindById(200).CodeLabel, QStringLiteral("Ärztlich"));
    // Now that id 2 exists, the id order is 2, 4, 30, 200, so id 200 stands at index 3 and id 30
    // at index 2, counting from 0.
    EXPECT_EQ(store->CurrentIndex(), 3);
    EXPECT_EQ(store->IndexOfId(30), 2);
    EXPECT_TRUE(store->FindById(31).IsEmpty());
    // A failed FindById also moves the cursor, to -1.
    EXPECT_EQ(store->CurrentIndex(), -1);
    EXPECT_EQ(store->IndexOfId(31), -1);

    // The same after the file is read back.
    store.reset();
    store = Loaded(false);
    EXPECT_EQ(store->Count(), 4);
    // After reading the file back, the label shared by ids 30 and 2 still finds id 30, whose file
    // code is MR.
    EXPECT_EQ(store->FindByLabel(QStringLiteral("mEdReQ")).FileCode, QStringLiteral("MR"));
    // First follows id order and not file order, so it gives id 2, the last record put.
    EXPECT_EQ(store->First().id, 2);
}

// With no records, every query gives the empty record, whose id is -1, and the cursor stays at -1.
TEST_F(StreamTest, AnEmptyStoreAnswersTheEmptyRecord) {
    auto store = Loaded();
    EXPECT_TRUE(store->IsEmpty());
    EXPECT_EQ(store->First().id, -1);
    EXPECT_EQ(store->CurrentIndex(), -1);
    EXPECT_EQ(store->Next().id, -1);
    EXPECT_EQ(store->FindByLabel(QStringLiteral("x")).id, -1);
}

TEST_F(StreamTest, ARecordPutTwiceIsKeptOnce) {
    auto store = Loaded();
    const TDocumentDefinition d = Definition(9, QStringLiteral("LAB"), QStringLiteral("LB"));
    // The same record is put three times in all.
    store->Put(d);
    store->Put(d);
    // Texts beyond their fields are the same record once cut.
    store->Put(Definition(9, QStringLiteral("LAB"), QStringLiteral("LB")));
    EXPECT_EQ(store->Count(), 1);
    // The file holds a single 336-byte record, so the repeats did not reach the disk either.
    EXPECT_EQ(FileBytes().size(), 336);
    store.reset();
    // Read back from the file, the store still counts one record.
    EXPECT_EQ(Loaded()->Count(), 1);
}

// Id 2 is first put as "OLD" and then again as "NEW". The second put overwrites record 2 where it
// stands in the file, and the label index drops "OLD".
TEST_F(StreamTest, AKnownIdWithOtherContentReplacesItsRecordWhereItStands) {
    auto store = Loaded();
    store->Put(Definition(1, QStringLiteral("FIRST"), QStringLiteral("F1")));
    store->Put(Definition(2, QStringLiteral("OLD"), QStringLiteral("OL")));
    store->Put(Definition(3, QStringLiteral("THIRD"), QStringLiteral("T3")));
    store->Put(Definition(2, QStringLiteral("NEW"), QStringLiteral("NW"), QStringLiteral("Changed")));

    // The same checks run on the store in memory and on a fresh store that reads the file.
    const auto check = [](TDocumentDetectionStream& s, const char* when) {
        EXPECT_EQ(s.Count(), 3) << when;
        EXPECT_EQ(s.FindById(2).Description, QStringLiteral("Changed")) << when;
        EXPECT_EQ(s.FindByLabel(QStringLiteral("new")).id, 2) << when;
        EXPECT_TRUE(s.FindByLabel(QStringLiteral("OLD")).IsEmpty()) << when;
        EXPECT_EQ(s.FindByLabel(QStringLiteral("third")).id, 3) << when;
        EXPECT_EQ(s.FindByLabel(QStringLiteral("first")).id, 1) << when;
    };
    check(*store, "in memory");
    // Three records and not four: the change replaced record 2 and added nothing to the file.
    EXPECT_EQ(FileBytes().size(), 3 * 336);
    // The second record starts at byte 336, and its label field 4 bytes after that.
    EXPECT_EQ(FileBytes().mid(336 + 4, 4), QByteArray("\x03NEW", 4));
    store.reset();
    check(*Loaded(), "read back");
}

// The file holds a good record, a record whose label length byte is too large, and 100 stray
// bytes.
TEST_F(StreamTest, ADamagedFileIsReadUpToItsLastWholeRecordWithTextsCut) {
    QByteArray bytes = pv::EncodeDocumentDefinition(Definition(1, QStringLiteral("A"), QStringLiteral("AA")));
    QByteArray second =
        pv::EncodeDocumentDefinition(Definition(2, QStringLiteral("BLABEL"), QStringLiteral("BB")));
    // 0xff means 255 characters, far more than the 50 of the label field.
    second[4] = char(0xff); // label length beyond its 50 characters
    bytes += second;
    bytes += QByteArray(100, 'x'); // a partial third record
    dir.write(pv::kDocumentStoreFileName, bytes);

    auto store = Loaded();
    EXPECT_EQ(store->Count(), 2);
    const TDocumentDefinition b = store->FindById(2);
    // The label is cut to its field, so it keeps all 50 stored bytes: "BLABEL" and the zero
    // padding after it.
    EXPECT_EQ(b.CodeLabel.size(), 50);
    EXPECT_TRUE(b.CodeLabel.startsWith(QStringLiteral("BLABEL")));
    EXPECT_EQ(b.FileCode, QStringLiteral("BB"));
    // The label index holds the cut 50-character label, so looking up that exact text in lower
    // case finds id 2.
    EXPECT_EQ(store->FindByLabel(b.CodeLabel.toLower()).id, 2);
    EXPECT_TRUE(logs.join(QLatin1Char('\n')).contains(QStringLiteral("partial record of 100 bytes")))
        << S(logs.join(QLatin1Char('\n')));
    EXPECT_TRUE(logs.join(QLatin1Char('\n')).contains(QStringLiteral("1 text length(s) beyond their field")))
        << S(logs.join(QLatin1Char('\n')));

    // A new record goes over the partial tail, so the file is whole records again.
    store->Put(Definition(3, QStringLiteral("C"), QStringLiteral("CC")));
    // 1008 bytes, not 2 * 336 + 100 + 336 = 1108. The third record was written at 672, over the
    // stray bytes.
    EXPECT_EQ(FileBytes().size(), 3 * 336);
    store.reset();
    logs.clear();
    store = Loaded();
    EXPECT_EQ(store->FindByLabel(QStringLiteral("c")).id, 3);
    // Read back, the file has no partial tail left to report.
    EXPECT_FALSE(logs.join(QLatin1Char('\n')).contains(QStringLiteral("partial")));
}

TEST_F(StreamTest, OpeningTellsAMissingFileAndAFileInUse) {
    TDocumentDetectionStream reader;
    // A read-only open does not create a missing file. It fails, and the store is left with no
    // file.
    EXPECT_EQ(StoreError([&] { reader.Open(Path(), false); }),
              QStringLiteral("Document detection file ") + Path() + QStringLiteral(" does not exist"));
    EXPECT_FALSE(reader.HasFile());

    // A new file is the creator's alone until it is closed.
    TDocumentDetectionStream creator;
    // A writable open creates the missing file. While the creator holds it, the reader's open
    // below fails.
    creator.Open(Path(), true);
    creator.Put(Definition(1, QStringLiteral("A"), QStringLiteral("AA")));
    const QString inUse = QStringLiteral("Document detection file ") + Path() +
                          QStringLiteral(" cannot be created or is opened by another user");
    EXPECT_EQ(StoreError([&] { reader.Open(Path(), false); }), inUse);

    // Released, the creator lives in memory and frees the file: readers share it, and nobody
    // writes into it while they read.
    creator.Release();
    // After Release the creator has no file but still answers from memory.
    EXPECT_FALSE(creator.HasFile());
    EXPECT_EQ(creator.FindByLabel(QStringLiteral("a")).id, 1);
    reader.Open(Path(), false);
    TDocumentDetectionStream second;
    // Two stores open the file at once. The writable one fails on Put, not on Open, while the
    // reader holds the file.
    second.Open(Path(), true);
    EXPECT_TRUE(StoreError([&] {
                    second.Put(Definition(2, QStringLiteral("B"), QStringLiteral("BB")));
                }).endsWith(QStringLiteral("cannot be written: it is opened by another user")));
    // The failed Put left the file at its single record.
    EXPECT_EQ(FileBytes().size(), 336);
    reader.Release();
    // With the reader released, the same Put succeeds and appends a second record.
    second.Put(Definition(2, QStringLiteral("B"), QStringLiteral("BB")));
    EXPECT_EQ(FileBytes().size(), 2 * 336);

    // A folder under the store's name is no store.
    QDir().mkpath(dir.file(QStringLiteral("folder")));
    // A folder at the path gives the same error as a file in use.
    EXPECT_TRUE(StoreError([&] {
                    reader.Open(dir.file(QStringLiteral("folder")), true);
                }).endsWith(QStringLiteral("cannot be created or is opened by another user")));
}

TEST_F(StreamTest, CachingDecidesWhereRecordsGo) {
    // The file starts with a single record, id 1, written straight to disk.
    dir.write(pv::kDocumentStoreFileName,
              pv::EncodeDocumentDefinition(Definition(1, QStringLiteral("A"), QStringLiteral("AA"))));

    // Uncached, a store opened on a file starts with empty indexes and reads from the file.
    TDocumentDetectionStream store;
    store.Open(Path(), true);
    EXPECT_FALSE(store.Cached());
    // Uncached, the record already in the file is not in the empty indexes.
    EXPECT_TRUE(store.FindById(1).IsEmpty());
    store.Put(Definition(2, QStringLiteral("B"), QStringLiteral("BB")));
    // The record just put can be found, even though the store is not cached.
    EXPECT_EQ(store.FindByLabel(QStringLiteral("b")).id, 2);
    store.SetCached(true);
    // Turning caching on loads the file's records, the old id 1 and the new id 2.
    EXPECT_EQ(store.Count(), 2);
    store.SetCached(false);
    // Turning it off again empties the indexes.
    EXPECT_EQ(store.Count(), 0);

    // A read-only store puts into memory only, and nowhere when it is not cached.
    TDocumentDetectionStream reader;
    // The writable store frees the file first, then the reader opens it.
    store.Release();
    reader.Open(Path(), false);
    EXPECT_FALSE(
        StoreError([&] { reader.Put(Definition(3, QStringLiteral("C"), QStringLiteral("CC"))); }).isEmpty());
    reader.SetCached(true);
    reader.Put(Definition(3, QStringLiteral("C"), QStringLiteral("CC")));
    EXPECT_EQ(reader.FindByLabel(QStringLiteral("c")).id, 3);
    // The record put on the cached reader lives only in memory. The file still holds 2 records.
    EXPECT_EQ(FileBytes().size(), 2 * 336);

    // Without a file a store is always cached.
    TDocumentDetectionStream memory;
    memory.SetCached(false);
    // A store that has never opened a file ignores SetCached(false) and stays cached.
    EXPECT_TRUE(memory.Cached());
    memory.Put(Definition(4, QStringLiteral("D"), QStringLiteral("DD")));
    EXPECT_EQ(memory.FindByLabel(QStringLiteral("d")).id, 4);
    // Putting the empty record fails even in memory.
    EXPECT_FALSE(StoreError([&] { memory.Put(TDocumentDefinition{}); }).isEmpty());
}

// Only the last '-' and what follows it are removed, so "A-B-12" gives "A-B". A label without '-'
// is kept, "-3" gives "" and "AB-" gives "AB".
TEST(LabelBase, TakesThePageSuffixOffALabel) {
    const struct {
        const char* text;
        const char* base;
    } cases[] = {{"MEDREQ-3", "MEDREQ"}, {"A-B-12", "A-B"}, {"MEDREQ", "MEDREQ"}, {"", ""}, {"-3", ""},
                 {"AB-", "AB"}};
    for (const auto& c : cases)
        EXPECT_EQ(pv::LabelBase(QString::fromLatin1(c.text)), QString::fromLatin1(c.base)) << c.text;
}

} // namespace
