#include "app/application.h"
#include "platform/signals.h"

#include <QApplication>
#include <QDir>

int main(int argc, char** argv) {
    platform::ignoreBrokenPipe();
    QApplication toolkit(argc, argv);
    // The captions stand as the program sets them, with no name appended.
    QGuiApplication::setApplicationDisplayName(QStringLiteral(""));
    // Lets a desktop match the window to the installed menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.hostwatch.HostWatch"));
    const QString programDirectory = QCoreApplication::applicationDirPath();
    QDir::setCurrent(programDirectory);

    app::Application program(programDirectory);
    program.window().show();
    return toolkit.exec();
}
