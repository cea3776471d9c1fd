/*
 * Runs the database check from the command line, optionally after the creation scripts. It finds
 * and reads the data link, makes sure the Qt driver for the link's kind is installed, then drives
 * a DatabasePage and maps its outcome to the exit status. Every failure before the page exists
 * ends with the not-connected status.
 */
#include "DatabaseCommand.h"

#include "DataLink.h"
#include "DatabasePage.h"
#include "SqlClient.h"

namespace pv {

QString SqlClientWarning(const QString& qtDriver) {
    // Any driver other than QPSQL gets the SQLite package named.
    const QString package = qtDriver == QLatin1String("QPSQL") ? QStringLiteral("libqt6sql6-psql")
                                                               : QStringLiteral("libqt6sql6-sqlite");
    return QStringLiteral(
               "Warning: SQL client driver %1 not detected.\r\n Please Install the Debian package %2")
        .arg(qtDriver, package);
}

int RunDatabaseCommand(bool create, const QString& configurationDirectory, const QString& programDirectory,
                       QTextStream& out, QTextStream& err) {
    const DataLinkLocation location = LocateDataLinkFile(configurationDirectory, programDirectory);
    if (!location.exists) {
        err << QStringLiteral("No data link file %1 in %2; open PageVaneCfg's Database page to make one.\n")
                   .arg(QString::fromLatin1(kDataLinkFileName), configurationDirectory);
        return kDatabaseNotConnected;
    }
    const DataLinkReadResult read = ReadDataLink(location.path);
    if (!read.ok) {
        err << location.path << ": " << read.error << '\n';
        return kDatabaseNotConnected;
    }
    const QString driver = SqlDialect::For(read.link.kind).QtDriver();
    if (!SqlClientInstalled(driver)) {
        err << SqlClientWarning(driver) << '\n';
        return kDatabaseNotConnected;
    }

    DatabasePage page(read.link);
    bool scriptsFailed = false;
    if (create) {
        // The confirm callback always answers yes, so a missing PostgreSQL database is created
        // without asking. Progress prints one heading per script file, at its first statement, and
        // flushes so it shows while the scripts still run.
        const ScriptRunOutcome outcome = page.RunCreationScripts(
            [&err](const CreationProgress& p) {
                if (p.statement == 1)
                    err << QStringLiteral("%1 (%2 of %3): %4 statements\n")
                               .arg(p.file)
                               .arg(p.fileNumber)
                               .arg(p.fileCount)
                               .arg(p.statementCount);
                err.flush();
            },
            [](const QString&) { return true; });
        out << outcome.Report() << '\n';
        if (!outcome.ok) {
            err << QString::fromLatin1(kCreateScriptFailureCaption) << ": " << outcome.error << '\n';
            // When no script file was reached and there is still no connection, the check could
            // only say not connected, so the command stops here. Otherwise the check still runs,
            // and the script failure keeps the status at incomplete.
            if (outcome.run.files.empty() && !page.IsConnected()) {
                out.flush();
                return kDatabaseNotConnected;
            }
            scriptsFailed = true;
        }
    }
    const DatabaseCheck check = page.Check();
    out << check.Report() << '\n';
    out.flush();
    if (!check.connected) return kDatabaseNotConnected;
    // For example, every table complete but one script failed gives 1; a lost connection during
    // the check gives 2.
    return check.Complete() && !scriptsFailed ? kDatabaseComplete : kDatabaseIncomplete;
}

} // namespace pv
