#pragma once
// The signed message that wraps one image in an archive (its ".eml" entry): a text part that
// names the image, its archive and the signing certificate, and the image as a Base64
// attachment, signed as an opaque S/MIME message (certificate and chain included) that
// `openssl cms -verify` and every S/MIME reader accept. Headless: the archiving step writes
// these messages, the media verification reads them back.

#include "CertificateStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace pv {

// The digest of the signature. SHA-256 unless a site's verifier needs SHA-1.
enum class SigningDigest { Sha256, Sha1 };

struct SignedImageFields {
    QString email;           // the signing address (From and To)
    QString imageName;       // ReqID + "~" + DocDefn
    QString extension;       // "." + the file format of the backup copy
    QString sequenceNumber;  // the image's SeqNumber as text
    QDateTime scanTime;      // local time
    QDateTime writeTime;     // local time
    QString archiveFileName; // the archive's file name
};

// A time as the message writes it: "Tue, 05 Mar 2024 14:05:09", English names always.
QString MessageTimeText(const QDateTime& time);

// Base64 of `bytes` in lines of 72 characters, each full line followed by CR LF, the last
// shorter line without.
QByteArray Base64Lines(const QByteArray& bytes);

// The text and attachment parts before signing (the multipart body).
QByteArray SignedImageBody(const SignedImageFields& fields, const TCertificateInfo& certificate,
                           const QByteArray& image);

// The ".eml" bytes: the header lines From, To, Subject and Date, then the opaque S/MIME
// message whose signed content is the multipart entity (its Content-Type and MIME-Version
// lines, a blank line and the body), all lines ended by CR LF. Nothing, with OpenSSL's
// reason in `error`, when signing fails.
std::optional<QByteArray> SignImageMessage(const TSigningCertificate& certificate,
                                           const SignedImageFields& fields, const QByteArray& image,
                                           SigningDigest digest, QString* error);

// Verifies a signed message against the CA certificates in `caFile` (PEM) and gives its
// signed content; nothing, with the reason in `error`, when it does not verify.
std::optional<QByteArray> VerifySignedMessage(const QByteArray& message, const QString& caFile,
                                              QString* error);

// The attachment of a verified message's content, decoded; nothing when there is none.
std::optional<QByteArray> SignedMessageAttachment(const QByteArray& content);

} // namespace pv
