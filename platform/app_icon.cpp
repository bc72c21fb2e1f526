// The program's icon: a white molar on a teal tile with an amber badge bearing a check mark (an exam
// on record). The geometry below is the only description of it; the window icon, the SVG and the PNG
// files are all made from it.
#include "app_icon.h"

#include <QPainter>
#include <QPainterPath>

#include <array>

namespace platform {
namespace {

constexpr int kViewBox = 256;

// Background tile.
constexpr double kTileInset = 16;
constexpr double kTileRadius = 40;
constexpr const char* kTileColour = "#1f7a8c";

// The tooth: a start point, then cubic Bézier segments (two control points and an end point each).
struct Point
{
    double x;
    double y;
};
struct Cubic
{
    Point c1;
    Point c2;
    Point end;
};
constexpr Point kToothStart{88, 60};
constexpr std::array<Cubic, 10> kTooth{{
    {{104, 52}, {116, 60}, {128, 66}},
    {{140, 60}, {152, 52}, {168, 60}},
    {{198, 72}, {198, 114}, {186, 140}},
    {{178, 158}, {176, 178}, {170, 198}},
    {{166, 214}, {150, 216}, {146, 198}},
    {{142, 182}, {138, 164}, {128, 164}},
    {{118, 164}, {114, 182}, {110, 198}},
    {{106, 216}, {90, 214}, {86, 198}},
    {{80, 178}, {78, 158}, {70, 140}},
    {{58, 114}, {58, 72}, {88, 60}},
}};
constexpr const char* kToothColour = "#ffffff";

// The badge and its check mark.
constexpr Point kBadgeCentre{188, 190};
constexpr double kBadgeRadius = 38;
constexpr const char* kBadgeColour = "#f2a541";
constexpr std::array<Point, 3> kCheck{{{170, 190}, {183, 204}, {207, 176}}};
constexpr double kCheckWidth = 11;
constexpr const char* kCheckColour = "#ffffff";

QByteArray number(double value)
{
    return QByteArray::number(value, 'g', 6);
}

QByteArray point(Point p)
{
    return number(p.x) + ' ' + number(p.y);
}

} // namespace

QImage applicationIconImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(double(size) / kViewBox, double(size) / kViewBox);
    painter.setPen(Qt::NoPen);

    painter.setBrush(QColor(QLatin1String(kTileColour)));
    painter.drawRoundedRect(
        QRectF(kTileInset, kTileInset, kViewBox - 2 * kTileInset, kViewBox - 2 * kTileInset), kTileRadius,
        kTileRadius);

    QPainterPath tooth(QPointF(kToothStart.x, kToothStart.y));
    for (const Cubic& c : kTooth)
        tooth.cubicTo(c.c1.x, c.c1.y, c.c2.x, c.c2.y, c.end.x, c.end.y);
    tooth.closeSubpath();
    painter.setBrush(QColor(QLatin1String(kToothColour)));
    painter.drawPath(tooth);

    painter.setBrush(QColor(QLatin1String(kBadgeColour)));
    painter.drawEllipse(QPointF(kBadgeCentre.x, kBadgeCentre.y), kBadgeRadius, kBadgeRadius);

    QPen check{QColor(QLatin1String(kCheckColour))};
    check.setWidthF(kCheckWidth);
    check.setCapStyle(Qt::RoundCap);
    check.setJoinStyle(Qt::RoundJoin);
    painter.setPen(check);
    painter.setBrush(Qt::NoBrush);
    std::array<QPointF, kCheck.size()> checkPoints;
    for (size_t i = 0; i < kCheck.size(); ++i)
        checkPoints[i] = QPointF(kCheck[i].x, kCheck[i].y);
    painter.drawPolyline(checkPoints.data(), int(checkPoints.size()));
    painter.end();
    return image;
}

QIcon applicationIcon()
{
    // Painted once per process: examhost, its window and the exam form each ask for the icon as they
    // start. Images, not pixmaps, are kept: they need no application to outlive.
    static const std::array<QImage, 7> images = [] {
        std::array<QImage, 7> painted;
        const std::array<int, 7> sizes = {16, 24, 32, 48, 64, 128, 256};
        for (size_t i = 0; i < sizes.size(); ++i)
            painted[i] = applicationIconImage(sizes[i]);
        return painted;
    }();
    QIcon icon;
    for (const QImage& image : images)
        icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}

QByteArray applicationIconSvg()
{
    const QByteArray side = number(kViewBox - 2 * kTileInset);
    QByteArray svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg +=
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n";
    svg += "  <title>Pellara Clinical Record</title>\n";
    svg += "  <rect x=\"" + number(kTileInset) + "\" y=\"" + number(kTileInset) + "\" width=\"" + side +
           "\" height=\"" + side + "\" rx=\"" + number(kTileRadius) + "\" fill=\"" + kTileColour + "\"/>\n";
    svg += "  <path fill=\"" + QByteArray(kToothColour) + "\" d=\"M " + point(kToothStart);
    for (const Cubic& c : kTooth)
        svg += " C " + point(c.c1) + ' ' + point(c.c2) + ' ' + point(c.end);
    svg += " Z\"/>\n";
    svg += "  <circle cx=\"" + number(kBadgeCentre.x) + "\" cy=\"" + number(kBadgeCentre.y) + "\" r=\"" +
           number(kBadgeRadius) + "\" fill=\"" + kBadgeColour + "\"/>\n";
    svg += "  <polyline fill=\"none\" stroke=\"" + QByteArray(kCheckColour) + "\" stroke-width=\"" +
           number(kCheckWidth) + "\" stroke-linecap=\"round\" stroke-linejoin=\"round\" points=\"";
    for (size_t i = 0; i < kCheck.size(); ++i)
        svg += (i ? " " : "") + number(kCheck[i].x) + ',' + number(kCheck[i].y);
    svg += "\"/>\n</svg>\n";
    return svg;
}

} // namespace platform
