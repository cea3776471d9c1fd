// Prints the editor's domain group list, one entry a line, then "domain=<domain>"; run by the
// group tests under nss_wrapper so that NSS answers from test files.
#include "DomainGroups.h"

#include <cstdio>

int main() {
    const QStringList entries = pv::LoadDomainGroups();
    for (const QString& entry : entries)
        std::printf("entry=%s\n", entry.toUtf8().constData());
    std::printf("domain=%s\n", pv::DomainOfGroups(entries).toUtf8().constData());
    return 0;
}
