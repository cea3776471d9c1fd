#pragma once
// The users tables: the default users of an empty list, setting a password, listing the rows,
// and the permission resolution of an identity (the station's account at start-up, and the
// administrator after each login). All of it runs on the module's userPermissionQuery
// component, with every value a bound parameter.

#include "ImageDataModule.h"
#include "PasswordDigest.h"
#include "SecretText.h"
#include "UserCredentials.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace pv {

// Makes sure the users tables exist: when the user list cannot be read, runs the creation
// scripts of the connection's database (which create only what is missing) and reads again.
// Raises TDatabaseError with the reason when the list still cannot be read.
void EnsureUsersTables(TImageDataModule& module);

// Inserts the three default users ("DefaultScanner", "DefaultImageManager", "DefaultAdmin")
// and their permission rows when PageVaneUsersAndDomains holds no row at all. One
// transaction that holds the table's write lock while it looks again, so that two programs
// starting at once leave exactly three. The users start without a password. True when they
// were inserted now. Raises TDatabaseError.
bool InsertDefaultUsers(TImageDataModule& module);

// One row of PageVaneUsersAndDomains with its permissions.
struct TUserRow {
    int userId = 0;
    int type = 0;       // 0 user, 1 group
    QString domainName; // as stored ("" for no value)
    QString userName;
    QString description;
    TPermissionSet permissions;
    bool passwordSet = false; // a digest of either scheme is stored
};

// Every row in id order. Raises TDatabaseError.
std::vector<TUserRow> ListUsers(TImageDataModule& module);

// Stores `digest` as the password digest of the internal user `userName` (a user row whose
// domain is empty, missing or "PAGEVANE"). False when there is no such user. Raises
// TDatabaseError.
bool SetUserPassword(TImageDataModule& module, const QString& userName, const QString& digest);

struct TResolutionOptions {
    // The PBKDF2 rounds new digests get; a stored digest with fewer is replaced at login.
    int pbkdf2Rounds = kDefaultPbkdf2Rounds;
};

struct TResolution {
    int userId = -1;    // the accepted user row, else negative
    QStringList errors; // database errors, each a message text to show or log
};

// Resolves the permissions of `identity`: starts from its base permissions; an accepted user
// row replaces them with the row's own permissions; a domain identity adds those of its
// groups' rows. An internal identity is accepted only when `typedPassword` matches the row's
// digest (an empty digest, an empty password and an unknown user never match; they cost the
// same time as a wrong password). A legacy or weaker digest that matched is replaced by a new
// PBKDF2 text. Sets identity.userId and identity.permissions.
TResolution ResolvePermissions(TImageDataModule& module, TUserCredentials& identity,
                               const TSecretText& typedPassword, const TResolutionOptions& options = {});

} // namespace pv
