/*
 * Keeps a whole setup file's text in the single 'default' row of PageVaneConfigs. StoreSetupCopy
 * replaces that row and FetchSetupCopy reads it. FetchSetupCopyToFile turns the fetched text into
 * lines, checks its Scanner ID and writes the file. All three use the module's one
 * SaveConfigQuery, so each sets its own SQL before running it.
 */
#include "SetupCopy.h"

#include "SetupFile.h"
#include "SetupLoader.h"

namespace pv {

void StoreSetupCopy(TImageDataModule& module, const QString& text) {
    TModuleQuery& q = module.SaveConfigQuery;
    TModuleTransaction transaction(module);
    q.SetSQL(QStringLiteral("delete from PageVaneConfigs where ConfigName='default'"));
    q.ExecSQL();
    q.SetSQL(QStringLiteral(
        "insert into PageVaneConfigs (ConfigName, ConfigData) values ('default', :QConfigData)"));
    q.SetParam(QStringLiteral("QConfigData"), text);
    q.ExecSQL();
    // Commit is reached only when the delete and the insert both ran without raising, so the row
    // is replaced in one step.
    transaction.Commit();
}

std::optional<QString> FetchSetupCopy(TImageDataModule& module) {
    TModuleQuery& q = module.SaveConfigQuery;
    q.SetSQL(QStringLiteral("select ConfigData from PageVaneConfigs where ConfigName='default'"));
    q.Open();
    std::optional<QString> text;
    // Eof right after Open means no row matched, and the result then stays nullopt rather than an
    // empty string.
    if (!q.Eof()) text = q.FieldByName(QStringLiteral("ConfigData")).toString();
    q.Close();
    return text;
}

bool FetchSetupCopyToFile(TImageDataModule& module, const QString& path, QString* error) {
    const std::optional<QString> text = FetchSetupCopy(module);
    if (!text) {
        *error = QStringLiteral("The database holds no copy of the setup");
        return false;
    }
    const QStringList lines = SetupLinesFromText(*text);
    // A copy whose Scanner ID could not name images is refused before it becomes the
    // station's setup; the row stays as it is.
    if (const QString refused = ScannerIdSetupError(SetupScannerId(lines), ScannerIdSource::DatabaseCopy);
        !refused.isEmpty()) {
        *error = refused;
        return false;
    }
    const SetupFileResult written = WriteSetupLines(path, lines);
    if (!written.ok) *error = written.error;
    return written.ok;
}

} // namespace pv
