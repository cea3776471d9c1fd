#include "SecretText.h"

#include <QByteArray>

#include <openssl/crypto.h>

#include <cstring>

namespace pv {

TSecretText::TSecretText(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    *this = TSecretText(utf8.constData(), static_cast<size_t>(utf8.size()));
    // toUtf8 made a buffer of its own; wipe it before it is freed.
    if (!utf8.isEmpty()) OPENSSL_cleanse(utf8.data(), static_cast<size_t>(utf8.size()));
}

TSecretText::TSecretText(const char* data, size_t size) : data_(new char[size + 1]), size_(size) {
    if (size > 0) std::memcpy(data_.get(), data, size);
    data_[size] = '\0';
}

TSecretText::~TSecretText() {
    Clear();
}

TSecretText::TSecretText(TSecretText&& other) noexcept : data_(std::move(other.data_)), size_(other.size_) {
    other.size_ = 0;
}

TSecretText& TSecretText::operator=(TSecretText&& other) noexcept {
    if (this != &other) {
        Clear();
        data_ = std::move(other.data_);
        size_ = other.size_;
        other.size_ = 0;
    }
    return *this;
}

void TSecretText::Clear() {
    if (data_) OPENSSL_cleanse(data_.get(), size_ + 1);
    data_.reset();
    size_ = 0;
}

void WipeString(QString& text) {
    // data() detaches a shared string first, so only this copy is overwritten.
    QChar* chars = text.data();
    for (qsizetype i = 0; i < text.size(); ++i)
        chars[i] = QLatin1Char('*');
    text.clear();
}

} // namespace pv
