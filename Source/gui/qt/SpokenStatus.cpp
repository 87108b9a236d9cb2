#include "gui/qt/SpokenStatus.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

// Enough for a burst of lines and the few seconds a listener needs for them.
constexpr std::size_t kKeptNotifications = 16;

constexpr const char* kNotificationClass = "JtKzSpokenNotification";

class Notification final : public QWidget {
public:
    using QWidget::QWidget;
};

QAccessibleInterface* MakeAccessible(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("SpokenStatus"))
        return new QAccessibleWidget(widget, QAccessible::StatusBar);
    if (object->property(kNotificationClass).toBool())
        return new QAccessibleWidget(widget, QAccessible::Notification);
    return nullptr;
}

} // namespace

void SpokenStatus::InstallAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(MakeAccessible);
        return true;
    }();
    (void)installed;
}

SpokenStatus::SpokenStatus(const QString& name, QWidget* parent) : QWidget(parent)
{
    InstallAccessibility();
    setAccessibleName(name);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Unseen: it takes no room in the window's fixed layout.
    setGeometry(0, 0, 0, 0);
}

void SpokenStatus::Say(const QString& text)
{
    if (text.isEmpty())
        return;
    auto* notification = new Notification(this);
    notification->setProperty(kNotificationClass, true);
    notification->setAccessibleName(text);
    notification->setFocusPolicy(Qt::NoFocus);
    notification->setGeometry(0, 0, 0, 0);
    m_said.push_back(notification);
    while (m_said.size() > kKeptNotifications) {
        delete m_said.front();
        m_said.pop_front();
    }
    notification->show();
}

QString SpokenStatus::LastSaid() const
{
    return m_said.empty() ? QString() : m_said.back()->accessibleName();
}
