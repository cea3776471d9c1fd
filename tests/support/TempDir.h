#pragma once
// A scratch folder per test, removed afterwards, with small file helpers.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace pvtest {

class TempDir {
public:
    TempDir() { dir_.setAutoRemove(true); }
    QString path() const { return dir_.path(); }
    // Folder path with the trailing "/" the system's folder values carry.
    QString folder() const { return dir_.path() + QLatin1Char('/'); }
    QString file(const QString& name) const { return dir_.filePath(name); }

    QString write(const QString& name, const QByteArray& content) const {
        const QString p = file(name);
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        if (f.open(QIODevice::WriteOnly)) f.write(content);
        return p;
    }
    QByteArray read(const QString& name) const {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList entries() const {
        return QDir(path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

private:
    QTemporaryDir dir_;
};

} // namespace pvtest
