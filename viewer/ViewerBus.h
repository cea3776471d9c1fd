#pragma once
// The viewer on the session bus, as other programs drive it: the automation object
// /VistrelViewer (com.tolvek.VistrelEX.IVistrelViewer) and the topic object /VISTRELVIEWER
// (com.tolvek.VistrelEX.VISTRELVIEWER) with its two items and macros. Both call the one
// ViewerCommands on the main thread; changes of the items are announced with
// org.freedesktop.DBus.Properties.PropertiesChanged, so a client can follow them.

#include "ViewerCommands.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>

namespace pv {

inline const QString kViewerBusName = QStringLiteral("com.tolvek.VistrelEX");
inline const QString kViewerObjectPath = QStringLiteral("/VistrelViewer");
inline const QString kViewerInterface = QStringLiteral("com.tolvek.VistrelEX.IVistrelViewer");
inline const QString kTopicObjectPath = QStringLiteral("/VISTRELVIEWER");
inline const QString kTopicInterface = QStringLiteral("com.tolvek.VistrelEX.VISTRELVIEWER");

// A variant argument as text: numbers as their digits, text as it is, anything else empty.
QString VariantText(const QDBusVariant& value);

class VistrelViewerObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tolvek.VistrelEX.IVistrelViewer")
    Q_PROPERTY(QString ImageIDs READ ImageIDs)
    Q_PROPERTY(QString SearchField READ SearchField WRITE SetSearchField)
public:
    explicit VistrelViewerObject(ViewerCommands& commands, QObject* parent = nullptr);
    QString ImageIDs() const { return commands_.ImageIds(); }
    QString SearchField() const { return commands_.SearchField(); }
    void SetSearchField(const QString& text) { commands_.SetSearchField(text); }

public slots:
    int Search(const QDBusVariant& reference);
    int Show(const QDBusVariant& reference);
    int Reset();
    int List();
    int Hide();

private:
    ViewerCommands& commands_;
};

class VistrelTopicObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tolvek.VistrelEX.VISTRELVIEWER")
    Q_PROPERTY(QString SEARCHFIELD READ SearchField WRITE Poke)
    Q_PROPERTY(QString IMAGEIDS READ ImageIds)
public:
    explicit VistrelTopicObject(ViewerCommands& commands, QObject* parent = nullptr);
    QString SearchField() const { return commands_.SearchField(); }
    void Poke(const QString& text) { commands_.Poke(text); }
    QString ImageIds() const { return commands_.ImageIds(); }

public slots:
    int Execute(const QString& macros);

private:
    ViewerCommands& commands_;
};

// Exports both objects and announces their changes, then takes the bus name. False with
// the reason when the bus cannot be reached or the name is taken.
bool RegisterViewerBus(QDBusConnection bus, ViewerCommands& commands, QObject* owner, QString* error);

} // namespace pv
