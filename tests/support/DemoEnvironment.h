#pragma once
// The environment a station program started by a test runs in: its own runtime folder
// (owner only, as the session manager makes it), the demo's data and configuration folders,
// and no display.

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

namespace pvtest {

inline QProcessEnvironment DemoEnvironment(const QString& runtime, const QString& demoFolder,
                                           const QString& configFolder) {
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("XDG_DATA_HOME", demoFolder + "data");
    env.insert("PAGEVANE_CONFIG_DIR", configFolder);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

} // namespace pvtest
