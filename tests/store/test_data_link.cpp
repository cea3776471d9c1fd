// The data link file: its content, and where the programs find it.

#include "../support/TempDir.h"
#include "DataLink.h"
#include "ImageDataModule.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using pvtest::TempDir;

// ParseDataLink takes the raw bytes and the folder that holds the file. This content shows that a
// section header, lines starting with ';' or '#', CR LF endings and spaces around a value are all
// accepted: "Host = db1 " comes back as "db1".
TEST(DataLink, ParsesTheConnectionDescription) {
    const QByteArray pg = "[PageVane data link]\r\n; note\r\n# note\r\nDriver=PostgreSQL\r\nHost = db1 \r\n"
                          "Port=5433\r\nDatabase=PagevaneImageData\r\nUser=pagevane\r\nLockTimeout=250\r\n";
    // For PostgreSQL the Database value stays as written and is not joined to the folder given
    // here.
    const pv::DataLinkReadResult r = pv::ParseDataLink(pg, QStringLiteral("/etc/x"));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.link.kind, pv::DatabaseKind::PostgreSQL);
    EXPECT_EQ(r.link.host, QStringLiteral("db1"));
    EXPECT_EQ(r.link.port, 5433);
    EXPECT_EQ(r.link.database, QStringLiteral("PagevaneImageData"));
    EXPECT_EQ(r.link.user, QStringLiteral("pagevane"));
    EXPECT_EQ(r.link.lockTimeoutMs, 250);

    // A relative SQLite file lies beside the data link file; UTF-16 with a byte order mark reads too.
    const QString text = QStringLiteral("driver=sqlite\nDatabase=images.db\n");
    // The two bytes FF FE are the UTF-16 little-endian byte order mark. After them, each UTF-16
    // unit of the text is appended as two bytes in memory order.
    QByteArray utf16("\xff\xfe", 2);
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    // "driver=sqlite" in lower case shows that keys and driver names match without regard to case.
    // The relative "images.db" is joined to the given folder, which gives
    // "/var/lib/PageVaneNG/images.db".
    const pv::DataLinkReadResult lite = pv::ParseDataLink(utf16, QStringLiteral("/var/lib/PageVaneNG"));
    ASSERT_TRUE(lite.ok) << lite.error.toStdString();
    EXPECT_EQ(lite.link.kind, pv::DatabaseKind::SQLite);
    EXPECT_EQ(lite.link.database, QStringLiteral("/var/lib/PageVaneNG/images.db"));

    // What DataLinkText writes reads back the same.
    const pv::DataLinkReadResult again = pv::ParseDataLink(pv::DataLinkText(r.link), {});
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.link.host, r.link.host);
    EXPECT_EQ(again.link.port, r.link.port);
    EXPECT_EQ(again.link.user, r.link.user);
    EXPECT_EQ(again.link.database, r.link.database);
    // No "Password=" line is written, in any letter case, so a written link never carries a
    // password.
    EXPECT_FALSE(pv::DataLinkText(r.link).toLower().contains("password="));
}

// Each case pairs a content with a word that the error text must contain, compared without regard
// to case.
TEST(DataLink, RefusesPasswordsAndUnknownContentWithAClearReason) {
    struct Case {
        const char* content;
        const char* reason; // part of the error text
    };
    // "Password" and "PWD" are both refused as passwords, and an OLE DB style line is refused as
    // an unknown key. Port 99999 lies above 65535, the highest TCP port. A missing Driver is
    // reported even when Database is missing too, as the empty content shows.
    const Case cases[] = {
        {"Driver=PostgreSQL\nDatabase=d\nPassword=secret\n", "password"},
        {"Driver=PostgreSQL\nDatabase=d\nPWD=secret\n", "password"},
        {"[oledb]\nProvider=SQLNCLI.1;Integrated Security=SSPI;Data Source=XXXXXX;\n", "unknown key"},
        {"Driver=Oracle\nDatabase=d\n", "unknown driver"},
        {"Driver=PostgreSQL\nDatabase=d\nPort=99999\n", "port"},
        {"Driver=SQLite\n", "no Database"},
        {"Database=x\n", "no Driver"},
        {"Driver=SQLite\nDatabase x\n", "Key=Value"},
        {"", "no Driver"},
    };
    for (const Case& c : cases) {
        const pv::DataLinkReadResult r = pv::ParseDataLink(QByteArray(c.content), QStringLiteral("/tmp"));
        EXPECT_FALSE(r.ok) << c.content;
        EXPECT_TRUE(r.error.contains(QLatin1String(c.reason), Qt::CaseInsensitive))
            << c.content << " -> " << r.error.toStdString();
        // This holds for every case, including the two that carry "secret" as a password value.
        EXPECT_FALSE(r.error.contains(QLatin1String("secret"))) << "a password never reaches an error text";
    }
    // ReadDataLink reads the file at a path. A file that cannot be found fails with an error that
    // names the path.
    const pv::DataLinkReadResult missing = pv::ReadDataLink(QStringLiteral("/nonexistent/pagevane.udl"));
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.error.contains(QLatin1String("/nonexistent/pagevane.udl")));
}

// One row of the locate table: which folders hold a data link file, and under what name; whether
// the configuration directory exists; and what the module is expected to end up with.
struct LocateCase {
    const char* name;
    const char* inConfig;  // file name in the configuration directory, or nullptr
    const char* inProgram; // file name in the program directory, or nullptr
    bool configExists;
    const char* usedFolder; // "config" or "program"
    // Whether the path the module chose names an existing file after construction.
    bool exists;
    // Whether the program directory's file is still there afterwards; false means it was moved
    // away.
    bool programKeepsItsFile;
};

class LocateDataLinkTest : public ::testing::TestWithParam<LocateCase> {};

// Constructing the module locates the data link file at once, so every check below runs against
// what the constructor chose.
TEST_P(LocateDataLinkTest, FindsMovesNeverOverwritesAndReports) {
    const LocateCase& c = GetParam();
    TempDir root, program;
    // A configuration directory that does not exist makes the move fail.
    const QString configDir =
        root.folder() + (c.configExists ? QStringLiteral("config/") : QStringLiteral("absent/"));
    if (c.configExists) QDir().mkpath(configDir);
    const auto inConfigDir = [&](const char* name) { return configDir + QString::fromLatin1(name); };
    if (c.inConfig)
        root.write(QStringLiteral("config/") + QString::fromLatin1(c.inConfig),
                   "Driver=SQLite\nDatabase=config.db\n");
    if (c.inProgram) program.write(QString::fromLatin1(c.inProgram), "Driver=SQLite\nDatabase=program.db\n");

    std::vector<QString> logged;
    // The first folder is given as a function that returns the configuration directory. The
    // callback collects each line the module logs.
    pv::TImageDataModule module(pv::ModuleFolders{[configDir] { return configDir; }, program.folder()},
                                [&logged](const QString& line) { logged.push_back(line); });

    // cleanPath drops the trailing separator, so the value compares equal to
    // QFileInfo::absolutePath().
    const QString usedFolder = QString::fromLatin1(c.usedFolder) == QLatin1String("config")
                                   ? QDir::cleanPath(configDir)
                                   : program.path();
    EXPECT_EQ(QFileInfo(module.DataLinkPath()).absolutePath(), usedFolder);
    EXPECT_EQ(module.ConnectionString(), QStringLiteral("File name=") + module.DataLinkPath());
    EXPECT_EQ(module.ConfigDirectory(), configDir);
    EXPECT_EQ(QFile::exists(module.DataLinkPath()), c.exists);
    // The second call with a connection already chosen changes nothing: it reports whether it is open.
    EXPECT_FALSE(module.LocateDataLink());
    // The chosen folder stays the same after the second call.
    EXPECT_EQ(QFileInfo(module.DataLinkPath()).absolutePath(), usedFolder);

    const auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    if (c.inConfig) {
        EXPECT_EQ(read(inConfigDir(c.inConfig)), QByteArray("Driver=SQLite\nDatabase=config.db\n"))
            << "the configuration directory's file is never overwritten";
    }
    if (c.inProgram) {
        // With a file already in the configuration directory (Both, OtherLetterCase), or with no
        // such directory (ConfigDirMissing), the program's file stays. When it is moved, it is
        // gone.
        EXPECT_EQ(QFile::exists(program.file(QString::fromLatin1(c.inProgram))), c.programKeepsItsFile);
    }
    // After a move, the configuration directory holds the program's content under the lower-case
    // name pagevane.udl. This holds for ProgramDirOtherCase too, whose source is PAGEVANE.UDL.
    if (c.inProgram && !c.inConfig && c.configExists) {
        EXPECT_EQ(read(inConfigDir("pagevane.udl")), QByteArray("Driver=SQLite\nDatabase=program.db\n"));
    }
    if (c.configExists) {
        // filter matches any name containing ".tmp". QDir::Hidden also lists names starting with a
        // dot.
        EXPECT_EQ(QDir(configDir).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".tmp")).size(),
                  0)
            << "no temporary file is left behind";
    }
    // A line is logged only when the configuration directory is missing and the move fails. A
    // successful move, or no move at all, logs nothing.
    EXPECT_EQ(logged.empty(), c.configExists);
}

// In OtherLetterCase the configuration directory's "PageVane.UDL" is found and used, so file names
// are matched without regard to case.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocateDataLinkTest,
    ::testing::Values(LocateCase{"OnlyProgramDir", nullptr, "pagevane.udl", true, "config", true, false},
                      LocateCase{"Both", "pagevane.udl", "pagevane.udl", true, "config", true, true},
                      LocateCase{"OnlyConfigDir", "pagevane.udl", nullptr, true, "config", true, false},
                      LocateCase{"Neither", nullptr, nullptr, true, "config", false, false},
                      LocateCase{"OtherLetterCase", "PageVane.UDL", "PAGEVANE.udl", true, "config", true,
                                 true},
                      LocateCase{"ProgramDirOtherCase", nullptr, "PAGEVANE.UDL", true, "config", true, false},
                      LocateCase{"ConfigDirMissing", nullptr, "pagevane.udl", false, "program", true, true}),
    [](const ::testing::TestParamInfo<LocateCase>& p) { return std::string(p.param.name); });

// With an empty function for the configuration directory, the module takes the folder from
// PAGEVANE_CONFIG_DIR.
TEST(LocateDataLink, LooksInTheConfigurationDirectoryOfTheEnvironmentByDefault) {
    TempDir config, program;
    config.write(QStringLiteral("pagevane.udl"), "Driver=SQLite\nDatabase=x.db\n");
    // The variable is restored right after construction. The checks below still expect the
    // temporary folder, so the module reads the variable while it is being constructed.
    const QByteArray saved = qgetenv("PAGEVANE_CONFIG_DIR");
    qputenv("PAGEVANE_CONFIG_DIR", QFile::encodeName(config.path()));
    pv::TImageDataModule module(pv::ModuleFolders{{}, program.folder()});
    if (saved.isNull())
        qunsetenv("PAGEVANE_CONFIG_DIR");
    else
        qputenv("PAGEVANE_CONFIG_DIR", saved);
    EXPECT_EQ(module.ConfigDirectory(), config.folder());
    EXPECT_EQ(module.DataLinkPath(), config.file(QStringLiteral("pagevane.udl")));
}

TEST(LocateDataLink, NeverReplacesAFileThatAppearsInTheConfigDirectory) {
    // The move copies under a temporary name and links it into place: an existing file wins.
    TempDir config, program;
    config.write(QStringLiteral("pagevane.udl"), "mine");
    program.write(QStringLiteral("pagevane.udl"), "theirs");
    // LocateDataLinkFile returns the chosen path and whether a file was moved into the
    // configuration directory.
    const pv::DataLinkLocation where = pv::LocateDataLinkFile(config.folder(), program.folder());
    EXPECT_EQ(where.path, config.file(QStringLiteral("pagevane.udl")));
    EXPECT_FALSE(where.moved);
    EXPECT_EQ(config.read(QStringLiteral("pagevane.udl")), QByteArray("mine"));
    EXPECT_EQ(program.read(QStringLiteral("pagevane.udl")), QByteArray("theirs"));
}

} // namespace
