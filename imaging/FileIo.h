#pragma once
// File access for the path-based entry points.

#include "Image.h"

#include <string>

namespace pv::imaging {

// UTF-16 text up to its first NUL, as UTF-8; PvErrInvalidArgument for a null
// pointer, an empty text, an unpaired surrogate or more than 32767 units.
std::string Utf8Path(const char16_t* path);

// Whole file; PvErrReadFile when it cannot be read, PvErrTooLarge past the cap.
Bytes ReadWholeFile(const std::string& path);

// Writes the file under a temporary name in the same folder, flushes it and
// renames it over the destination, so a reader never sees half a file.
void WriteFileReplacing(const std::string& path, ByteView content);

} // namespace pv::imaging
