// The signed message wrapped around an archived image, before signing: its text part, its
// time texts and the cutting of the attachment into lines.

#include "SignedImageMessage.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// The text of the signed message: English names whatever the locale, Base64 in lines of 72,
// and the attachment always named after the image with ".tif".
TEST(SignedImageMessage, BodyLayoutAndTimeTexts) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QDateTime scan(QDate(2024, 3, 5), QTime(14, 5, 9));
    EXPECT_EQ(pv::MessageTimeText(scan), QStringLiteral("Tue, 05 Mar 2024 14:05:09"));
    QLocale::setDefault(before);

    const QByteArray full(54, 'x');   // 72 Base64 characters
    const QByteArray longer(55, 'x'); // 76
    EXPECT_EQ(pv::Base64Lines(full), full.toBase64() + "\r\n");
    EXPECT_EQ(pv::Base64Lines(longer), longer.toBase64().left(72) + "\r\n" + longer.toBase64().mid(72));

    pv::SignedImageFields fields;
    fields.imageName = QStringLiteral("1234567~A");
    fields.extension = QStringLiteral(".jpg");
    fields.sequenceNumber = QStringLiteral("42");
    fields.scanTime = scan;
    fields.writeTime = scan.addSecs(60);
    fields.archiveFileName = QStringLiteral("123~24-03-05 140610 000.zip");
    pv::TCertificateInfo certificate;
    certificate.serialNumber = QStringLiteral("1A2B");
    certificate.issuer = QStringLiteral("CN=Lab CA");
    certificate.subject = QStringLiteral("CN=Signer,\r\nO=Lab");
    const QByteArray body = pv::SignedImageBody(fields, certificate, "image");
    const QByteArray boundary = "----=_NextPart_Tue,_05_Mar_2024_14:05:09";
    EXPECT_TRUE(
        body.startsWith("This is a multi-part message in MIME format.\r\n\r\n--" + boundary + "\r\n"));
    for (const QByteArray& line :
         {QByteArray("Sequential System Reference:    42\r\n"),
          QByteArray("Episode Reference     :1234567\r\n"), QByteArray("Image Reference       :A.jpg\r\n"),
          QByteArray("Archive Write Time    :Tue, 05 Mar 2024 14:06:09\r\n\r\n"),
          QByteArray("Certificate Subject   :CN=Signer,O=Lab\r\n\r\n"),
          QByteArray("Content-Type: application/octet-stream; name=\"1234567~A.tif\"\r\n"),
          QByteArray(
              "Content-Disposition: attachment; filename=\"1234567~A.tif\"\r\n\r\naW1hZ2U=\r\n\r\n--")})
        EXPECT_TRUE(body.contains(line)) << line.constData();
    EXPECT_TRUE(body.endsWith("--" + boundary + "--\r\n"));
}

} // namespace
