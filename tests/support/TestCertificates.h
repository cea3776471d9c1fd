#pragma once
// A certificate authority made in the test with the openssl command, and signing
// certificates it issues (e-mail protection, explicit dates, chosen serial numbers) as PEM
// files with their key, or as PKCS#12 files with a passphrase file beside them.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace pvtest {

class TestCertificates {
public:
    // Makes the CA in `folder` (which must exist). Error() says what failed.
    explicit TestCertificates(const QString& folder) : dir_(folder) {
        Write(QStringLiteral("index.txt"), {});
        Write(QStringLiteral("ca.cnf"), Config().toUtf8());
        Run({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
             QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
             QStringLiteral("-nodes"), QStringLiteral("-keyout"), Path("ca.key"), QStringLiteral("-out"),
             Path("ca.pem"), QStringLiteral("-subj"), QStringLiteral("/CN=PageVane Test CA"),
             QStringLiteral("-days"), QStringLiteral("3650")});
    }

    const QString& Error() const { return error_; }
    QString CaFile() const { return Path("ca.pem"); }

    // Issues a signing certificate valid from a day ago until `notAfter` with the serial
    // number `serialHex` for `email`; its certificate and key are written to `store` as
    // `name`.pem and `name`.key (PEM) or as `name`.p12 with `name`.p12.pass (PKCS#12,
    // passphrase "test-pass", mode 600). The path of the certificate file.
    QString Issue(const QString& store, const QString& name, const QString& serialHex,
                  const QDateTime& notAfter, bool pkcs12,
                  const QString& email = QStringLiteral("signer@lab.example.org")) {
        const QString key = Path(name + QStringLiteral(".key"));
        const QString csr = Path(name + QStringLiteral(".csr"));
        const QString pem = Path(name + QStringLiteral(".pem"));
        Run({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"),
             QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
             QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), csr,
             QStringLiteral("-subj"),
             QStringLiteral("/CN=PageVane Signer %1/emailAddress=%2").arg(name, email)});
        Write(QStringLiteral("serial"), serialHex.toLatin1() + "\n");
        Write(QStringLiteral("index.txt"), {});
        Run({QStringLiteral("ca"), QStringLiteral("-batch"), QStringLiteral("-config"), Path("ca.cnf"),
             QStringLiteral("-cert"), CaFile(), QStringLiteral("-keyfile"), Path("ca.key"),
             QStringLiteral("-in"), csr, QStringLiteral("-out"), pem, QStringLiteral("-notext"),
             QStringLiteral("-extensions"), QStringLiteral("signer_ext"), QStringLiteral("-startdate"),
             Stamp(QDateTime::currentDateTimeUtc().addDays(-1)), QStringLiteral("-enddate"),
             Stamp(notAfter)});
        const QDir target(store);
        if (!pkcs12) {
            QFile::remove(target.filePath(name + QStringLiteral(".pem")));
            QFile::remove(target.filePath(name + QStringLiteral(".key")));
            QFile::copy(pem, target.filePath(name + QStringLiteral(".pem")));
            QFile::copy(key, target.filePath(name + QStringLiteral(".key")));
            return target.filePath(name + QStringLiteral(".pem"));
        }
        const QString p12 = target.filePath(name + QStringLiteral(".p12"));
        Run({QStringLiteral("pkcs12"), QStringLiteral("-export"), QStringLiteral("-in"), pem,
             QStringLiteral("-inkey"), key, QStringLiteral("-certfile"), CaFile(), QStringLiteral("-out"),
             p12, QStringLiteral("-passout"), QStringLiteral("pass:test-pass")});
        QFile pass(p12 + QStringLiteral(".pass"));
        if (pass.open(QIODevice::WriteOnly)) pass.write("test-pass\n");
        pass.close();
        pass.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return p12;
    }

    // Runs openssl with `arguments`; its standard output, or nothing with Error() set.
    QByteArray Run(const QStringList& arguments, const QByteArray& input = {}) {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"), arguments);
        if (!input.isEmpty()) openssl.write(input);
        openssl.closeWriteChannel();
        openssl.waitForFinished(60000);
        if (openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
            error_ += QStringLiteral("openssl %1: %2\n")
                          .arg(arguments.join(QLatin1Char(' ')),
                               QString::fromLocal8Bit(openssl.readAllStandardError()));
            return {};
        }
        return openssl.readAllStandardOutput();
    }

private:
    QString Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    static QString Stamp(const QDateTime& time) {
        return time.toUTC().toString(QStringLiteral("yyyyMMddhhmmss")) + QLatin1Char('Z');
    }
    void Write(const QString& name, const QByteArray& content) {
        QFile f(dir_.filePath(name));
        if (f.open(QIODevice::WriteOnly)) f.write(content);
    }
    QString Config() const {
        return QStringLiteral(
                   "[ ca ]\ndefault_ca = CA_default\n[ CA_default ]\ndir = %1\ndatabase = %1/index.txt\n"
                   "new_certs_dir = %1\nserial = %1/serial\ndefault_md = sha256\npolicy = policy_any\n"
                   "unique_subject = no\ncopy_extensions = none\n[ policy_any ]\ncommonName = supplied\n"
                   "emailAddress = optional\n[ signer_ext ]\nbasicConstraints = CA:FALSE\n"
                   "keyUsage = digitalSignature, nonRepudiation\nextendedKeyUsage = emailProtection\n"
                   "subjectAltName = email:copy\n")
            .arg(dir_.path());
    }

    QDir dir_;
    QString error_;
};

} // namespace pvtest
