#pragma once

#include <QApplication>

// The program's application object. An error that escapes an event handler ends that handler
// and is shown in the error box; the program goes on.
class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

namespace app {
// Fonts, Chinese texts for Qt's own dialogs, the application's names. Tests call it too.
void configure();
// The prompt for a server's password (echo off), with the window in front as owner; what the
// clerk typed, or an empty text when cancelled. Kept in memory only, never written anywhere.
QString askServerPassword(const QString &server, const QString &user);
} // namespace app
