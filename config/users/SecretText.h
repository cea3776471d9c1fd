#pragma once
// A typed password held in one buffer of its own, wiped (OPENSSL_cleanse) when it is replaced
// or destroyed. It can be moved but not copied, so that no second copy is left behind; it is
// never written to a log.

#include <QString>

#include <cstddef>
#include <memory>

namespace pv {

class TSecretText {
public:
    TSecretText() = default;
    // Takes the text as UTF-8; the conversion's temporary buffer is wiped too.
    explicit TSecretText(const QString& text);
    TSecretText(const char* data, size_t size);
    ~TSecretText();
    TSecretText(TSecretText&& other) noexcept;
    TSecretText& operator=(TSecretText&& other) noexcept;
    TSecretText(const TSecretText&) = delete;
    TSecretText& operator=(const TSecretText&) = delete;

    const char* Data() const { return data_ ? data_.get() : ""; }
    size_t Size() const { return size_; }
    bool IsEmpty() const { return size_ == 0; }
    // Wipes and empties the buffer.
    void Clear();

private:
    std::unique_ptr<char[]> data_; // size_ bytes and a closing zero
    size_t size_ = 0;
};

// Overwrites the characters of `text` in place and empties it (a QString the caller owns and
// that is not shared).
void WipeString(QString& text);

} // namespace pv
