// libFuzzer target: the web converter's "config.txt" (ApplyConfigText, what LoadConfigFile
// applies). Invariants: a refused text says why; a text that is applied keeps the settings
// inside their ranges (ports, worker count) and leaves the defaults of keys it lacks.

#include "BridgeSettings.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192) return 0;
    const pv::BridgeSettings base = pv::BridgeSettings::Defaults(QStringLiteral("/opt/pagevane/"));
    QString error;
    const std::optional<pv::BridgeSettings> applied =
        pv::ApplyConfigText(base, pvfuzz::Bytes(data, size), &error);
    if (!applied) {
        PV_FUZZ_CHECK(!error.isEmpty(), QStringLiteral("a refused config.txt gave no reason"));
        return 0;
    }
    PV_FUZZ_CHECK(applied->httpPort >= -1 && applied->httpPort <= 65535,
                  QStringLiteral("HTTP port %1").arg(applied->httpPort));
    PV_FUZZ_CHECK(applied->httpsPort >= -1 && applied->httpsPort <= 65535,
                  QStringLiteral("HTTPS port %1").arg(applied->httpsPort));
    PV_FUZZ_CHECK(applied->workers >= 1, QStringLiteral("%1 workers").arg(applied->workers));
    PV_FUZZ_CHECK(applied->startDirectory == base.startDirectory, applied->startDirectory);
    return 0;
}
