// Encoding and decoding of the signature note text.
#include "signature_text.h"

#include "codec.h"

#include <algorithm>

namespace inkpad {
namespace {

// decodeSignature() turns away a text whose first field differs from this, so with another value
// here the notes already stored would no longer give their time and strokes.
constexpr char kMagic[] = "INK1";

// The largest coordinates are 999 and 299, because decodeSignature() rejects 1000 and 300: a
// stroke drawn past the edge is still readable once it has gone through here.
QPoint clamped(QPoint p)
{
    return {std::clamp(p.x(), 0, kPadWidth - 1), std::clamp(p.y(), 0, kPadHeight - 1)};
}

// The pair may be a position or a signed difference, so the range is left for decodeSignature() to
// check on the sum.
std::optional<QPoint> pointOf(const QByteArray& text)
{
    const QList<QByteArray> parts = text.split(',');
    if (parts.size() != 2)
        return std::nullopt;
    bool okX = false, okY = false;
    const int x = parts[0].toInt(&okX);
    const int y = parts[1].toInt(&okY);
    if (!okX || !okY)
        return std::nullopt;
    return QPoint(x, y);
}

} // namespace

QByteArray encodeSignature(const Signature& signature)
{
    QString signer = signature.signer;
    // A '|' left in the signer would add a field, and decodeSignature() accepts exactly five.
    signer.replace(QLatin1Char('|'), QLatin1Char('_')).replace(QLatin1Char('/'), QLatin1Char('_'));
    QByteArray out = QByteArray(kMagic) + '|' + platform::toCp1252(signer) + '|' +
                     QByteArray::number(signature.day) + '|' +
                     signature.time.toString(QStringLiteral("HHmmss")).toLatin1() + '|';
    bool firstStroke = true;
    for (const Stroke& stroke : signature.strokes) {
        // An empty stroke would leave nothing between two separators, which decodes as a bad point
        // and loses the whole signature.
        if (stroke.isEmpty())
            continue;
        if (!firstStroke)
            out += '/';
        firstStroke = false;
        QPoint previous = clamped(stroke.front());
        out += QByteArray::number(previous.x()) + ',' + QByteArray::number(previous.y());
        for (qsizetype i = 1; i < stroke.size(); ++i) {
            // Differences are taken between clamped points so that they add up to the clamped
            // stroke: (990,10) then (1010,12) becomes (990,10) and (999,12), written "990,10;9,2".
            const QPoint p = clamped(stroke[i]);
            out += ';' + QByteArray::number(p.x() - previous.x()) + ',' +
                   QByteArray::number(p.y() - previous.y());
            previous = p;
        }
    }
    return out;
}

std::optional<Signature> decodeSignature(const QByteArray& text)
{
    const QList<QByteArray> fields = text.split('|');
    if (fields.size() != 5 || fields[0] != kMagic)
        return std::nullopt;
    Signature s;
    s.signer = platform::fromCp1252(fields[1]);
    bool ok = false;
    s.day = fields[2].toInt(&ok);
    if (!ok)
        return std::nullopt;
    s.time = QTime::fromString(QString::fromLatin1(fields[3]), QStringLiteral("HHmmss"));
    if (!s.time.isValid())
        return std::nullopt;
    // A signature without strokes is valid. Splitting the empty field would still give one empty
    // part, which pointOf() cannot read.
    if (fields[4].isEmpty())
        return s;
    for (const QByteArray& strokeText : fields[4].split('/')) {
        Stroke stroke;
        QPoint previous;
        const QList<QByteArray> points = strokeText.split(';');
        for (qsizetype i = 0; i < points.size(); ++i) {
            const auto p = pointOf(points[i]);
            if (!p)
                return std::nullopt;
            // Only the first point is absolute; "990,10;9,2" gives (990,10) and (999,12). The box
            // is checked on each sum, not on the difference.
            previous = i == 0 ? *p : previous + *p;
            if (previous.x() < 0 || previous.x() >= kPadWidth || previous.y() < 0 ||
                previous.y() >= kPadHeight)
                return std::nullopt;
            stroke.append(previous);
        }
        s.strokes.append(stroke);
    }
    return s;
}

QString signerOf(const QByteArray& text)
{
    if (const auto s = decodeSignature(text))
        return s->signer;
    return platform::fromCp1252(text).trimmed();
}

} // namespace inkpad
