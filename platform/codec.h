// Texts inside records are Windows-1252 bytes; this is the one converter between them and QString.
#pragma once

#include "platform_export.h"

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace platform {

// Decodes Windows-1252 bytes. The five bytes that code page leaves undefined (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) decode to the control characters of the same value.
PLATFORM_EXPORT QString fromCp1252(const QByteArray& bytes);

// Decodes a zero-terminated text field of at most `width` bytes (the text ends at the first zero byte
// or at the end of the field).
PLATFORM_EXPORT QString fromCp1252Field(const char* field, std::size_t width);

// Encodes to Windows-1252; characters the code page cannot hold become '?'.
PLATFORM_EXPORT QByteArray toCp1252(const QString& text);

// Writes text into a fixed field of `width` bytes: at most width - 1 bytes of text, then zero bytes
// to the end of the field. A width of 0 writes nothing.
PLATFORM_EXPORT void writeCp1252Field(char* field, std::size_t width, const QString& text);

} // namespace platform
