#pragma once
// The database copy of the setup file: one row of PageVaneConfigs named 'default' whose
// ConfigData holds the whole text of a setup file (a template for further stations).

#include "ImageDataModule.h"

#include <QString>

#include <optional>

namespace pv {

// Replaces the 'default' row with `text` (delete and insert in one transaction, so readers
// never find the row missing). Raises TDatabaseError.
void StoreSetupCopy(TImageDataModule& module, const QString& text);

// The text of the 'default' row; nullopt when there is none. Raises TDatabaseError.
std::optional<QString> FetchSetupCopy(TImageDataModule& module);

// Writes the 'default' row's text, line by line, as the setup file `path` (atomically, CR LF
// line ends). False when there is no row, when its record 18 does not hold a valid Scanner
// ID, or when the file cannot be written (`error` says why); nothing is written then.
// Raises TDatabaseError when the row cannot be read.
bool FetchSetupCopyToFile(TImageDataModule& module, const QString& path, QString* error);

} // namespace pv
