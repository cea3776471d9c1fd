/*
 * Builds and reads back the signed ".eml" entry for one archived image. SignImageMessage joins
 * EntityHeaders and SignedImageBody into the multipart entity, signs it as opaque S/MIME with
 * OpenSSL CMS, and puts the unsigned From, To, Subject and Date lines in front.
 * VerifySignedMessage checks such a message against a CA file and gives back the signed entity.
 * SignedMessageAttachment then cuts the Base64 image out of that entity and decodes it. OpenSSL
 * objects live in unique_ptrs with their free functions, and OpenSSL's error queue is turned into
 * the error text.
 */
#include "SignedImageMessage.h"

#include <QFile>
#include <QLocale>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include <memory>

namespace pv {

namespace {

// Lets unique_ptr call the OpenSSL free function for each type, so every early return in signing
// and verifying releases what was allocated.
template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;

// ERR_get_error removes each error it returns, so this drains the whole queue into the text; with
// no queued error the result is just `what`.
QString OpenSslError(const char* what) {
    QString text = QString::fromLatin1(what);
    while (const unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        text += QStringLiteral(": ") + QString::fromLatin1(buffer);
    }
    return text;
}

// The bytes still belong to the BIO; the QByteArray copies them, so the result stays valid after
// the BIO is freed.
QByteArray BioBytes(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(length));
}

QByteArray Latin1(const QString& text) {
    return text.toLatin1();
}

// Spaces in the time text become underscores, so the boundary is one token. It depends only on
// scanTime, so the Content-Type header and every delimiter in the body get the same string.
QByteArray Boundary(const SignedImageFields& fields) {
    return "----=_NextPart_" +
           Latin1(MessageTimeText(fields.scanTime).replace(QLatin1Char(' '), QLatin1Char('_')));
}

// The header lines of the signed entity: its content type and MIME version.
QByteArray EntityHeaders(const SignedImageFields& fields) {
    return "Content-Type: multipart/mixed;  boundary=\"" + Boundary(fields) + "\"\r\n" +
           "MIME-Version: 1.0\r\n";
}

// These lines are added after signing, so the signature does not cover them.
QByteArray OuterHeaders(const SignedImageFields& fields) {
    const QByteArray email = Latin1(fields.email);
    return "From: " + email + "\r\n" + "To: " + email + "\r\n" + "Subject: " + Latin1(fields.imageName) +
           ".tif\r\n" + "Date: " + Latin1(MessageTimeText(fields.scanTime)) + "\r\n";
}

} // namespace

QString MessageTimeText(const QDateTime& time) {
    // The C locale gives English day and month names whatever the system locale is; the text
    // carries no time zone.
    return QLocale::c().toString(time, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"));
}

QByteArray Base64Lines(const QByteArray& bytes) {
    const QByteArray encoded = bytes.toBase64();
    QByteArray lines;
    // Reserves room for the text, CR LF per full line and 2 spare bytes; for example, 150
    // characters reserve 150 + 2*2 + 2 = 156.
    lines.reserve(encoded.size() + encoded.size() / 72 * 2 + 2);
    for (qsizetype at = 0; at < encoded.size(); at += 72) {
        const QByteArray line = encoded.mid(at, 72);
        lines += line;
        // Only full lines get CR LF: 144 characters give two lines, each ended; 150 characters
        // give a last line of 6 with no ending.
        if (line.size() == 72) lines += "\r\n";
    }
    return lines;
}

QByteArray SignedImageBody(const SignedImageFields& fields, const TCertificateInfo& certificate,
                           const QByteArray& image) {
    const QByteArray boundary = Boundary(fields);
    // Section 0 is the text before the first '~', and section 1 is everything after it, including
    // any later '~'. Without a '~', reqId is the whole name and docCode is empty.
    const QByteArray reqId = Latin1(fields.imageName.section(QLatin1Char('~'), 0, 0));
    const QByteArray docCode = Latin1(fields.imageName.section(QLatin1Char('~'), 1));
    QString subject = certificate.subject;
    // Removing CR and LF keeps the subject on its one line of the text part.
    subject.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    QByteArray body;
    body += "This is a multi-part message in MIME format.\r\n\r\n--" + boundary + "\r\n";
    body += "Content-Type: text/plain; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: 7bit\r\n\r\n";
    body += "PageVane Image System - Signed Image.\r\n";
    body += "Sequential System Reference:    " + Latin1(fields.sequenceNumber) + "\r\n";
    body += "=====================================\r\n";
    body += "Scan Time             :" + Latin1(MessageTimeText(fields.scanTime)) + "\r\n";
    body += "Episode Reference     :" + reqId + "\r\n";
    body += "Image Reference       :" + docCode + Latin1(fields.extension) + "\r\n";
    body += "Archive Name          :" + Latin1(fields.archiveFileName) + "\r\n";
    body += "Archive Write Time    :" + Latin1(MessageTimeText(fields.writeTime)) + "\r\n\r\n";
    body += "Certificate Information.\r\n=====================================\r\n";
    body += "Serial Number         :" + Latin1(certificate.serialNumber) + "\r\n";
    body += "Certificate Issuer    :" + certificate.issuer.toUtf8() + "\r\n";
    body += "Certificate Subject   :" + subject.toUtf8() + "\r\n\r\n";
    body += "--" + boundary + "\r\n";
    body += "Content-Type: application/octet-stream; name=\"" + Latin1(fields.imageName) + ".tif\"\r\n";
    body += "Content-Transfer-Encoding: base64\r\n";
    body += "Content-Disposition: attachment; filename=\"" + Latin1(fields.imageName) + ".tif\"\r\n\r\n";
    body += Base64Lines(image);
    // SignedMessageAttachment looks for this CR LF CR LF "--" to find where the Base64 data ends.
    body += "\r\n\r\n--" + boundary + "--\r\n";
    return body;
}

std::optional<QByteArray> SignImageMessage(const TSigningCertificate& certificate,
                                           const SignedImageFields& fields, const QByteArray& image,
                                           SigningDigest digest, QString* error) {
    // Clears errors left by earlier calls, so OpenSslError reports only those of this call.
    ERR_clear_error();
    const QByteArray entity =
        EntityHeaders(fields) + "\r\n" + SignedImageBody(fields, certificate.Info(), image);
    const auto fail = [error](const char* what) -> std::optional<QByteArray> {
        if (error) *error = OpenSslError(what);
        return std::nullopt;
    };
    // The content is already in canonical form (CR LF): it is signed byte for byte.
    constexpr unsigned int flags = CMS_PARTIAL | CMS_BINARY;
    // CMS_PARTIAL leaves the structure unfinished, so CMS_add1_signer can add the signer with the
    // chosen digest before CMS_final hashes the content. The chain goes in as extra certificates.
    CmsPtr cms(CMS_sign(nullptr, nullptr, certificate.Chain(), nullptr, flags));
    if (!cms) return fail("the signed message cannot be started");
    const EVP_MD* md = digest == SigningDigest::Sha1 ? EVP_sha1() : EVP_sha256();
    if (!CMS_add1_signer(cms.get(), certificate.Certificate(), certificate.Key(), md, 0))
        return fail("the signer cannot be added");
    BioPtr in(BIO_new_mem_buf(entity.constData(), int(entity.size())));
    // CMS_final reads the entity from `in` and computes the signature over it.
    if (!in || CMS_final(cms.get(), in.get(), nullptr, flags) != 1) return fail("signing failed");
    BioPtr out(BIO_new(BIO_s_mem()));
    // SMIME_CRLFEOL makes the written message use CR LF line ends, like the signed content and the
    // headers put in front of it.
    if (!out || SMIME_write_CMS(out.get(), cms.get(), nullptr, flags | SMIME_CRLFEOL) != 1)
        return fail("the signed message cannot be written");
    return OuterHeaders(fields) + BioBytes(out.get());
}

std::optional<QByteArray> VerifySignedMessage(const QByteArray& message, const QString& caFile,
                                              QString* error) {
    ERR_clear_error();
    const auto fail = [error](const char* what) -> std::optional<QByteArray> {
        if (error) *error = OpenSslError(what);
        return std::nullopt;
    };
    StorePtr store(X509_STORE_new());
    // Loads the PEM certificates that the signer's chain must lead to.
    if (!store || X509_STORE_load_file(store.get(), QFile::encodeName(caFile).constData()) != 1)
        return fail("the CA certificates cannot be read");
    BioPtr in(BIO_new_mem_buf(message.constData(), int(message.size())));
    CmsPtr cms(SMIME_read_CMS(in.get(), nullptr));
    if (!cms) return fail("not a signed message");
    BioPtr out(BIO_new(BIO_s_mem()));
    // CMS_verify checks the signature and chain against `store` and writes the signed content to
    // `out`. CMS_BINARY leaves the CR LF bytes untranslated, so the content is compared exactly as
    // it was signed.
    if (CMS_verify(cms.get(), nullptr, store.get(), nullptr, out.get(), CMS_BINARY) != 1)
        return fail("the signature does not verify");
    return BioBytes(out.get());
}

std::optional<QByteArray> SignedMessageAttachment(const QByteArray& content) {
    const QByteArray marker = "Content-Transfer-Encoding: base64\r\n";
    // In SignedImageBody only the attachment part has this header, so the first match is the
    // image.
    const qsizetype at = content.indexOf(marker);
    if (at < 0) return std::nullopt;
    // The blank line after the attachment's headers; the data starts 4 bytes later, after the CR
    // LF CR LF.
    const qsizetype start = content.indexOf("\r\n\r\n", at);
    if (start < 0) return std::nullopt;
    const qsizetype end = content.indexOf("\r\n\r\n--", start + 4);
    if (end < 0) return std::nullopt;
    // For example, with the blank line at 100 and the closing boundary at 300, the data is the 196
    // bytes from 104.
    QByteArray encoded = content.mid(start + 4, end - start - 4);
    encoded.replace("\r\n", "");
    // AbortOnBase64DecodingErrors makes any character left after the line breaks are removed give
    // nothing, rather than partly decoded bytes.
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

} // namespace pv
