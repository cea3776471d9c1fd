#pragma once
// The rights of the account that runs the station, settled when the main window is shown:
// the account's groups are read again when the list is still empty, then the permission rows
// of the account and of its groups are read from the database. Headless; the window runs it
// off its thread and enables its buttons by the result.
#include "DomainIdentity.h"
#include "UserCredentials.h"

#include <QStringList>

#include <functional>

namespace pv {

class TImageDataModule;

inline constexpr char kF21FailedToGetGroups[] = "F21.Failed to Get User Domain Groups";
inline constexpr char kNoDomainForRights[] =
    "The account running the station has no domain of its own: it keeps the station's own rights.";

// Reads the account that runs the program and its groups (RequestDomainInformation unless a
// test gives its own).
using DomainLookup = std::function<TDomainInformation()>;

// The station identity of `info`: its user, domains and groups, and the station's base
// permissions ("Scan" and "Problems").
TUserCredentials StationIdentity(const TDomainInformation& info);

struct StationRights {
    TUserCredentials identity; // permissions and user id resolved
    QStringList log;           // lines for the event log: F21 and database errors
};

// Window shown: when `identity` has no groups, `lookup` reads the account again (a failure
// logs F21 and the reason and keeps what was known); then the permissions are resolved in
// `module`. An identity without a domain of its own (which would read as one of the system's
// own password users) is not looked up. With no module, or one that cannot connect, the identity keeps its
// base permissions and the reason is logged.
StationRights ResolveStationRights(TUserCredentials identity, const DomainLookup& lookup,
                                   TImageDataModule* module);

} // namespace pv
