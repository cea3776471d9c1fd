/*
 * Converts TDocumentDefinition records to and from the store's fixed 336-byte layout. Texts are
 * cut to their field and passed through Latin-1; numbers are written as little-endian 32-bit
 * values. MakeDocumentDefinition cuts texts the same way the encoder does. As a result, a record
 * it builds equals what decoding that record's encoded bytes gives back, and the stream relies on
 * this equality to compare records.
 */
#include "DocumentDefinition.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace pv {

namespace {

// A text field's place in the record: `offset` is where its length byte sits, and the characters
// follow that byte.
struct TextField {
    int offset;
    int size; // characters after the length byte
};

constexpr int kIdOffset = 0;
constexpr TextField kCodeLabelField{4, TDocumentDefinition::kCodeLabelSize};
constexpr TextField kFileCodeField{55, TDocumentDefinition::kFileCodeSize};
constexpr TextField kDescriptionField{61, TDocumentDefinition::kDescriptionSize};
constexpr int kDetectionMethodOffset = 320;
constexpr int kViewOrientationOffset = 324;
constexpr int kPageLimitOffset = 328;
constexpr int kReferenceMapOffset = 332;

// These checks tie the offsets to the record size: 61 + 1 + 255 + 3 padding bytes reach 320, and
// the last number ends at 336.
static_assert(kDescriptionField.offset + 1 + kDescriptionField.size + 3 == kDetectionMethodOffset);
static_assert(kReferenceMapOffset + 4 == TDocumentDefinition::kRecordSize);

// The text as the 8-bit field holds it: at most `size` characters, each one byte.
QString FitText(const QString& text, int size) {
    // toLatin1 turns any character outside Latin-1 into "?", so the result is the same text that
    // encoding and then decoding would give.
    return QString::fromLatin1(text.left(size).toLatin1());
}

void PutInt(QByteArray& out, int offset, std::int32_t value) {
    qToLittleEndian<std::int32_t>(value, out.data() + offset);
}

std::int32_t GetInt(const char* bytes, int offset) {
    return qFromLittleEndian<std::int32_t>(bytes + offset);
}

void PutText(QByteArray& out, const TextField& field, const QString& text) {
    // The text is cut before conversion, so the length byte never exceeds the field size (5 for
    // FileCode) and the copy never reaches the next field. Bytes after the text keep the zeros the
    // buffer was filled with.
    const QByteArray bytes = text.left(field.size).toLatin1();
    out[field.offset] = static_cast<char>(bytes.size());
    std::memcpy(out.data() + field.offset + 1, bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString GetText(const char* bytes, const TextField& field, int& cut) {
    // The length byte reads as 0 to 255; a value larger than the field is clamped and counted.
    // Example: a FileCode length byte of 9 reads 5 characters and raises `cut` by 1.
    int length = static_cast<unsigned char>(bytes[field.offset]);
    if (length > field.size) {
        length = field.size;
        ++cut;
    }
    return QString::fromLatin1(bytes + field.offset + 1, length);
}

} // namespace

TDocumentDefinition MakeDocumentDefinition(std::int32_t id, const QString& codeLabel, const QString& fileCode,
                                           const QString& description, std::int32_t detectionMethod,
                                           std::int32_t viewOrientation, std::int32_t pageLimit,
                                           std::int32_t referenceMap) {
    TDocumentDefinition d;
    d.id = id;
    d.CodeLabel = FitText(codeLabel, TDocumentDefinition::kCodeLabelSize);
    d.FileCode = FitText(fileCode, TDocumentDefinition::kFileCodeSize);
    d.Description = FitText(description, TDocumentDefinition::kDescriptionSize);
    d.DetectionMethod = detectionMethod;
    d.ViewOrientation = viewOrientation;
    d.PageLimit = pageLimit;
    d.referenceMap = referenceMap;
    return d;
}

// Put uses this before comparing a record with one read back, so that both sides are cut and
// converted the same way.
TDocumentDefinition FitDocumentDefinition(const TDocumentDefinition& r) {
    return MakeDocumentDefinition(r.id, r.CodeLabel, r.FileCode, r.Description, r.DetectionMethod,
                                  r.ViewOrientation, r.PageLimit, r.referenceMap);
}

QByteArray EncodeDocumentDefinition(const TDocumentDefinition& record) {
    // The buffer starts zeroed, so the padding at 317 to 319 and the unused tail of each text are
    // written as zeros.
    QByteArray out(TDocumentDefinition::kRecordSize, '\0');
    PutInt(out, kIdOffset, record.id);
    PutText(out, kCodeLabelField, record.CodeLabel);
    PutText(out, kFileCodeField, record.FileCode);
    PutText(out, kDescriptionField, record.Description);
    PutInt(out, kDetectionMethodOffset, record.DetectionMethod);
    PutInt(out, kViewOrientationOffset, record.ViewOrientation);
    PutInt(out, kPageLimitOffset, record.PageLimit);
    PutInt(out, kReferenceMapOffset, record.referenceMap);
    return out;
}

TDocumentDefinition DecodeDocumentDefinition(const char* bytes, int* cutFields) {
    int cut = 0;
    TDocumentDefinition d;
    d.id = GetInt(bytes, kIdOffset);
    d.CodeLabel = GetText(bytes, kCodeLabelField, cut);
    d.FileCode = GetText(bytes, kFileCodeField, cut);
    d.Description = GetText(bytes, kDescriptionField, cut);
    d.DetectionMethod = GetInt(bytes, kDetectionMethodOffset);
    d.ViewOrientation = GetInt(bytes, kViewOrientationOffset);
    d.PageLimit = GetInt(bytes, kPageLimitOffset);
    d.referenceMap = GetInt(bytes, kReferenceMapOffset);
    if (cutFields) *cutFields = cut;
    return d;
}

// Codes outside 1 to 3 give "Unknown", and that includes the -1 of the empty record.
QString DetectionMethodName(std::int32_t method) {
    switch (method) {
    case 1:
        return QStringLiteral("Barcode");
    case 2:
        return QStringLiteral("ReferenceMap");
    case 3:
        return QStringLiteral("OCR");
    default:
        return QStringLiteral("Unknown");
    }
}

QString ViewOrientationName(std::int32_t orientation) {
    switch (orientation) {
    case 1:
        return QStringLiteral("Portrait");
    case 2:
        return QStringLiteral("Landscape");
    default:
        return QStringLiteral("Unknown");
    }
}

} // namespace pv
