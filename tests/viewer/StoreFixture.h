#pragma once
// A small image store on disk for the viewer's tests: real Group 4 TIFF pages (drawn by the
// page corpus generator) stored under the names and subfolders the storage cycle gives them.

#include "../support/TempDir.h"

#include "PageCorpus.h"
#include "PageIO.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <string>

namespace pvtest {

// The bytes of one generated single-page Group 4 TIFF at `dpi` (made once per resolution).
inline QByteArray G4PageBytes(int dpi = 100, std::uint64_t seed = 5) {
    static std::map<std::pair<int, std::uint64_t>, QByteArray> made;
    auto& bytes = made[{dpi, seed}];
    if (bytes.isEmpty()) {
        pv::corpus::PageRecipe recipe;
        recipe.dpi = dpi;
        recipe.seed = seed;
        const pv::corpus::CorpusPage page = pv::corpus::MakePage(recipe);
        QTemporaryDir dir;
        const std::string path = (dir.path() + QStringLiteral("/page.tif")).toStdString();
        if (pv::WriteTiffG4(path, {&page.page})) {
            QFile f(QString::fromStdString(path));
            if (f.open(QIODevice::ReadOnly)) bytes = f.readAll();
        }
    }
    return bytes;
}

// Writes `content` as `relative` inside `folder` (making its subfolders) with the given
// last-write time, and answers the path.
inline QString PutFile(const QString& folder, const QString& relative, const QByteArray& content,
                       const QDateTime& time = {}) {
    const QString path = QDir(folder).filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(content);
        f.close();
    }
    if (time.isValid() && f.open(QIODevice::ReadWrite)) {
        f.setFileTime(time, QFileDevice::FileModificationTime);
        f.close();
    }
    return path;
}

} // namespace pvtest
