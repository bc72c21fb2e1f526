// Small helpers shared by the exam form's source files: host calls, error boxes, record texts.
#pragma once

#include "codec.h"
#include "exam_record.h"
#include "messagebox.h"
#include "ui.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace formsupport {

// A host slot that the host left empty answers as a failed call.
constexpr int32_t kServiceMissing = -1;

template <typename Fn, typename... Args> int32_t callService(Fn fn, Args... args)
{
    return fn ? fn(args...) : kServiceMissing;
}

// Error messages come after the cursor is back to the arrow.
inline void showError(QWidget* owner, const QString& text)
{
    platform::setArrowCursor();
    platform::errorBox(owner, text);
}

template <std::size_t N> QString uiText(const char (&field)[N])
{
    return platform::fromCp1252Field(field, N);
}

// A banner of the form's edges: the text between four en dashes on each side.
inline QString BannerText(const QString& text)
{
    const QString dashes(4, QChar(0x2013));
    return dashes + QLatin1Char(' ') + text + QLatin1Char(' ') + dashes;
}

} // namespace formsupport
