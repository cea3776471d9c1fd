/*
 * Tells whether a Qt Sql driver, or the default one for a blank name, can be loaded.
 */
#include "SqlClient.h"

#include <QSqlDatabase>

namespace pv {

bool SqlClientInstalled(const QString& driverName) {
    const QString driver = driverName.trimmed().isEmpty() ? kDefaultSqlDriver : driverName.trimmed();
    return QSqlDatabase::isDriverAvailable(driver);
}

} // namespace pv
