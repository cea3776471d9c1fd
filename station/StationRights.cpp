#include "StationRights.h"

#include "ImageDataModule.h"
#include "PermissionSet.h"
#include "UserPermissions.h"

namespace pv {

TUserCredentials StationIdentity(const TDomainInformation& info) {
    TUserCredentials identity;
    ApplyDomainInformation(info, identity);
    identity.basePermissions = kStationBasePermissions;
    identity.permissions = kStationBasePermissions;
    return identity;
}

StationRights ResolveStationRights(TUserCredentials identity, const DomainLookup& lookup,
                                   TImageDataModule* module) {
    StationRights rights;
    if (identity.groups.isEmpty() && lookup) {
        const TDomainInformation info = lookup();
        if (!info.error.isEmpty()) {
            rights.log << QString::fromLatin1(kF21FailedToGetGroups) << info.error;
        } else {
            ApplyDomainInformation(info, identity);
        }
    }
    identity.permissions = identity.basePermissions;
    identity.userId = -1;
    if (!module) {
        rights.identity = identity;
        return rights;
    }
    if (identity.IsInternal()) {
        // No host or domain name, or one that reads as the system's own user list: the rows of
        // internal users are for password logins, never for the account running the station.
        rights.log << QString::fromLatin1(kNoDomainForRights);
    } else if (!module->EnsureConnected()) {
        rights.log << QStringLiteral("PageVane Database ERROR: ") + module->LastDatabaseError();
    } else {
        const TResolution resolution = ResolvePermissions(*module, identity, TSecretText{});
        rights.log << resolution.errors;
    }
    rights.identity = identity;
    return rights;
}

} // namespace pv
