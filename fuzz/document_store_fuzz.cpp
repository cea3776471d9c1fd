// libFuzzer target: the document definition store file "ngDocumentDetection.ddtbl"
// (TDocumentDetectionStream over DecodeDocumentDefinition), opened read-only and cached as a
// station opens a copy it did not write. Invariants: a record read and written again reads
// back the same; the id order visits every indexed record once; each visited record is found
// again by its id, and its label finds a record with that label.

#include "DocumentDefinition.h"
#include "DocumentDetectionStream.h"
#include "FuzzSupport.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * pv::TDocumentDefinition::kRecordSize) return 0;
    const QByteArray bytes = pvfuzz::Bytes(data, size);
    constexpr int kSize = pv::TDocumentDefinition::kRecordSize;
    for (qsizetype at = 0; at + kSize <= bytes.size(); at += kSize) {
        const pv::TDocumentDefinition record = pv::DecodeDocumentDefinition(bytes.constData() + at);
        const QByteArray written = pv::EncodeDocumentDefinition(record);
        PV_FUZZ_CHECK(written.size() == kSize, QStringLiteral("%1 bytes written").arg(written.size()));
        PV_FUZZ_CHECK(pv::DecodeDocumentDefinition(written.constData()) == record,
                      QStringLiteral("record at %1 changed when written and read").arg(at));
        PV_FUZZ_CHECK(pv::FitDocumentDefinition(record) == record,
                      QStringLiteral("record at %1 does not fit its fields").arg(at));
    }

    const QString path = pvfuzz::ScratchFolder() + QStringLiteral("ngDocumentDetection.ddtbl");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return 0;
    }
    try {
        pv::TDocumentDetectionStream cached;
        cached.Open(path, false);
        cached.SetCached(true);
        PV_FUZZ_CHECK(
            cached.Count() <= bytes.size() / kSize,
            QStringLiteral("%1 records indexed from %2 bytes").arg(cached.Count()).arg(bytes.size()));

        int visited = 0;
        for (pv::TDocumentDefinition record = cached.First(); cached.CurrentIndex() >= 0;
             record = cached.Next()) {
            PV_FUZZ_CHECK(++visited <= cached.Count(), QStringLiteral("the id order does not end"));
            const int index = cached.CurrentIndex();
            PV_FUZZ_CHECK(cached.IndexOfId(record.id) == index, QStringLiteral("id %1 at %2, indexed at %3")
                                                                    .arg(record.id)
                                                                    .arg(index)
                                                                    .arg(cached.IndexOfId(record.id)));
            PV_FUZZ_CHECK(cached.FindById(record.id) == record,
                          QStringLiteral("id %1 finds another record").arg(record.id));
            const pv::TDocumentDefinition byLabel = cached.FindByLabel(record.CodeLabel);
            PV_FUZZ_CHECK(
                byLabel.CodeLabel.compare(record.CodeLabel, Qt::CaseInsensitive) == 0,
                QStringLiteral("label \"%1\" finds \"%2\"").arg(record.CodeLabel, byLabel.CodeLabel));
        }
        PV_FUZZ_CHECK(visited == cached.Count(),
                      QStringLiteral("%1 of %2 records visited").arg(visited).arg(cached.Count()));
    } catch (const pv::TDocumentStoreError&) {
        // A file that cannot be opened or read is refused with a message; that is its answer.
    }
    return 0;
}
