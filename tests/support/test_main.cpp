// Runs every test inside a QApplication. QT_QPA_PLATFORM is offscreen under
// ctest; the program's own window tests under Xvfb set it to xcb.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // No test reaches the desktop of whoever runs it: the session bus is one
    // that cannot be reached (a test that needs a bus starts its own), and the
    // state folder, where the event log goes, is a temporary one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/hostwatch-test-bus");
    QTemporaryDir state;
    if (!state.isValid())
        return 1;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    // The same on Windows, where the event log and the settings' fallback go
    // under the user's application data folders.
    qputenv("LOCALAPPDATA", QFile::encodeName(state.path() + QStringLiteral("/local")));
    qputenv("APPDATA", QFile::encodeName(state.path() + QStringLiteral("/roaming")));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
