// layer_check SOURCE BUILD: checks a build against the layer rule of SOURCE/README.md and names every
// include, link and include folder that breaks it. Exits 0 when there is none, 1 when there are, 2 when the
// rule or the build cannot be read.
#include "layer_rule.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: layer_check SOURCE BUILD\n");
        return 2;
    }
    QString error;
    const auto report = layers::checkBuild(args[1], args[2], &error);
    if (!report) {
        std::fprintf(stderr, "layer_check: %s\n", qPrintable(error));
        return 2;
    }
    for (const QString& v : report->violations)
        std::printf("%s\n", qPrintable(v));
    std::printf("layer rule: %d translation units, %d includes, %d targets checked; %lld break the rule\n",
                report->units, report->includes, report->targets,
                static_cast<long long>(report->violations.size()));
    return report->violations.isEmpty() ? 0 : 1;
}
