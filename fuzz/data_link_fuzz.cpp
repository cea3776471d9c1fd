// libFuzzer target: the data link file "pagevane.udl" (ParseDataLink, the reader behind
// LocateDataLink and ReadDataLink). Invariant: a link that was read, written with
// DataLinkText and read again describes the same connection.

#include "DataLink.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192) return 0;
    const QString folder = QStringLiteral("/var/lib/pagevane");
    const pv::DataLinkReadResult read = pv::ParseDataLink(pvfuzz::Bytes(data, size), folder);
    if (!read.ok) {
        PV_FUZZ_CHECK(!read.error.isEmpty(), QStringLiteral("a refused data link gave no reason"));
        return 0;
    }
    const QByteArray text = pv::DataLinkText(read.link);
    const pv::DataLinkReadResult again = pv::ParseDataLink(text, folder);
    PV_FUZZ_CHECK(again.ok, QStringLiteral("the written link was refused (") + again.error +
                                QStringLiteral("):\n") + QString::fromUtf8(text));
    const pv::DataLinkDescription& a = read.link;
    const pv::DataLinkDescription& b = again.link;
    const bool server = a.kind == pv::DatabaseKind::PostgreSQL;
    PV_FUZZ_CHECK(a.kind == b.kind && a.database == b.database && a.lockTimeoutMs == b.lockTimeoutMs &&
                      (!server || (a.host == b.host && a.port == b.port && a.user == b.user)),
                  QStringLiteral("the link changed when written and read:\n") + QString::fromUtf8(text));
    return 0;
}
