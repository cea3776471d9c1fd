#pragma once
// Small helpers shared by the fuzz targets: the input as Qt bytes, a scratch folder that
// lives as long as the process, and the check that stops the run on a broken invariant.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace pvfuzz {

inline QByteArray Bytes(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// A folder for the files a reader opens; removed when the fuzzer exits.
inline const QString& ScratchFolder() {
    static QTemporaryDir dir(QStringLiteral("/tmp/pv-fuzz-XXXXXX"));
    static const QString path = dir.path() + QLatin1Char('/');
    return path;
}

// Splits the input at the first `separator` byte: the part before goes to `head`, the
// rest is returned (the whole input when there is no separator; `head` then stays empty).
inline QByteArray TakeField(QByteArray& rest, char separator = '\0') {
    const qsizetype at = rest.indexOf(separator);
    if (at < 0) {
        QByteArray all = rest;
        rest.clear();
        return all;
    }
    QByteArray head = rest.left(at);
    rest.remove(0, at + 1);
    return head;
}

[[noreturn]] inline void Fail(const char* what, const QString& detail) {
    std::fprintf(stderr, "invariant broken: %s\n%s\n", what, detail.toLocal8Bit().constData());
    std::abort();
}

} // namespace pvfuzz

#define PV_FUZZ_CHECK(condition, detail)                                                                     \
    do {                                                                                                     \
        if (!(condition)) pvfuzz::Fail(#condition, (detail));                                                \
    } while (false)
