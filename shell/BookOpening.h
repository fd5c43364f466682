#pragma once

// Opening the address book for the main window: at start-up, again on "收件信息", and at another
// place chosen with "数据位置" (data.mdb or a server). After each opening the pages show the book
// and, on a server, follow what other desks change.

#include <QObject>
#include <QString>

#include <functional>

class RecipientPage;
class SenderPage;
class ServerNotice;
namespace db {
class Connection;
class Dataset;
} // namespace db

class BookOpening : public QObject
{
    Q_OBJECT
public:
    struct Parts
    {
        QWidget *window = nullptr; // owner of the boxes
        db::Connection *connection = nullptr;
        db::Dataset *senderQuery = nullptr;
        db::Dataset *recipientQuery = nullptr;
        SenderPage *senderPage = nullptr;
        RecipientPage *recipientPage = nullptr;
        ServerNotice *notice = nullptr;
        // Brings the recipient page to the front (the window's frame does that).
        std::function<void()> showRecipientPage;
    };
    explicit BookOpening(const Parts &parts, QObject *parent = nullptr);

    // The start-up opening. An error (for example no data.mdb) is shown and ends it; the window
    // opens all the same with empty fields and blank counters.
    void openAtStart();
    // "收件信息": the open sequence again on the same place.
    void reopen();
    // The open sequence on the place given (a server address, or empty for data.mdb); when that
    // fails the place stays what it was and the error goes on to the caller.
    void openAt(const QString &server);
    // "数据位置": the dialog, then the book opened at the place chosen at once.
    void choosePlace();
    // The server in use was given on the command line (the dialog says what that means).
    void setPlaceFromCommandLine(bool fromCommandLine) { m_placeFromCommandLine = fromCommandLine; }

private:
    // On a server the window follows what other desks change; on data.mdb it does not.
    void follow();

    Parts m_parts;
    bool m_placeFromCommandLine = false;
};
