/*
 * Asks UDisks2 over D-Bus to mount the first unmounted file system that has the wanted label and,
 * if asked, the wanted place on the USB tree. MountWithUDisks2 lists the block devices and checks
 * each one's properties before it calls Mount. Every request goes through Call, which blocks the
 * calling thread until a reply or the timeout. A property that cannot be read merely rules out its
 * device, while a failed listing or mount ends the search with Refused.
 */
#include "host/UDisks2Mount.h"

#include "host/UsbLocation.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariantMap>

#include <optional>

namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kBlock = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString kFilesystem = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
// The password dialog of polkit may take the user a while.
constexpr int kMountTimeoutMs = 120000;
// Applies to each query on its own, so a search over several devices can take a multiple of it.
constexpr int kQueryTimeoutMs = 5000;

// Falls back to the D-Bus error name when the error carries no message text.
std::string Reason(const QDBusMessage& reply)
{
    return reply.errorMessage().isEmpty() ? reply.errorName().toStdString() : reply.errorMessage().toStdString();
}

QDBusMessage Call(const QDBusConnection& bus, const QString& path, const QString& interface, const QString& method,
                  const QVariantList& arguments, int timeoutMs)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, path, interface, method);
    call.setArguments(arguments);
    // Without this flag polkit may not show a dialog, and a mount that needs a password would fail
    // at once.
    call.setInteractiveAuthorizationAllowed(true);
    return bus.call(call, QDBus::Block, timeoutMs);
}

std::optional<QVariant> Property(const QDBusConnection& bus, const QString& path, const QString& interface,
                                 const QString& name)
{
    const QDBusMessage reply = Call(bus, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                    {interface, name}, kQueryTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // Get wraps the value in a D-Bus variant, which is taken off here so that callers see the
    // value itself.
    return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
}

// A file system with no mount point: its MountPoints (aay) is empty.
std::optional<bool> Unmounted(const QDBusConnection& bus, const QString& path)
{
    const std::optional<QVariant> points = Property(bus, path, kFilesystem, QStringLiteral("MountPoints"));
    if (!points)
        return std::nullopt; // no file system on this block device
    // QtDBus hands over array types it does not unpack itself as a QDBusArgument, which has to be
    // read out by type.
    if (points->canConvert<QDBusArgument>()) {
        const auto argument = qvariant_cast<QDBusArgument>(*points);
        QList<QByteArray> list;
        argument >> list;
        return list.isEmpty();
    }
    return points->toList().isEmpty();
}

// The block device's node, "/dev/sdb1": its Device (ay, with a closing NUL).
std::string DeviceNode(const QDBusConnection& bus, const QString& path)
{
    const std::optional<QVariant> device = Property(bus, path, kBlock, QStringLiteral("Device"));
    if (!device)
        return {};
    QByteArray bytes;
    if (device->canConvert<QDBusArgument>())
        qvariant_cast<QDBusArgument>(*device) >> bytes;
    else
        bytes = device->toByteArray();
    return std::string(bytes.constData()); // up to the closing NUL
}

bool HangsAt(const QDBusConnection& bus, const QString& path, const std::optional<std::string>& usbLocation,
             const std::filesystem::path& sysRoot)
{
    // No location asked for means that any device will do.
    if (!usbLocation)
        return true;
    const std::string node = DeviceNode(bus, path);
    // An unknown location is an empty string on both sides, so without the empty checks two
    // unknown places would count as the same.
    return !node.empty() && !usbLocation->empty() && UsbLocationOfBlockDevice(node, sysRoot) == *usbLocation;
}

} // namespace

DriveMount MountWithUDisks2(const QDBusConnection& bus, const std::string& label,
                            const std::optional<std::string>& usbLocation, const std::filesystem::path& sysRoot)
{
    if (!bus.isConnected())
        return {DriveMount::Outcome::Refused, "no system bus (" + bus.lastError().message().toStdString() + ")"};
    const QDBusMessage devices =
        Call(bus, QStringLiteral("/org/freedesktop/UDisks2/Manager"), QStringLiteral("org.freedesktop.UDisks2.Manager"),
             QStringLiteral("GetBlockDevices"), {QVariantMap{}}, kQueryTimeoutMs);
    if (devices.type() != QDBusMessage::ReplyMessage || devices.arguments().isEmpty())
        return {DriveMount::Outcome::Refused, "UDisks2 is not available (" + Reason(devices) + ")"};
    QList<QDBusObjectPath> paths;
    qvariant_cast<QDBusArgument>(devices.arguments().constFirst()) >> paths;

    for (const QDBusObjectPath& path : paths) {
        const std::optional<QVariant> idLabel = Property(bus, path.path(), kBlock, QStringLiteral("IdLabel"));
        // The label is compared first, exactly and with case, which spares other devices the
        // further D-Bus queries. Comparing with true skips both a mounted file system and a device
        // whose mount points cannot be read.
        if (!idLabel || idLabel->toString().toStdString() != label || Unmounted(bus, path.path()) != true ||
            !HangsAt(bus, path.path(), usbLocation, sysRoot))
            continue;
        const QDBusMessage mounted =
            Call(bus, path.path(), kFilesystem, QStringLiteral("Mount"), {QVariantMap{}}, kMountTimeoutMs);
        // The first match decides: if its mount fails, no other device with the same label is
        // tried.
        if (mounted.type() != QDBusMessage::ReplyMessage || mounted.arguments().isEmpty())
            return {DriveMount::Outcome::Refused, Reason(mounted)};
        // The first value of Mount's reply is the path where the file system now is.
        return {DriveMount::Outcome::Mounted, mounted.arguments().constFirst().toString().toStdString()};
    }
    return {};
}
