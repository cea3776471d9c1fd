#include "ScannerId.h"

#include "SafeName.h"
#include "SetupFile.h"
#include "StateFiles.h"

namespace pv {

bool IsValidScannerId(const QString& id) {
    if (id.size() < 2 || id.size() > 4 || id.trimmed() != id) return false;
    for (const QChar c : id)
        if (c.unicode() > 0xff) return false;
    return IsSafeFileName(id, QStringLiteral("~"));
}

AtomicWriteResult WriteScannerIdFile(const QString& configurationDirectory, const QString& id) {
    if (!IsValidScannerId(id)) return {false, QStringLiteral("\"%1\" is not a valid Scanner ID").arg(id)};
    return WriteFileAtomic(StateFilePath(configurationDirectory, kScannerIdFile), SetupLinesToBytes({id}));
}

QString AskScannerID(const QString& configurationDirectory, const std::function<QString()>& ask,
                     QString* error) {
    if (error) error->clear();
    QString answer;
    do {
        answer = ask().trimmed();
    } while (!answer.isEmpty() && !IsValidScannerId(answer));
    if (answer.isEmpty()) return {};
    if (const AtomicWriteResult written = WriteScannerIdFile(configurationDirectory, answer);
        !written.ok && error)
        *error = written.error;
    return answer;
}

} // namespace pv
