// The converter's headless classes: settings, security code, path guard, form fields and
// the request handler, from a plain request to a response, without sockets.

#include "../support/TempDir.h"
#include "BridgeSettings.h"
#include "ConversionGate.h"
#include "ConverterLog.h"
#include "FormFields.h"
#include "ImageFiles.h"
#include "ImageRequestHandler.h"
#include "ImagingLibrary.h"
#include "PathGuard.h"
#include "SecurityCode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

using namespace pv;
using pvtest::TempDir;

// Folder the built imaging library is loaded from; the handler tests convert real files with it.
const QString kRealFolder = QStringLiteral(PV_BINARY_DIR "/bin");
// Fixed clock given to every check, log and handler, so the age of a code is measured against this
// moment and never against the real time.
const QDateTime kNow(QDate(2026, 3, 5), QTime(10, 0, 0));
// Forty identical bytes used as the HMAC key wherever keyed codes are made or checked.
const QByteArray kKey = QByteArray(40, 'k');

// Security codes carry their time stamp in this fourteen-digit form, from year down to second.
QString Stamp(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyyMMddHHmmss"));
}

// Builds a legacy code by encoding the Latin-1 bytes of plain with keyByte, which defaults to the
// byte the check uses under default options.
QString Legacy(const QString& plain, unsigned char keyByte = kDefaultSecurityKeyByte) {
    return QString::fromLatin1(EncodeLegacySecurityCode(plain.toLatin1(), keyByte));
}

// --- decoding ---

TEST(SecurityDecoding, PaddingDecidesHowManyBytesAGroupGives) {
    struct Row {
        const char* code;
        QByteArray plain;
    };
    // Each row shows how the position of '=', or of any character outside the alphabet, which
    // counts as padding, sets how many bytes a four-character group yields. "TWFuTQ" shows that an
    // unpadded short last group still yields three bytes, the missing characters adding zero bits.
    const Row rows[] = {
        {"TWFu", "Man"},                       // full group: 3 bytes
        {"TWE=", "Ma"},                        // padding fourth: 2
        {"TQ==", "M"},                         // padding third: 1
        {"TW=u", "M"},                         // padding third, a character after it adds nothing
        {"T===", ""},                          // padding second: none
        {"====", ""},                          // padding first: none
        {"TW!u", "M"},                         // a character outside the alphabet is padding
        {"TWFuTQ", QByteArray("ManM\0\0", 6)}, // a short last group without padding: 3 bytes
        {"", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(DecodeLegacySecurityCode(row.code, 0), row.plain) << row.code;
    // Decoding with the same key byte used for encoding returns the text exactly.
    EXPECT_EQ(DecodeLegacySecurityCode(EncodeLegacySecurityCode("<a~b.tif>2026", 0x5A), 0x5A),
              QByteArray("<a~b.tif>2026"));
}

// --- the check ---

struct SecurityRow {
    // One case for RunSecurityRows: the code, the image name requested, the expected verdict and a
    // fragment that must appear in the logged lines.
    const char* what;
    QString code;
    QString imageName;
    bool accepted;
    const char* logged; // a line the check must have logged
};

// Builds a fresh SecurityCheck for each row, with a sink collecting lines and the fixed clock, so
// no row sees another row's lines. Check must not throw, even on input that is not base64.
void RunSecurityRows(const std::vector<SecurityRow>& rows, const SecurityOptions& options) {
    for (const SecurityRow& row : rows) {
        QStringList lines;
        const SecurityCheck check(
            options, [&](const QString& l) { lines.append(l); }, [] { return kNow; });
        bool accepted = false;
        EXPECT_NO_THROW(accepted = check.Check(row.code, row.imageName)) << row.what;
        EXPECT_EQ(accepted, row.accepted) << row.what;
        EXPECT_TRUE(lines.join(QLatin1Char('\n')).contains(QString::fromUtf8(row.logged)))
            << row.what << ": " << lines.join(QLatin1Char('|')).toStdString();
        // The first logged line must always be "Security is " followed by the LogSafe form of the
        // raw code.
        EXPECT_EQ(lines.value(0), QStringLiteral("Security is ") + LogSafe(row.code)) << row.what;
    }
}

// Legacy codes hold "<name>" followed by a time stamp. The rows show the name compared without
// letter case and text around the brackets ignored. For age, 14 minutes is accepted and 901
// seconds refused; five minutes ahead is accepted, a day ahead refused. A missing ">" or a bad
// time stamp each gets its own message.
TEST(SecurityCheck, LegacyCodes) {
    const QString name = QStringLiteral("1234567~A01.tif");
    // issued(n) stamps a time n seconds before the fixed clock; a negative n dates the code ahead
    // of it.
    const auto issued = [&](qint64 secondsAgo) { return Stamp(kNow.addSecs(-secondsAgo)); };
    RunSecurityRows(
        {
            {"14 minutes old, other letter case", Legacy("<1234567~a01.TIF>" + issued(14 * 60)), name, true,
             "Security code accepted"},
            {"text around it is ignored", Legacy("xx<1234567~A01.tif>" + issued(60) + "tail"), name, true,
             "Decoded Security is xx<1234567~A01.tif>"},
            {"16 minutes old", Legacy("<1234567~A01.tif>" + issued(16 * 60)), name, false,
             "Image Security has timed out."},
            {"just past the limit", Legacy("<1234567~A01.tif>" + issued(901)), name, false,
             "Image Security has timed out."},
            {"no \">\"", Legacy("<1234567~A01.tif" + issued(0)), name, false,
             "Security code is in the wrong format."},
            {"month 13", Legacy("<1234567~A01.tif>20261305100000"), name, false,
             "Security code 20261305100000 was not a valid time stamp."},
            {"letters in the time", Legacy("<1234567~A01.tif>2026x305100000"), name, false,
             "was not a valid time stamp."},
            {"not base64 at all", QStringLiteral("!!**%%$$"), name, false,
             "Security code is in the wrong format."},
            {"another image's code", Legacy("<7654321~A01.tif>" + issued(60)), name, false,
             "Image ID \"1234567~A01.tif\" did not match the Security ID \"7654321~a01.tif"},
            {"dated a day ahead", Legacy("<1234567~A01.tif>" + issued(-86400)), name, false,
             "Image Security has timed out."},
            {"dated years ahead", Legacy("<1234567~A01.tif>20990101000000"), name, false,
             "Image Security has timed out."},
            {"small skew ahead", Legacy("<1234567~A01.tif>" + issued(-5 * 60)), name, true,
             "Security code accepted"},
            {"another key byte", Legacy("<1234567~A01.tif>" + issued(60), 0x21), name, false, "Security"},
        },
        SecurityOptions{});
}

// With hmacKey set, keyed codes are checked against the name and time. A different key, name or
// digit logs "does not match", while the same name in other letter case still passes. Legacy codes
// are still accepted until acceptLegacy is switched off.
TEST(SecurityCheck, KeyedCodes) {
    const QString name = QStringLiteral("1234567~A01.tif");
    SecurityOptions options;
    options.hmacKey = kKey;
    const QString valid = MakeKeyedSecurityCode(kKey, name, kNow.addSecs(-60));
    QString tampered = valid;
    // Swaps the last character between '0' and '1', so the code differs in exactly one place
    // whatever it ended with.
    tampered[tampered.size() - 1] = tampered.endsWith(QLatin1Char('0')) ? QLatin1Char('1') : QLatin1Char('0');
    RunSecurityRows(
        {
            {"valid", valid, name, true, "Security code accepted"},
            {"other letter case of the name", valid, name.toUpper(), true, "Security code accepted"},
            {"made with another key", MakeKeyedSecurityCode(QByteArray(40, 'x'), name, kNow), name, false,
             "does not match"},
            {"for another name", MakeKeyedSecurityCode(kKey, QStringLiteral("7654321~A01.tif"), kNow), name,
             false, "does not match"},
            {"one digit changed", tampered, name, false, "does not match"},
            {"expired", MakeKeyedSecurityCode(kKey, name, kNow.addSecs(-16 * 60)), name, false,
             "Image Security has timed out."},
            {"ahead of the clock", MakeKeyedSecurityCode(kKey, name, kNow.addSecs(16 * 60)), name, false,
             "Image Security has timed out."},
            {"truncated", valid.left(valid.size() - 2), name, false, "Security code is in the wrong format."},
            {"legacy beside keyed", Legacy("<1234567~A01.tif>" + Stamp(kNow)), name, true,
             "Security code accepted"},
        },
        options);

    // Same options with legacy switched off: a valid legacy code is now refused with the
    // keyed-only message.
    options.acceptLegacy = false;
    RunSecurityRows({{"legacy refused when switched off", Legacy("<1234567~A01.tif>" + Stamp(kNow)), name,
                      false, "only keyed codes are accepted"}},
                    options);
    // Default options carry no key, so a keyed code is refused with its own message.
    RunSecurityRows({{"keyed without a key", valid, name, false, "keyed codes are not configured"}},
                    SecurityOptions{});
}

TEST(SecurityCheck, TheKeyedFormatIsTheDocumentedOne) {
    // The README's example, checkable with: printf 'v1:20260305090000:1234567~a01.tif' |
    //   openssl dgst -sha256 -hmac 0123456789abcdef0123456789abcdef
    const QString code =
        MakeKeyedSecurityCode("0123456789abcdef0123456789abcdef", QStringLiteral("1234567~A01.TIF"),
                              QDateTime(QDate(2026, 3, 5), QTime(9, 0, 0), Qt::UTC));
    // Pins the exact output: "v1:", the UTC time stamp, a colon and 64 lower-case hex digits. Any
    // change to prefix, time format, letter case or digest breaks it.
    EXPECT_EQ(code, QStringLiteral("v1:20260305090000:") +
                        QStringLiteral("a9090a51f408ec7efe5afdd5b668fe0807e4fe7ac280f779326e25ac81791e67"));
}

// --- settings ---

TEST(BridgeSettings, ConfigTextOverDefaults) {
    // Defaults add a trailing slash to the start directory and put the placeholder images under
    // it; the log directory and bind address do not depend on the argument.
    const BridgeSettings base = BridgeSettings::Defaults(QStringLiteral("/opt/pngbridge"));
    EXPECT_EQ(base.startDirectory, QStringLiteral("/opt/pngbridge/"));
    EXPECT_EQ(base.noImagePath, QStringLiteral("/opt/pngbridge/nopic.png"));
    EXPECT_EQ(base.errorImagePath, QStringLiteral("/opt/pngbridge/images/err.png"));
    EXPECT_EQ(base.logDirectory, QStringLiteral("/var/log/PageVaneNG/"));
    EXPECT_EQ(base.address, QStringLiteral("127.0.0.1"));

    QString error;
    // Keys match without regard to letter case or surrounding spaces, and CR LF or LF alone ends a
    // line. An empty value keeps the default, ImageStore lines add up in file order, unknown keys
    // are skipped, logdir gains a trailing slash, and the key byte may be given in hex.
    auto s = ApplyConfigText(base,
                             "ERRImageURL=\n"
                             "errimageurl =   \n"
                             "NOIMAGEURL=other/no.png\r\n"
                             "logdir=/srv/log\n"
                             "ImageStore=/srv/a\n"
                             "imagestore=/srv/b\n"
                             "HttpPort=0\nHttpsPort=8443\nWorkers=3\nSecurityKeyByte=0x21\n"
                             "LegacySecurity=off\nSecurityOnHttp=on\nSomethingElse=1\n",
                             &error);
    ASSERT_TRUE(s) << error.toStdString();
    EXPECT_EQ(s->errorImageUrl, QStringLiteral("images/err.png")); // empty keeps the default
    EXPECT_EQ(s->noImageUrl, QStringLiteral("other/no.png"));
    EXPECT_EQ(s->logDirectory, QStringLiteral("/srv/log/"));
    EXPECT_EQ(s->imageStores, (QStringList{QStringLiteral("/srv/a"), QStringLiteral("/srv/b")}));
    EXPECT_EQ(s->httpPort, 0);
    EXPECT_EQ(s->httpsPort, 8443);
    EXPECT_EQ(s->workers, 3);
    EXPECT_EQ(s->securityKeyByte, 0x21);
    EXPECT_FALSE(s->legacySecurity);
    EXPECT_TRUE(s->securityOnHttp);

    for (const char* bad : {"Workers=abc", "Workers=0", "HttpPort=70000", "SecurityKeyByte=300",
                            "LegacySecurity=maybe", "just a line"}) {
        error.clear();
        EXPECT_FALSE(ApplyConfigText(base, bad, &error)) << bad;
        EXPECT_TRUE(error.startsWith(QStringLiteral("line 1:"))) << bad;
    }
}

// A key file is accepted only when no group or other read bit is set and it holds at least 32
// bytes; the trailing line end is not part of the key.
TEST(BridgeSettings, SecurityKeyFileMustBeLongAndPrivate) {
    TempDir dir;
    struct Row {
        const char* what;
        QByteArray content;
        QFile::Permissions permissions;
        bool accepted;
    };
    const auto owner = QFile::ReadOwner | QFile::WriteOwner;
    const Row rows[] = {
        {"private, 32 bytes and a line end", QByteArray(32, 'a') + "\n", owner, true},
        {"readable by the group", QByteArray(32, 'a'), owner | QFile::ReadGroup, false},
        {"readable by others", QByteArray(32, 'a'), owner | QFile::ReadOther, false},
        {"too short", QByteArray(31, 'a') + "\n", owner, false},
    };
    for (const Row& row : rows) {
        const QString path = dir.write(QStringLiteral("key"), row.content);
        // Permissions are set after writing, so the mode the file was created with does not
        // matter.
        QFile::setPermissions(path, row.permissions);
        QString error;
        const auto key = ReadSecurityKeyFile(path, &error);
        EXPECT_EQ(key.has_value(), row.accepted) << row.what;
        if (key)
            EXPECT_EQ(*key, QByteArray(32, 'a'));
        else
            EXPECT_FALSE(error.isEmpty());
        // Removing the file means every row writes a new file with only its own permissions.
        QFile::remove(path);
    }
    // A missing file is refused, and passing no error pointer is allowed.
    EXPECT_FALSE(ReadSecurityKeyFile(dir.file(QStringLiteral("missing")), nullptr));
}

// --- fields, redirects, path guard ---

TEST(FormFields, DecodedOnce) {
    // Values are percent-decoded once and '+' becomes a space, so %252e becomes %2e and no more.
    // An invalid escape is kept as written, names match without letter case, and a name with no
    // '=' is present with an empty value.
    const FormFields f = ParseFormFields("a=1&filename=%2Fs%2fx+y.tif&d=%252e%252e&bad=%zz&empty=&flag");
    EXPECT_EQ(FieldValue(f, QStringLiteral("FILENAME")), QStringLiteral("/s/x y.tif"));
    EXPECT_EQ(FieldValue(f, QStringLiteral("d")), QStringLiteral("%2e%2e"));
    EXPECT_EQ(FieldValue(f, QStringLiteral("bad")), QStringLiteral("%zz"));
    bool present = false;
    EXPECT_EQ(FieldValue(f, QStringLiteral("flag"), &present), QString());
    EXPECT_TRUE(present);
    FieldValue(f, QStringLiteral("none"), &present);
    EXPECT_FALSE(present);
}

// The redirect goes up one "../" per slash in the request path, plus one. "/a/b/getimage" has
// three slashes and so climbs four levels, and an empty path still climbs one.
TEST(Redirect, OneMoreLevelPerSlash) {
    struct Row {
        const char* path;
        const char* location;
    };
    const Row rows[] = {{"", "../images/err.png"},
                        {"/", "../../images/err.png"},
                        {"/getimage", "../../images/err.png"},
                        {"/a/b/getimage", "../../../../images/err.png"}};
    for (const Row& row : rows)
        EXPECT_EQ(RedirectLocation(QString::fromLatin1(row.path), QStringLiteral("images/err.png")),
                  QString::fromLatin1(row.location))
            << row.path;
}

class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        store = dir.file(QStringLiteral("store"));
        QDir().mkpath(store + QStringLiteral("/sub"));
        QDir().mkpath(dir.file(QStringLiteral("store2")));
        QDir().mkpath(dir.file(QStringLiteral("outside")));
        image = store + QStringLiteral("/1234567~A01.tif");
        // One 400 by 300 bilevel page with CCITT G4 compression at 300; the scaled-size test
        // depends on these dimensions.
        pvtest::WriteTiff(image.toStdString(), {{pvtest::TextPage(400, 300, 3), pvtest::TiffLayout::Bilevel,
                                                 COMPRESSION_CCITTFAX4, 300}});
        dir.write(QStringLiteral("outside/secret.tif"), "secret");
        dir.write(QStringLiteral("store2/x.tif"), "x");
        dir.write(QStringLiteral("store/notimage.tif"), "this is no image");
        QFile::link(dir.file(QStringLiteral("outside/secret.tif")), store + QStringLiteral("/link-out.tif"));
        QFile::link(image, store + QStringLiteral("/sub/link-in.tif"));
    }
    TempDir dir;
    QString store;
    QString image;
};

// Status 0 means allowed. A missing file inside the store is allowed, and so is a link that stays
// inside. Doubled slashes, "." or ".." steps, relative names and control characters give 400 even
// when the path would resolve inside. Anything outside, in an unlisted store or reached through an
// outward link gives 403.
TEST_F(StoreFixture, PathGuardTable) {
    const QStringList stores{store};
    struct Row {
        QString name;
        int status;
    };
    const std::vector<Row> rows = {
        {image, 0},
        {store + QStringLiteral("/missing.tif"), 0},
        {store + QStringLiteral("/sub/link-in.tif"), 0},
        {store + QStringLiteral("//sub/../1234567~A01.tif"), 400},
        {store + QStringLiteral("/./1234567~A01.tif"), 400},
        {QStringLiteral("1234567~A01.tif"), 400},
        {QStringLiteral("store/1234567~A01.tif"), 400},
        {image + QChar(0) + QStringLiteral(".png"), 400},
        {image + QStringLiteral("\n"), 400},
        {dir.file(QStringLiteral("outside/secret.tif")), 403},
        {dir.file(QStringLiteral("outside/missing.tif")), 403},
        {dir.file(QStringLiteral("store2/x.tif")), 403},
        {store + QStringLiteral("/link-out.tif"), 403},
        {QStringLiteral("/etc/passwd"), 403},
    };
    for (const Row& row : rows) {
        const PathVerdict v = GuardImagePath(stores, row.name);
        EXPECT_EQ(v.status, row.status) << row.name.toStdString() << ": " << v.reason.toStdString();
        if (row.status != 0) {
            EXPECT_FALSE(v.reason.isEmpty());
        }
    }
    // With no stores every path is refused, and a listed store that does not exist is passed over
    // rather than failing the check.
    EXPECT_EQ(GuardImagePath({}, image).status, 403);
    EXPECT_EQ(GuardImagePath({dir.file(QStringLiteral("nowhere")), store}, image).status, 0);
}

// --- the handler ---

class HandlerTest : public StoreFixture {
protected:
    // Uses the real library from the build and takes the placeholder images from the source tree,
    // with the fixture's store as the only image store.
    void SetUp() override {
        StoreFixture::SetUp();
        binding.SetLibraryFolder(kRealFolder);
        context.settings = BridgeSettings::Defaults(QStringLiteral(PV_SOURCE_DIR "/webconverter/images/.."));
        context.settings.noImagePath = QStringLiteral(PV_SOURCE_DIR "/webconverter/images/nopic.png");
        context.settings.imageStores = {store};
        context.settings.logDirectory = dir.file(QStringLiteral("nolog"));
    }

    // Assembles a PlainRequest as the server would: query and body parsed separately by
    // ParseFormFields, plus the https flag and the fixture's user. Despite its name, it sends any
    // method.
    PlainResponse Get(const QString& path, const QByteArray& query, bool https = false,
                      const QByteArray& content = {}, const QString& method = QStringLiteral("GET")) {
        PlainRequest r;
        r.method = method;
        r.path = path;
        r.queryFields = ParseFormFields(query);
        r.contentFields = ParseFormFields(content);
        r.https = https;
        r.user = user;
        return handler.Handle(r, context);
    }
    static QString Location(const PlainResponse& r) { return QString::fromUtf8(r.headers.value("Location")); }
    // Percent-encodes the filename so every character reaches the handler through exactly one
    // decode; rest is appended as it is.
    QByteArray Q(const QString& filename, const QByteArray& rest = {}) {
        return "filename=" + QUrl::toPercentEncoding(filename) + rest;
    }

    ImagingLibrary binding;
    ConverterLog log{[] { return kNow; }};
    // The handler calls converter through a lambda, so a test can assign a new converter after
    // construction and the next request uses it.
    ImageRequestHandler::Converter converter = [this](QFile& f, QIODevice& d, int32_t p, int32_t s,
                                                      int32_t a) {
        return binding.GetImageAsPNG(f, d, p, s, a);
    };
    // Declared after log and converter, so both exist when the handler is built around them.
    ImageRequestHandler handler{
        log,
        [this](QFile& f, QIODevice& d, int32_t p, int32_t s, int32_t a) { return converter(f, d, p, s, a); },
        [] { return kNow; }};
    HandlerContext context;
    QString user;
};

// Each row gives path, query, scheme, optional body, expected status, Location and a log fragment.
// Successes give 200 with a PNG. A missing file or a folder redirects to nopic. Decode failure, a
// bad scale or angle, or page 99 redirect to err. Path-guard failures return 400 or 403 with no
// redirect. Over https the Security field must come in the query, and a filename in the body
// overrides the one in the query.
TEST_F(HandlerTest, GetImageTable) {
    const QString code = Legacy("<1234567~a01.tif>" + Stamp(kNow.addSecs(-60)));
    const QString otherCode = Legacy("<7654321~a01.tif>" + Stamp(kNow.addSecs(-60)));
    const QString expired = Legacy("<1234567~a01.tif>" + Stamp(kNow.addSecs(-16 * 60)));
    // Percent-encodes the code, since the legacy alphabet can contain '+', '/' and '='.
    const auto sec = [](const QString& c) { return "&Security=" + QUrl::toPercentEncoding(c); };
    struct Row {
        const char* what;
        QString path;
        QByteArray query;
        bool https;
        QByteArray content;
        int status;
        QString location;
        QString logged;
    };
    // The expected Locations are relative to "/getimage", two levels deep, as the Redirect test
    // derives.
    const QString err = QStringLiteral("../../images/err.png");
    const QString nopic = QStringLiteral("../../images/nopic.png");
    const QString security = QStringLiteral("../../images/security.png");
    const std::vector<Row> rows = {
        {"served",
         "/getimage",
         Q(image, "&scale=25"),
         false,
         {},
         200,
         {},
         "Requested at Scale 25 \r\n by user "},
        {"default action", "/", Q(image), false, {}, 200, {}, "Requested at Scale 0"},
        {"no filename",
         "/getimage",
         "scale=25",
         false,
         {},
         302,
         err,
         "No file was requested in a GetImage Request"},
        {"deeper path",
         "/a/getimage",
         "",
         false,
         {},
         302,
         "../../../images/err.png",
         "No file was requested"},
        {"dot dot", "/getimage", Q(store + "/../outside/secret.tif"), false, {}, 400, {}, "(400)"},
        {"encoded dot dot",
         "/getimage",
         "filename=" + store.toUtf8() + "/%2e%2e/outside/secret.tif",
         false,
         {},
         400,
         {},
         "(400)"},
        {"double encoded stays a name",
         "/getimage",
         "filename=" + store.toUtf8() + "/%252e%252e",
         false,
         {},
         302,
         nopic,
         "Non-existent Image requested: /getimage?filename=" + store + "/%2e%2e"},
        {"absolute outside", "/getimage", Q(dir.file("outside/secret.tif")), false, {}, 403, {}, "(403)"},
        {"symlink out", "/getimage", Q(store + "/link-out.tif"), false, {}, 403, {}, "(403)"},
        {"relative", "/getimage", Q("1234567~A01.tif"), false, {}, 400, {}, "not an absolute path"},
        {"NUL",
         "/getimage",
         "filename=" + store.toUtf8() + "/1234567~A01.tif%00.png",
         false,
         {},
         400,
         {},
         "control character"},
        {"missing in the store",
         "/getimage",
         Q(store + "/none.tif"),
         false,
         {},
         302,
         nopic,
         "Non-existent Image requested: /getimage?filename=" + store +
             "/none.tif<br> Redirect TO:images/nopic.png"},
        {"a folder", "/getimage", Q(store + "/sub"), false, {}, 302, nopic, "Non-existent Image requested"},
        {"not an image", "/getimage", Q(store + "/notimage.tif"), false, {}, 302, err, "with errorcode -"},
        {"page 99", "/getimage", Q(image, "&page=99"), false, {}, 302, err, "with errorcode -"},
        {"page not a number", "/getimage", Q(image, "&page=x"), false, {}, 200, {}, "Requested at Scale 0"},
        {"scale x", "/getimage", Q(image, "&scale=x"), false, {}, 302, err, "Invalid scale \"x\""},
        {"angle 1e2", "/getimage", Q(image, "&angle=1e2"), false, {}, 302, err, "Invalid angle \"1e2\""},
        {"scale 20000",
         "/getimage",
         Q(image, "&scale=20000"),
         false,
         {},
         302,
         err,
         "failed to load as PNG at Scale 20000 \r\n with errorcode -"},
        {"https without a code",
         "/getimage",
         Q(image),
         true,
         {},
         302,
         security,
         "Security failure: /getimage?filename=" + image},
        {"https with a code", "/getimage", Q(image, sec(code)), true, {}, 200, {}, "Security code accepted"},
        {"https expired", "/getimage", Q(image, sec(expired)), true, {}, 302, security, "timed out"},
        {"https another image's code",
         "/getimage",
         Q(image, sec(otherCode)),
         true,
         {},
         302,
         security,
         "did not match"},
        {"https code posted, not in the query", "/getimage", Q(image), true,
         "Security=" + QUrl::toPercentEncoding(code), 302, security, "Security failure"},
        {"posted filename wins",
         "/getimage",
         Q(store + "/none.tif"),
         false,
         Q(image),
         200,
         {},
         "Requested at Scale"},
        {"plain http is not checked", "/getimage", Q(image, sec(otherCode)), false, {}, 200, {}, "Requested"},
    };
    for (const Row& row : rows) {
        // Only log text written after this point is checked, so lines from earlier rows cannot
        // satisfy a later row.
        const qsizetype before = log.Buffer().size();
        const PlainResponse r = Get(row.path, row.query, row.https, row.content);
        const QString logged = log.Buffer().mid(before);
        EXPECT_EQ(r.status, row.status) << row.what << " " << logged.toStdString();
        EXPECT_EQ(Location(r), row.location) << row.what;
        EXPECT_TRUE(logged.contains(row.logged)) << row.what << ": " << logged.toStdString();
        // Every success must also be typed image/png and start with the PNG signature.
        if (row.status == 200) {
            EXPECT_EQ(r.contentType, QByteArray("image/png")) << row.what;
            EXPECT_TRUE(r.body.startsWith("\x89PNG")) << row.what;
        }
    }
}

// With securityOnHttp set, a plain request without a code is also sent to the security image.
TEST_F(HandlerTest, SecurityOnHttpChecksPlainRequests) {
    context.settings.securityOnHttp = true;
    EXPECT_EQ(Location(Get("/getimage", Q(image))), QStringLiteral("../../images/security.png"));
}

// Scale 25 on the 400 by 300 page gives 100 by 75, so scale is a percentage of the page size.
TEST_F(HandlerTest, TheScaledPageHasTheRequestedSize) {
    const PlainResponse r = Get("/getimage", Q(image, "&scale=25"));
    ASSERT_EQ(r.status, 200);
    const auto png = pvtest::DecodePngFile(std::vector<uint8_t>(r.body.begin(), r.body.end()));
    EXPECT_EQ(png.pixmap.width, 100);
    EXPECT_EQ(png.pixmap.height, 75);
}

// An exception thrown in conversion becomes a 500. Its text appears in the log but never in the
// body.
TEST_F(HandlerTest, AnErrorRaisedInTheConversionIsA500) {
    converter = [](QFile&, QIODevice&, int32_t, int32_t, int32_t) -> int32_t {
        throw std::runtime_error("decoder exploded");
    };
    const PlainResponse r = Get("/getimage", Q(image));
    EXPECT_EQ(r.status, 500);
    EXPECT_FALSE(r.body.contains("decoder exploded"));
    EXPECT_TRUE(log.Buffer().contains(QStringLiteral("conversion raised an error: decoder exploded")));
}

// The converter's int32_t result must be logged as signed; 4294967192 is -104 read as an unsigned
// 32-bit value.
TEST_F(HandlerTest, ErrorCodesAreLoggedSigned) {
    converter = [](QFile&, QIODevice&, int32_t, int32_t, int32_t) -> int32_t { return -104; };
    EXPECT_EQ(Get("/getimage", Q(image)).status, 302);
    EXPECT_TRUE(log.Buffer().contains(QStringLiteral("with errorcode -104 at step")));
    EXPECT_FALSE(log.Buffer().contains(QStringLiteral("4294967192")));
}

// The request goes through the inner link, and on Linux /proc/self/fd/N names the file behind the
// open handle. Matching it to the canonical image path shows that the handle is on the resolved
// file.
TEST_F(HandlerTest, TheConvertedFileIsTheOneThatWasChecked) {
    // The converter gets the handle opened on the resolved file, not a name to open again.
    QString opened;
    converter = [&](QFile& f, QIODevice& d, int32_t p, int32_t s, int32_t a) {
        opened = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/") + QString::number(f.handle()));
        return binding.GetImageAsPNG(f, d, p, s, a);
    };
    EXPECT_EQ(Get("/getimage", Q(store + "/sub/link-in.tif")).status, 200);
    EXPECT_EQ(opened, QFileInfo(image).canonicalFilePath());
}

// The user name and a query field carry CR LF followed by text shaped like the start of a log
// line. The log must show both characters as '?', so each request stays one entry, on the success
// path and on the redirect path alike.
TEST_F(HandlerTest, RequestTextCannotForgeALogLine) {
    user = QStringLiteral("alice\r\n10:00:00:000 Image \"x\" Requested");
    EXPECT_EQ(Get("/getimage", Q(image, "&x=%0d%0a10:00:00:000 forged")).status, 200);
    const QString buffer = log.Buffer();
    EXPECT_FALSE(buffer.contains(QStringLiteral("\r\n10:00:00:000 Image \"x\"")));
    EXPECT_TRUE(buffer.contains(QStringLiteral("by user alice??10:00:00:000")));
    EXPECT_EQ(Get("/getimage", Q(store + "/none.tif", "&x=%0d%0a10:00:00:000 forged")).status, 302);
    EXPECT_FALSE(log.Buffer().contains(QStringLiteral("\r\n10:00:00:000 forged")));
}

// For GET and HEAD the config page must escape the user name and show the security image path. It
// must leave out the key file names, the key byte in hex or decimal (0x37 is 55) and the key
// itself. The path matches without regard to letter case.
TEST_F(HandlerTest, ConfigPage) {
    context.settings.securityKeyFile = QStringLiteral("/etc/pngbridge/hmac.key");
    context.settings.privateKey = QStringLiteral("/etc/pngbridge/tls.key");
    context.settings.securityKeyByte = 0x37;
    context.security.hmacKey = kKey;
    user = QStringLiteral("<script>alert(1)</script>");
    handler.SetModuleFileName(QStringLiteral("/opt/pngbridge/pngbridge"));

    for (const QString& method : {QStringLiteral("GET"), QStringLiteral("HEAD")}) {
        const PlainResponse r = Get("/CONFIG", "", false, {}, method);
        EXPECT_EQ(r.status, 200);
        const QString page = QString::fromUtf8(r.body);
        EXPECT_TRUE(
            page.startsWith(QStringLiteral("<html><body><h1>Config for /opt/pngbridge/pngbridge</h1> at Thu, "
                                           "Mar 05, 2026 10:00:00 for user \"&lt;script&gt;")))
            << page.toStdString();
        EXPECT_TRUE(page.contains(QStringLiteral("at ../../images/security.png </p>")));
        EXPECT_FALSE(page.contains(QStringLiteral("<script>")));
        for (const QString& secret :
             {QStringLiteral("hmac.key"), QStringLiteral("tls.key"), QStringLiteral("0x37"),
              QStringLiteral("55"), QString::fromLatin1(kKey)})
            EXPECT_FALSE(page.contains(secret)) << secret.toStdString();
    }
    // Any other method gets 405, with an Allow header naming GET and HEAD.
    for (const QString& method : {QStringLiteral("POST"), QStringLiteral("PUT"), QStringLiteral("DELETE")}) {
        const PlainResponse r = Get("/Config", "", false, "logdir=/tmp", method);
        EXPECT_EQ(r.status, 405) << method.toStdString();
        EXPECT_EQ(r.headers.value("Allow"), QByteArray("GET, HEAD"));
    }
}

// The log page HTML-escapes logged text, and the placeholder images are served byte for byte from
// the source folder whatever the letter case of the request path.
TEST_F(HandlerTest, LogPageAndPlaceholders) {
    log.Log(QStringLiteral("<img src=x>"));
    const PlainResponse page = Get("/LOG", "");
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("&lt;img src=x&gt;"));

    for (const auto& [path, file] :
         {std::pair{"/images/ERR.png", "err.png"}, std::pair{"/images/security.png", "security.png"},
          std::pair{"/Images/NoPic.png", "nopic.png"}}) {
        const PlainResponse r = Get(QString::fromLatin1(path), "");
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_EQ(r.contentType, QByteArray("image/png"));
        QFile f(QStringLiteral(PV_SOURCE_DIR "/webconverter/images/") + QString::fromLatin1(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(r.body, f.readAll()) << path;
    }
}

// --- the conversion gate ---

TEST(ConversionGate, BoundsTheConversionsAndLetsThemInByArrival) {
    // Eight threads each enter twenty times. running counts current holders and most records the
    // highest count seen, which must reach the limit of 2 and never pass it.
    ConversionGate gate(2);
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int n = 0; n < 20; ++n) {
                // The slot holds its place until it is destroyed at the end of each pass.
                const auto slot = gate.Enter();
                const int now = ++running;
                int seen = most.load();
                // On failure compare_exchange_weak reloads seen, so the loop ends once most is at
                // least now.
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                --running;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(most.load(), 2);

    // One slot held; A to F arrive in turn: when the slot is freed they run in that order.
    ConversionGate single(1);
    std::vector<char> order;
    std::mutex orderMutex;
    std::vector<std::thread> waiters;
    const std::string names = "ABCDEF";
    {
        // While this slot is held, all six waiters queue up; leaving the block releases it.
        const auto held = single.Enter();
        for (const char name : names) {
            const int before = single.Waiting();
            waiters.emplace_back([&, name] {
                const auto slot = single.Enter();
                std::lock_guard lock(orderMutex);
                order.push_back(name);
            });
            // Waits until the new thread is counted as waiting before starting the next, so the
            // threads arrive strictly from A to F.
            while (single.Waiting() == before)
                std::this_thread::yield();
        }
    }
    for (auto& t : waiters)
        t.join();
    // They run in arrival order, and when all are done none is left waiting.
    EXPECT_EQ(std::string(order.begin(), order.end()), names);
    EXPECT_EQ(single.Waiting(), 0);
}

} // namespace
