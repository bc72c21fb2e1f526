// The program icon: one drawing at every size, as an icon, as PNG pixels and as an SVG document.
#include "app_icon.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

// Samples pixels of the painted image, compares the icon's pixmaps with those images, and parses
// the SVG text, so the three outputs are held to one drawing. Pixel positions are written in the
// 256-unit space of the SVG view box and scaled to the size under test. Colours and path data are
// literals here, so a change to the drawing has to be repeated in both tests.
TEST(AppIcon, PaintedAtEverySizeWithTheTileToothAndBadge)
{
    for (int size : {16, 32, 48, 256}) {
        SCOPED_TRACE(size);
        const QImage image = platform::applicationIconImage(size);
        ASSERT_EQ(image.size(), QSize(size, size));
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "transparent outside the rounded tile";
        const auto at = [&](double x, double y) {
            // At size 16 the tile point (40, 128) falls on pixel (2, 8), since 40 * 16 / 256 = 2.5
            // is cut to 2.
            return QColor(image.pixel(int(x * size / 256), int(y * size / 256)));
        };
        EXPECT_EQ(at(40, 128).name(), QStringLiteral("#1f7a8c")) << "the tile";
        EXPECT_EQ(at(128, 110).name(), QStringLiteral("#ffffff")) << "the tooth";
        EXPECT_EQ(at(188, 220).name(), QStringLiteral("#f2a541")) << "the badge";
    }
    const QIcon icon = platform::applicationIcon();
    EXPECT_FALSE(icon.isNull());
    EXPECT_GE(icon.availableSizes().size(), 5);
    // Asked again (the host, its window and the form each ask), the same sizes, each as painted.
    const QIcon again = platform::applicationIcon();
    ASSERT_EQ(again.availableSizes(), icon.availableSizes());
    for (const QSize& size : icon.availableSizes()) {
        const QImage shown = again.pixmap(size).toImage();
        // QImage equality also depends on the pixel format, so the painted image is converted to
        // the pixmap's format first.
        EXPECT_EQ(shown, platform::applicationIconImage(size.width()).convertToFormat(shown.format()))
            << size.width();
    }
}

TEST(AppIcon, SvgIsWellFormedAndCarriesTheSameShapes)
{
    const QByteArray svg = platform::applicationIconSvg();
    QXmlStreamReader reader(svg);
    QStringList elements;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            elements << reader.name().toString();
    }
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    // The list is in document order, so an added, missing or reordered element fails.
    EXPECT_EQ(elements,
              (QStringList{QStringLiteral("svg"), QStringLiteral("title"), QStringLiteral("rect"),
                           QStringLiteral("path"), QStringLiteral("circle"), QStringLiteral("polyline")}));
    EXPECT_TRUE(svg.contains("viewBox=\"0 0 256 256\""));
    EXPECT_TRUE(svg.contains("fill=\"#1f7a8c\""));
    EXPECT_TRUE(svg.contains("d=\"M 88 60 C 104 52 116 60 128 66"));
}
