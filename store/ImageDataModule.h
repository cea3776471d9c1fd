#pragma once
// TImageDataModule: the database module. It locates the data link file "pagevane.udl",
// opens the connection on demand, and owns every query component of the storage cycle and
// the administration window, each bound to the current connection.
//
// Threads: a module and its connections belong to the thread that uses them (Qt Sql
// connections must not cross threads). A worker that reaches the database (the station's
// storage cycle, the service's store thread) creates its own module on its own thread; the
// Qt connection names are unique per module, so any number of modules live side by side.
// The last connection error is kept per module for the same reason.

#include "DataLink.h"
#include "DatabaseError.h"
#include "ModuleQuery.h"
#include "SqlDialect.h"

#include "SetupInformation.h"

#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <vector>

namespace pv {

using ModuleLogSink = std::function<void(const QString&)>;

// Where the module looks for the data link file.
struct ModuleFolders {
    // The configuration directory (with its trailing "/"), asked afresh on every LocateDataLink;
    // ConfigurationDirectory() when not given.
    std::function<QString()> configDirectory;
    // The folder of the running program (with its trailing "/"); ProgramDirectory() when empty.
    QString programDirectory;
};

class TImageDataModule {
public:
    // ImageDataModuleCreate: no data link and no current connection yet, then LocateDataLink.
    explicit TImageDataModule(ModuleFolders folders, ModuleLogSink onModuleLog = {});
    ~TImageDataModule();
    TImageDataModule(const TImageDataModule&) = delete;
    TImageDataModule& operator=(const TImageDataModule&) = delete;

    // Log sink for the module's own failure texts; unset means they go nowhere.
    ModuleLogSink OnModuleLog;

    // Sets the configuration directory afresh. With a current connection it only reports
    // whether that connection is open. Otherwise it chooses "pagevane.udl" (moving it from
    // the program directory into the configuration directory when only the program directory
    // has one), makes MainADO current with "File name=" + that path, and reports whether
    // the chosen file exists.
    bool LocateDataLink();
    // Opens the current connection when it is closed. False when it cannot be opened, with the
    // reason in LastDatabaseError(); the next call tries again.
    bool EnsureConnected();
    // The text of this module's last failed connection attempt ("" when none failed).
    const QString& LastDatabaseError() const { return lastDatabaseError_; }
    // Gives every query component the current connection.
    void BindConnection();
    // Closes the current connection; the next EnsureConnected opens it again.
    void CloseConnection();
    bool IsConnected() const;

    // The administration window works on a second connection, AdminADO; leaving it closes
    // that connection and makes MainADO current again.
    void UseAdminConnection();
    void LeaveAdminConnection();
    bool AdminConnectionIsCurrent() const { return current_ == &adminADO_; }

    void SetBackupWriteSQL(const QString& text);
    void SetFileImageSQL(const QString& text);
    // The second half of a stored image's insert: its ImageEvents row, with the new
    // SeqNumber bound as a parameter (read back from the first half's Returning clause).
    void SetFileImageEventSQL(const QString& text);
    void ModuleLog(const QString& text) const;

    // One line of the names of the result's columns, each quoted, separated by ",".
    QString QueryFieldNamesCSV(const TModuleQuery& query) const;
    // The result's rows from the first, one line per row, lines separated by CR LF; at most
    // `limit` rows (-1: all). Values are quoted or not by the type of their column.
    QString QueryRowsCSV(TModuleQuery& query, int limit) const;
    // Fills the process-wide alias profile table from table AliasProfiles, only when alias
    // extra entity barcodes or alias allowed barcodes is switched on. True when at least one
    // profile line was loaded. A failing statement raises TDatabaseError.
    bool LoadAliasProfiles(bool aliasExtraEntityBarcodes, bool aliasAllowedBarcodes);
    // The same with the switches of a loaded setup (records 30 and 32).
    bool LoadAliasProfiles(const setupinformation& setup);

    QString ConfigDirectory() const { return configDirectory_; }
    // The folders the module was made with (a worker thread makes its own module from them).
    const ModuleFolders& Folders() const { return folders_; }
    QString DataLinkPath() const { return dataLinkPath_; }
    // "File name=" + the data link path of the current connection; empty before LocateDataLink.
    QString ConnectionString() const;
    // The dialect of the open current connection, nullptr while it is closed.
    const SqlDialect* Dialect() const;
    // The current connection (invalid before LocateDataLink).
    QSqlDatabase Connection() const;

    // The query components.
    TModuleQuery FileImageDataQuery{QStringLiteral("FileImageDataQuery")};
    TModuleQuery FileImageEventQuery{QStringLiteral("FileImageEventQuery")};
    TModuleQuery BackupImageDataQuery{QStringLiteral("BackupImageDataQuery")};
    TModuleQuery BackupImageWriteQuery{QStringLiteral("BackupImageWriteQuery")};
    TModuleQuery RemoteImageQuery{QStringLiteral("RemoteImageQuery")};
    TModuleQuery RemoteImageClaimQuery{QStringLiteral("RemoteImageClaimQuery")};
    TModuleQuery SaveRemoteImageCommand{QStringLiteral("SaveRemoteImageCommand")};
    TModuleQuery UpdateViewTimeForRemoteQuery{QStringLiteral("UpdateViewTimeForRemoteQuery")};
    TModuleQuery DeleteRemoteQuery{QStringLiteral("DeleteRemoteQuery")};
    TModuleQuery TaskQuery{QStringLiteral("TaskQuery")};
    TModuleQuery TaskInsertQuery{QStringLiteral("TaskInsertQuery")};
    TModuleQuery TaskDeleteQuery{QStringLiteral("TaskDeleteQuery")};
    TModuleQuery TaskFailedQuery{QStringLiteral("TaskFailedQuery")};
    TModuleQuery KillRecordQuery{QStringLiteral("KillRecordQuery")};
    TModuleQuery VerifyZipFileQuery{QStringLiteral("VerifyZipFileQuery")};
    TModuleQuery VerifedImageQuery{QStringLiteral("VerifedImageQuery")};
    TModuleQuery VerifiedZipFileQuery{QStringLiteral("VerifiedZipFileQuery")};
    TModuleQuery LISinfoQuery{QStringLiteral("LISinfoQuery")};
    TModuleQuery RemoteImageCount{QStringLiteral("RemoteImageCount")};
    TModuleQuery BackupCountQuery{QStringLiteral("BackupCountQuery")};
    TModuleQuery UploadCountQuery{QStringLiteral("UploadCountQuery")};
    TModuleQuery ImageSearchQuery{QStringLiteral("ImageSearchQuery")};
    TModuleQuery DocumentTypesQuery{QStringLiteral("DocumentTypesQuery")};
    TModuleQuery LabelGroupsQuery{QStringLiteral("LabelGroupsQuery")};
    TModuleQuery LabelGroupUpdateQuery{QStringLiteral("LabelGroupUpdateQuery")};
    TModuleQuery userPermissionQuery{QStringLiteral("userPermissionQuery")};
    TModuleQuery AliasProfilesQuery{QStringLiteral("AliasProfilesQuery")};
    TModuleQuery ImageDataQuery{QStringLiteral("ImageDataQuery")};
    TModuleQuery AdminQuery{QStringLiteral("AdminQuery")};
    // The database copy of the setup file (SetupCopy.h).
    TModuleQuery SaveConfigQuery{QStringLiteral("SaveConfigQuery")};

    std::vector<TModuleQuery*> Components();
    TModuleQuery* Component(const QString& name);

private:
    struct TConnection {
        QString qtName;           // the Qt Sql connection name, unique per module
        QString connectionString; // "File name=" + data link path
        const SqlDialect* dialect = nullptr;
    };

    bool IsOpen(const TConnection& connection) const;
    bool Open(TConnection& connection);
    void Close(TConnection& connection);
    void UnbindAll();

    ModuleFolders folders_;
    QString configDirectory_;
    QString dataLinkPath_;
    TConnection mainADO_;
    TConnection adminADO_;
    TConnection* current_ = nullptr;
    QString lastDatabaseError_;
};

// A transaction on the module's current connection: rolled back unless committed.
class TModuleTransaction {
public:
    // Read: begun as the driver begins it. Write: begun by the dialect's BeginWrite, for a
    // transaction that claims rows and must not collide with another writer later.
    enum class Kind { Read, Write };
    explicit TModuleTransaction(TImageDataModule& module, Kind kind = Kind::Read);
    ~TModuleTransaction();
    TModuleTransaction(const TModuleTransaction&) = delete;
    TModuleTransaction& operator=(const TModuleTransaction&) = delete;
    // Raises TDatabaseError when the commit fails (the transaction is then rolled back).
    void Commit();

private:
    QSqlDatabase db_;
    const SqlDialect* dialect_;
    bool open_ = false;
};

} // namespace pv
