// pvstationdemo: creates the demo station folder that `bash tools/run.sh` starts the
// station on, or keeps it when it exists (--reset starts afresh).
//
//   pvstationdemo --dir DEMO [--reset]
//
// DEMO/config/   the configuration directory (PAGEVANE_CONFIG_DIR): pagevane.inf with every
//                folder inside the demo, pagevane.udl for the SQLite file pagevane.db
//                beside it, the database itself, and the station's folders
// DEMO/data/     XDG_DATA_HOME: the user data directory PageVaneNG/ holds "Disable_service.txt",
//                so the demo station runs its own storage cycle
// DEMO/sane/     SANE_CONFIG_DIR: SANE's test scanner with one device, the Grid picture
//                and the largest area (a solid page would be dropped as blank); written
//                on every run
// Prints the folders as shell assignments for the script.
#include "BarcodeOptions.h"
#include "DataLink.h"
#include "SetupFile.h"
#include "SetupTemplate.h"
#include "SqlScript.h"
#include "StateFiles.h"
#include "StationFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTextStream>

#include <cstdio>

namespace {

constexpr char kScannerId[] = "DEMO";

int Fail(const QString& text) {
    QTextStream(stderr) << "pvstationdemo: " << text << '\n';
    return 1;
}

bool WriteText(const QString& path, const QByteArray& text, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size()) {
        *error = path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    return true;
}

// The setup file: the template with every folder inside the demo, this station's ID, the
// four symbologies the page generator prints, and the embedded single-station mode.
QString WriteSetup(const QString& config) {
    const QStringList lines = pv::DefaultSetupLines(config);
    const std::uint32_t options = 3224109062u | pv::BarcodeOption::SymbologyBits;
    const pv::SetupEditResult edit = pv::ApplySetupEdit(lines,
                                                        {{1, {config + QStringLiteral("Scan/")}},
                                                         {5, {config + QStringLiteral("Images/****....")}},
                                                         {7, {config + QStringLiteral("Media/")}},
                                                         {15, {QString::number(options)}},
                                                         {16, {QStringLiteral("SINGLE")}},
                                                         {18, {QString::fromLatin1(kScannerId)}}},
                                                        {});
    if (!edit.ok) return edit.error;
    const pv::SetupFileResult written =
        pv::WriteSetupLines(config + QStringLiteral("pagevane.inf"), edit.lines);
    return written.ok ? QString() : written.error;
}

QString CreateDatabase(const QString& config) {
    pv::DataLinkDescription link;
    link.kind = pv::DatabaseKind::SQLite;
    link.database = QStringLiteral("pagevane.db");
    QString error;
    if (!WriteText(config + QString::fromLatin1(pv::kDataLinkFileName), pv::DataLinkText(link), &error))
        return error;
    pv::ScriptResult result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("demo"));
        db.setDatabaseName(config + link.database);
        if (!db.open()) return db.lastError().text();
        result = pv::RunCreationScripts(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("demo"));
    return result.ok ? QString() : result.error;
}

// The test backend reads its start values from test.conf: option names as in its option
// list ("test-picture", not "test_picture", which it ignores with a debug line), values
// exactly as listed ("Grid"; a value with a space in double quotes), the geometry keys with
// underscores and within its 200 x 200 mm.
QString CreateSane(const QString& sane) {
    QString error;
    if (!pv::EnsureFolder(sane, &error)) return error;
    if (!WriteText(sane + QStringLiteral("dll.conf"), "test\n", &error)) return error;
    const QByteArray testConf = "number_of_devices 1\n"
                                "test-picture Grid\n"
                                "tl_x 0.0\ntl_y 0.0\nbr_x 200.0\nbr_y 200.0\n";
    if (!WriteText(sane + QStringLiteral("test.conf"), testConf, &error)) return error;
    return {};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString demo;
    bool reset = false;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--dir") && i + 1 < args.size())
            demo = args[++i];
        else if (args[i] == QStringLiteral("--reset"))
            reset = true;
        else
            return Fail(QStringLiteral("usage: pvstationdemo --dir DEMO [--reset]"));
    }
    if (demo.isEmpty()) return Fail(QStringLiteral("usage: pvstationdemo --dir DEMO [--reset]"));
    demo = QDir(demo).absolutePath() + QLatin1Char('/');
    const QString config = demo + QStringLiteral("config/");
    const QString data = demo + QStringLiteral("data/");
    const QString sane = demo + QStringLiteral("sane/");
    QTextStream out(stdout);
    const bool exists = QFile::exists(config + QStringLiteral("pagevane.inf"));
    if (exists && !reset) {
        out << "kept=1\n";
    } else {
        if (reset && !QDir(demo).removeRecursively()) return Fail(QStringLiteral("cannot remove ") + demo);
        QString error;
        for (const char* sub :
             {"Scan", "Problems", "Decoded", "Remote", "BKPImages", "fax/list", "Images", "Media"})
            if (!pv::EnsureFolder(config + QLatin1String(sub), &error)) return Fail(error);
        for (const QString& folder : {data + QStringLiteral("PageVaneNG"), sane})
            if (!pv::EnsureFolder(folder, &error)) return Fail(error);
        if (QString e = WriteSetup(config); !e.isEmpty()) return Fail(QStringLiteral("setup: ") + e);
        if (QString e = CreateDatabase(config); !e.isEmpty()) return Fail(QStringLiteral("database: ") + e);
        if (!WriteText(data + QStringLiteral("PageVaneNG/") + pv::kDisableServiceFile, "", &error))
            return Fail(error);
        out << "kept=0\n";
    }
    // The test scanner's settings belong to this program, not to the demo's state: a demo
    // made by an older version gets the current ones too.
    if (QString e = CreateSane(sane); !e.isEmpty()) return Fail(QStringLiteral("SANE: ") + e);
    out << "config=" << config << "\ndata=" << data << "\nsane=" << sane << "\nintake=" << config << "fax/\n";
    return 0;
}
