#include "app/application.h"
#include "platform/helper_threads.h"
#include "platform/memory.h"
#include "platform/signals.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// How long the end of the program waits on the network, in all.
constexpr qint64 kExitWaitMs = 1000;

} // namespace

int main(int argc, char** argv) {
    platform::tuneHeap();
    platform::ignoreBrokenPipe();
    QApplication toolkit(argc, argv);
    // The captions stand as the program sets them, with no name appended.
    QGuiApplication::setApplicationDisplayName(QStringLiteral(""));
    // Lets a desktop match the window to the installed menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.hostwatch.HostWatch"));
    const QString programDirectory = QCoreApplication::applicationDirPath();
    QDir::setCurrent(programDirectory);

    int code;
    QElapsedTimer sinceClosed;
    {
        app::Application program(programDirectory);
        program.window().show();
        code = toolkit.exec();
        sinceClosed.start();
        // The mail session's QUIT waits a second at most as the program goes.
    }
    // A name lookup on a silent DNS server cannot be cancelled: it is given what
    // is left of a second, and one still waiting then ends with the process,
    // before anything it might touch is torn down.
    if (!platform::waitForHelpers(int(std::max<qint64>(0, kExitWaitMs - sinceClosed.elapsed())))) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
