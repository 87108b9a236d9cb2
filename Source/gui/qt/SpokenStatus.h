#pragma once

#include <QString>
#include <QWidget>

#include <deque>

class QTimer;

// What a screen reader says, on its own, about a window's progress. Qt 6.4
// hands no announcement and no alert event to AT-SPI, and Orca reads no
// label whose name or text changes unless it has the focus; what Orca does
// say at once is a notification that shows, and with the notification inside
// a status bar it says the notification's name alone. So this is an unseen
// status bar, named after what it tells, and every announcement a new
// notification in it: a new object each time, since Orca treats a second
// "showing" of one object as the same news. Focus is never moved.
class SpokenStatus final : public QWidget {
    Q_OBJECT

public:
    SpokenStatus(const QString& name, QWidget* parent);

    // Says text now.
    void Say(const QString& text);

    // The last notification said, for tests; empty before the first.
    QString LastSaid() const;

    // Makes the accessibility factory know the status bar and its
    // notifications; once is enough, the constructor does it.
    static void InstallAccessibility();

private:
    // Kept a while after they were said: Orca asks a notification for its
    // name after the event, and one already gone would be said as nothing.
    std::deque<QWidget*> m_said;
};
