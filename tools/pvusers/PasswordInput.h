#pragma once
// Reading a new password for pvusers: on a terminal it is asked twice without echo; otherwise
// one line is read from standard input (for scripts). Nothing read is echoed or logged.

#include "SecretText.h"

#include <QString>

namespace pv {

struct TPasswordInput {
    TSecretText password;
    QString error; // "" when a password was read
};

// `prompt` names what is asked for, e.g. "New password for DefaultAdmin".
TPasswordInput ReadNewPassword(const QString& prompt);

} // namespace pv
