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

} // namespace pv
