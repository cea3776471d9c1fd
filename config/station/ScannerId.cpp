/*
 * Validates Scanner IDs through ScannerId::Make and writes a valid one as the single line of its
 * file with WriteFileAtomic. It also repeats an input callback until the answer is valid or empty.
 */
#include "ScannerId.h"

#include "ImageName.h"
#include "SetupFile.h"
#include "StateFiles.h"

namespace pv {

bool IsValidScannerId(const QString& id) {
    return ScannerId::Make(id).has_value();
}

AtomicWriteResult WriteScannerIdFile(const QString& configurationDirectory, const QString& id) {
    QString reason;
    // An invalid id is refused with Make's reason, and no file is touched.
    if (!ScannerId::Make(id, &reason)) return {false, QStringLiteral("Not a valid Scanner ID: ") + reason};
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
