#pragma once
// The "Database" page without its window: the data link, the connection, the check of the
// tables (and of their columns and indexes) against what the compiled-in creation scripts
// make, the run of those scripts, a custom script, and the database copy of the setup.
//
// One DatabasePage owns one connection and belongs to the thread that made it: the window
// runs the check and the scripts on a worker that makes a page of its own.

#include "DataLink.h"
#include "ImageDataModule.h"
#include "SqlScript.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace pv {

inline constexpr char kDatabaseTablesHeading[] = "Database Tables (Version 2015)";
inline constexpr char kRecommendationText[] = "Recommendation: Run creation script.";
inline constexpr char kCreateScriptFailureCaption[] = "Pagevane Create script failure";
inline constexpr char kScriptExecutedMessage[] = "Script executed OK";
inline constexpr char kScriptExecutedCaption[] = "SQL script execution";
inline constexpr char kScriptFailureCaption[] = "SQL script execution failure";
inline constexpr char kConnectedText[] = "Connected";
inline constexpr char kNotConnectedText[] = "NOT Connected";

// The twelve tables of the page's list, in its order.
QStringList DatabaseTableNames();

struct TableState {
    QString name;
    bool present = false;
    QStringList missingColumns;
    QStringList missingIndexes;
    bool Complete() const { return present && missingColumns.isEmpty() && missingIndexes.isEmpty(); }
};

struct DatabaseCheck {
    bool connected = false;
    QString error;                  // why not connected, or a statement that failed
    std::vector<TableState> tables; // the twelve, then other tables the scripts make
    int listedPresent = 0;          // how many of the twelve are there
    bool Complete() const;          // connected and every table, column and index there
    // Runs the scripts is offered (and the recommendation shown) unless all twelve are there.
    bool OfferCreation() const { return connected && listedPresent < 12; }
    // "Custom Script" is available once all twelve are there.
    bool OfferCustomScript() const { return connected && listedPresent == 12; }
    // The page's report as text: heading, one line per table, then the count.
    QString Report() const;
};

// A database name that CREATE DATABASE may take: 1 to 63 bytes of letters, digits, "_" and "-".
bool IsCreatableDatabaseName(const QString& name);

struct ScriptRunOutcome {
    bool ok = false;
    QString error;
    CreationRunReport run; // the creation scripts' per-file outcome
    QString Report() const;
};

class DatabasePage {
public:
    // Asked before a missing PostgreSQL database is created: true to create it.
    using ConfirmCreateDatabase = std::function<bool(const QString& name)>;

    // The page for the data link `link`; the Qt connection name is unique per page.
    explicit DatabasePage(DataLinkDescription link);
    ~DatabasePage();
    DatabasePage(const DatabasePage&) = delete;
    DatabasePage& operator=(const DatabasePage&) = delete;

    const DataLinkDescription& Link() const { return link_; }
    // Opens the connection when closed (never creates a database); the error otherwise.
    bool Connect(QString* error);
    void Close();
    bool IsConnected() const;

    // The tables, their columns and indexes, against the compiled-in scripts.
    DatabaseCheck Check();

    // "Run Creation Scripts": the scripts of `folder` (the compiled-in set when empty), each
    // file one transaction. A missing SQLite file is created here; a missing PostgreSQL
    // database is created through the "postgres" database once `confirm` agrees.
    ScriptRunOutcome RunCreationScripts(const CreationProgressSink& progress = {},
                                        const ConfirmCreateDatabase& confirm = {},
                                        const QString& folder = {});
    // "Custom Script": the file as one transaction, whole or nothing.
    ScriptResult RunCustomScript(const QString& path);

    QSqlDatabase Connection() const;

private:
    bool OpenConnection(bool createSqliteFile, QString* error);
    QString CreateMissingDatabase(const ConfirmCreateDatabase& confirm, bool* created);

    DataLinkDescription link_;
    QString connectionName_;
};

// The database copy of the setup, through a database module of its own over the data link of
// `folders` (it writes no data link and creates no database): the saved text with
// SetupDatabaseCopy's changes. Empty on success, else why not.
QString StoreSetupCopyInDatabase(const ModuleFolders& folders, const QString& savedText);
// The start-up's fetch of the database copy into `path`; false with `error` (empty when
// there is no data link at all).
bool FetchSetupCopyFromDatabase(const ModuleFolders& folders, const QString& path, QString* error);

// Writes the data link file `path` for `link` (the connection dialog's "Save"), atomically. The
// text must read back as the same link: a value with a line break or other text the file
// cannot hold is refused with the reason and nothing is written.
QString SaveDataLink(const QString& path, const DataLinkDescription& link);

// The expected schema: every table the compiled-in creation scripts make, with its columns and
// indexes, read from an in-memory SQLite database the scripts ran into.
struct ExpectedTable {
    QString name;
    QStringList columns;
    QStringList indexes;
};
std::vector<ExpectedTable> ExpectedSchema(QString* error);

} // namespace pv
