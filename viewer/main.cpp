// VistrelEX: the request viewer. Other programs drive it over the session bus
// (com.tolvek.VistrelEX); it lists the stored files of a request from the image store
// folders and shows them in its image window.
//
//   VistrelEX [SETTINGS-FILE [/m]] [--search REFERENCE] [--screenshot FILE.png]
//
// SETTINGS-FILE names the settings file in the configuration directory (default
// "vistrel.inf"); "/m" starts in the notification area. One viewer runs per user: a second
// start ends at once with status 0. --search shows a reference at start; --screenshot saves
// the main and image windows side by side once shown and quits (for looking at the windows
// on a machine without a screen).

#include "RunningInstance.h"
#include "TDetachedImageForm.h"
#include "TVistrelMainWindow.h"
#include "ViewerBus.h"
#include "ViewerCommands.h"
#include "ViewerRules.h"
#include "ViewerSettingsFile.h"

#include <QApplication>
#include <QDBusConnection>
#include <QPainter>
#include <QTimer>

#include <cstdio>

namespace {

bool SaveScreenshot(const QString& path, QWidget& main, QWidget& image) {
    const QPixmap left = main.grab();
    const QPixmap right = image.isVisible() ? image.grab() : QPixmap();
    QPixmap both(left.width() + right.width() + 8, std::max(left.height(), right.height()));
    both.fill(Qt::darkGray);
    QPainter painter(&both);
    painter.drawPixmap(0, 0, left);
    if (!right.isNull()) painter.drawPixmap(left.width() + 8, 0, right);
    painter.end();
    return both.save(path);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("VistrelEX"));

    QStringList positional;
    QString search, screenshot;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--search") && i + 1 < args.size())
            search = args[++i];
        else if (args[i] == QLatin1String("--screenshot") && i + 1 < args.size())
            screenshot = args[++i];
        else
            positional.append(args[i]);
    }
    const bool minimised = pv::StartsMinimised(positional);
    if (positional.value(0).startsWith(QLatin1Char('/'))) positional[0].clear();

    // One viewer per user desktop: a second start leaves silently.
    pv::RunningInstance instance(QStringLiteral("frmVistrelEx"));
    if (!instance.Claim(QStringLiteral("VistrelEX"))) return 0;

    QString reason;
    const QString settingsPath = pv::SettingsFilePath(positional.value(0), &reason);
    if (settingsPath.isEmpty()) {
        std::fprintf(stderr, "VistrelEX: %s\n", qPrintable(reason));
        return 2;
    }

    pv::RequestImageList list;
    pv::TDetachedImageForm imageWindow(list, pv::DesktopFileOpener());
    pv::ViewerCommands commands(imageWindow);
    pv::TVistrelMainWindow mainWindow(list, commands, pv::ViewerSettingsFile(settingsPath));
    instance.SetRaiseHandler([&mainWindow] {
        mainWindow.showNormal();
        mainWindow.raise();
        mainWindow.activateWindow();
        return true;
    });

    if (!pv::RegisterViewerBus(QDBusConnection::sessionBus(), commands, &app, &reason))
        std::fprintf(stderr, "VistrelEX: %s\n", qPrintable(reason));

    mainWindow.show();
    QTimer::singleShot(5, &mainWindow, [&mainWindow, minimised] { mainWindow.RestoreMainState(minimised); });
    if (!search.isEmpty())
        QTimer::singleShot(10, &commands, [&commands, search] { commands.Search(search); });
    if (!screenshot.isEmpty())
        QTimer::singleShot(1500, &app, [&] {
            const bool saved = SaveScreenshot(screenshot, mainWindow, imageWindow);
            if (!saved) std::fprintf(stderr, "VistrelEX: cannot save %s\n", qPrintable(screenshot));
            app.exit(saved ? 0 : 2);
        });
    return app.exec();
}
