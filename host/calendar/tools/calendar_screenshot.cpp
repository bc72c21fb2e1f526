// Saves a picture of the calendar for the documents: calendar_screenshot <file.png> [year month day].
#include "calendar.h"

#include "dates.h"

#include "ui_look.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

// Opens the calendar over a throwaway parent window, renders it without an event loop and saves
// the image; exits 2 on wrong usage, 1 on failure.
int main(int argc, char** argv)
{
    if (argc != 2 && argc != 5) {
        std::fprintf(stderr, "usage: calendar_screenshot <file.png> [year month day]\n");
        return 2;
    }
    // Qt picks its platform while QApplication is constructed, so this must come first; a value
    // already set wins.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    platform::applyUiLook();

    // Stays 0 without date arguments, which CalendarOpen takes as today.
    int32_t day = 0;
    if (argc == 5)
        day = hostdb::DateIn(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));

    QWidget owner;
    owner.setGeometry(0, 0, 640, 480);
    owner.show();
    if (CalendarOpen(&owner, nullptr, day, 0) != 1) {
        std::fprintf(stderr, "calendar_screenshot: the calendar did not open on that day\n");
        return 1;
    }
    // Delivers the pending show and layout events before the grab, since exec() is never called.
    QApplication::processEvents();
    if (!CalendarWindow()->grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "calendar_screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
