/*
 * Puts the one ViewerCommands on the session bus as two exported objects whose slots forward to it
 * and whose properties read or write it. Every method answers 0; a refusal from the commands
 * becomes an InvalidArgs error reply, but only when the call came over the bus, so a direct C++
 * caller gets just 0. RegisterViewerBus exports both objects and connects the commands' change
 * signals to PropertiesChanged announcements on both paths. It takes the bus name last, so by the
 * time a client can find the name, the objects are already there.
 */
#include "ViewerBus.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>

namespace pv {

namespace {

void AnnounceChange(QDBusConnection bus, const QString& path, const QString& interface,
                    const QString& property, const QString& value) {
    // Sends the standard PropertiesChanged signal from the object at `path` with three arguments:
    // the interface, a one-entry map holding the new value, and an empty invalidated list.
    // Listeners get the value itself and need no read-back.
    QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << interface << QVariantMap{{property, value}} << QStringList();
    bus.send(signal);
}

} // namespace

QString VariantText(const QDBusVariant& value) {
    const QVariant v = value.variant();
    // Only the listed scalar types pass through toString, so an int 42 gives "42" and a bool gives
    // "true". Lists, maps and every other type give empty text, which Search treats as keeping the
    // current field and Show ignores.
    switch (v.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Bool:
        return v.toString();
    default:
        return {};
    }
}

VistrelViewerObject::VistrelViewerObject(ViewerCommands& commands, QObject* parent)
    : QObject(parent), commands_(commands) {}

int VistrelViewerObject::Search(const QDBusVariant& reference) {
    const QString refusal = commands_.Search(VariantText(reference));
    // sendErrorReply needs a bus call context, and calledFromDBus checks for one. When the
    // commands accept the reference, the refusal is empty and no reply is sent.
    if (!refusal.isEmpty() && calledFromDBus()) sendErrorReply(QDBusError::InvalidArgs, refusal);
    return 0;
}

int VistrelViewerObject::Show(const QDBusVariant& reference) {
    const QString text = VariantText(reference);
    // Empty text means an empty string or an unsupported type. It is dropped here, so the window
    // is neither shown nor changed.
    if (!text.isEmpty()) commands_.ShowImage(text);
    return 0;
}

int VistrelViewerObject::Reset() {
    commands_.Reset();
    return 0;
}

int VistrelViewerObject::List() {
    commands_.List();
    return 0;
}

int VistrelViewerObject::Hide() {
    commands_.Hide();
    return 0;
}

VistrelTopicObject::VistrelTopicObject(ViewerCommands& commands, QObject* parent)
    : QObject(parent), commands_(commands) {}

int VistrelTopicObject::Execute(const QString& macros) {
    const QString refusal = commands_.Execute(macros);
    if (!refusal.isEmpty() && calledFromDBus()) sendErrorReply(QDBusError::InvalidArgs, refusal);
    return 0;
}

bool RegisterViewerBus(QDBusConnection bus, ViewerCommands& commands, QObject* owner, QString* error) {
    // Stores the reason only when the caller passed somewhere to put it. It always yields false,
    // so each failure path is a single return.
    const auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (!bus.isConnected()) return fail(QStringLiteral("no session bus: ") + bus.lastError().message());
    // The variant arguments of Search and Show; without this the methods are left out of
    // the objects' interface description.
    qRegisterMetaType<QDBusVariant>();
    // Both objects are children of `owner`, so they are deleted with it. They stay alive even when
    // a later step fails.
    auto* viewer = new VistrelViewerObject(commands, owner);
    auto* topic = new VistrelTopicObject(commands, owner);
    const auto options = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties;
    if (!bus.registerObject(kViewerObjectPath, viewer, options) ||
        !bus.registerObject(kTopicObjectPath, topic, options))
        return fail(QStringLiteral("the viewer's objects cannot be exported: ") + bus.lastError().message());
    // `owner` is the context object, so these connections end when it is destroyed. Each change is
    // announced twice, once on each path under that interface's own property name.
    QObject::connect(&commands, &ViewerCommands::SearchFieldChanged, owner, [bus](const QString& text) {
        AnnounceChange(bus, kViewerObjectPath, kViewerInterface, QStringLiteral("SearchField"), text);
        AnnounceChange(bus, kTopicObjectPath, kTopicInterface, QStringLiteral("SEARCHFIELD"), text);
    });
    QObject::connect(&commands, &ViewerCommands::ImageIdsChanged, owner, [bus](const QString& ids) {
        AnnounceChange(bus, kViewerObjectPath, kViewerInterface, QStringLiteral("ImageIDs"), ids);
        AnnounceChange(bus, kTopicObjectPath, kTopicInterface, QStringLiteral("IMAGEIDS"), ids);
    });
    // Claimed only after both objects are exported and wired. If the name is taken, the objects
    // stay registered and false is returned.
    if (!bus.registerService(kViewerBusName))
        return fail(
            QStringLiteral("the bus name %1 is taken: %2").arg(kViewerBusName, bus.lastError().message()));
    return true;
}

} // namespace pv
