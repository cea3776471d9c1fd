#pragma once
// TDocumentDefinition: one document definition (a kind of request document that a barcode
// label can name) as the local document definition store keeps it: a 336-byte little-endian
// record, no header, the file a plain sequence of records.
//
//   offset size field
//        0    4 id               32-bit signed
//        4   51 CodeLabel        length byte + up to 50 characters
//       55    6 FileCode         length byte + up to 5 characters
//       61  256 Description      length byte + up to 255 characters
//      317    3 (padding, written as zeros, never read)
//      320    4 DetectionMethod  1 "Barcode", 2 "ReferenceMap", 3 "OCR"
//      324    4 ViewOrientation  1 "Portrait", 2 "Landscape"
//      328    4 PageLimit
//      332    4 referenceMap
//
// Texts are 8-bit, one byte per character, the same text codec as the setup file (Latin-1);
// a character the codec cannot hold is written as "?". Bytes after a text's length are
// written as zeros.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace pv {

struct TDocumentDefinition {
    static constexpr int kRecordSize = 336;
    static constexpr int kCodeLabelSize = 50;
    static constexpr int kFileCodeSize = 5;
    static constexpr int kDescriptionSize = 255;

    std::int32_t id = -1;
    QString CodeLabel;
    QString FileCode;
    QString Description;
    std::int32_t DetectionMethod = -1;
    std::int32_t ViewOrientation = -1;
    std::int32_t PageLimit = -1;
    std::int32_t referenceMap = -1;

    // The empty record: id -1, empty texts and -1 in the four numbers.
    bool IsEmpty() const { return id == -1; }

    friend bool operator==(const TDocumentDefinition&, const TDocumentDefinition&) = default;
};

// Builds a record as the store holds it: each text cut to its field's maximum and passed
// through the 8-bit codec, so that the record equals what reading it back from a file gives.
TDocumentDefinition MakeDocumentDefinition(std::int32_t id, const QString& codeLabel, const QString& fileCode,
                                           const QString& description, std::int32_t detectionMethod,
                                           std::int32_t viewOrientation, std::int32_t pageLimit,
                                           std::int32_t referenceMap);

// The same record cut to its fields (MakeDocumentDefinition over its values).
TDocumentDefinition FitDocumentDefinition(const TDocumentDefinition& record);

// The record's 336 bytes. Texts longer than their field are cut.
QByteArray EncodeDocumentDefinition(const TDocumentDefinition& record);

// Reads one record from `bytes`, which must hold at least kRecordSize bytes. A length byte
// beyond its field's maximum (a damaged file) is cut to the maximum, never read into the next
// field; `cutFields`, when given, receives how many texts were cut.
TDocumentDefinition DecodeDocumentDefinition(const char* bytes, int* cutFields = nullptr);

// The names the system shows for the coded numbers; other codes are "Unknown".
QString DetectionMethodName(std::int32_t method);
QString ViewOrientationName(std::int32_t orientation);

} // namespace pv
