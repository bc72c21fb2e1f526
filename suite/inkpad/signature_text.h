// The text of a signature note (type 53 of the notes file): who signed, when, and the strokes drawn.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QString>
#include <QTime>

#include <cstdint>
#include <optional>

namespace inkpad {

// Pad coordinates: strokes are kept in a 1000 x 300 box whatever the size of the pad on screen.
constexpr int kPadWidth = 1000;
constexpr int kPadHeight = 300;

using Stroke = QList<QPoint>;

struct Signature
{
    QString signer;  // the practice user who signed (user id); may be empty
    int32_t day = 0; // day number of the signing
    QTime time;      // time of day of the signing (whole seconds)
    QList<Stroke> strokes;
};

// "INK1|<signer>|<day number>|<HHMMSS>|<strokes>", Windows-1252, see doc/inkpad.md. Strokes are
// separated by '/'; a stroke is its first point "x,y" then each further point as the difference to the
// one before, ';' between points. Coordinates are clamped to the pad box; '|' and '/' in the signer
// become '_'.
QByteArray encodeSignature(const Signature& signature);

// The signature of a note text; nothing when the text is not of this format (the signer is then the
// whole text, as older signature notes hold only the signer's id: see signerOf()). Malformed strokes
// make the whole text unreadable rather than half-read.
std::optional<Signature> decodeSignature(const QByteArray& text);

// The signer named by any signature note text: the decoded signer, else the text itself (trimmed).
QString signerOf(const QByteArray& text);

} // namespace inkpad
