// pellara_make_icons OUTDIR NAME SIZE...: writes the program icon into a hicolor icon tree:
// OUTDIR/scalable/apps/NAME.svg and OUTDIR/<SIZE>x<SIZE>/apps/NAME.png for each size.
#include "app_icon.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <cstdio>
#include <cstdlib>

namespace {

// Renders the program icon to disk, first as one SVG and then as a PNG per requested size,
// stopping at the first failure and leaving files already written in place. The helper creates
// missing folders and flushes before reporting success, so an error in writing buffered bytes is
// noticed too.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly) &&
           file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fputs("usage: pellara_make_icons OUTDIR NAME SIZE...\n", stderr);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QString name = QString::fromLocal8Bit(argv[2]);
    if (!writeFile(out.filePath(QStringLiteral("scalable/apps/%1.svg").arg(name)),
                   platform::applicationIconSvg())) {
        std::fputs("pellara_make_icons: cannot write the SVG icon\n", stderr);
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        // atoi gives 0 for text that is not a number, which the size check rejects before a folder
        // is made.
        const int size = std::atoi(argv[i]);
        // Both %1 markers take the size, so 48 gives 48x48/apps.
        const QString folder = out.filePath(QStringLiteral("%1x%1/apps").arg(size));
        if (size <= 0 || !QDir().mkpath(folder) ||
            !platform::applicationIconImage(size).save(QDir(folder).filePath(name + QStringLiteral(".png")),
                                                       "PNG")) {
            std::fprintf(stderr, "pellara_make_icons: cannot write the %s pixel icon\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
