#pragma once

// Where the windows find the book: data.mdb in the data folder, or a PostgreSQL server named by
// the command line (--database) or by the user's settings file. The choice a clerk makes in the
// main window is checked and tested here; the window only shows it.

#include <QString>

#include <functional>
#include <optional>

namespace db {

// Why a server address cannot be used, in Chinese, or an empty text. refusePassword: a password
// written into the address is refused (the program stores no password).
// A URL libpq could not parse is refused by the program's own check, so no reason ever quotes the
// password.
QString serverUrlProblem(const QString &url, bool refusePassword);
// Why a password written into a server address is refused, and where it goes instead.
QString serverPasswordRefusal();

// The server the user's settings file (waybill.ini) names, or an empty text for data.mdb.
QString storedServerUrl();

// The choice of the book's place in the main window: a place is saved only after a connection to
// exactly that place has been opened and its recipients counted.
class BookPlaceChoice
{
public:
    // An empty place is data.mdb in the data folder; otherwise a server's URL.
    explicit BookPlaceChoice(const QString &current = QString());

    void choose(const QString &place);
    QString place() const { return m_place; }
    // What the place is, as it may be shown (no password).
    QString shownPlace() const;

    struct Outcome
    {
        bool ok = false;
        QString text; // in Chinese: the count of recipients, or why it failed
    };
    // Opens the place (a server may ask for its password through Connection's prompt) and counts
    // its recipients. Takes up to the connection's timeout (3 s unless the URL says otherwise).
    Outcome test();
    // Whether the last test succeeded on the place chosen now.
    bool tested() const { return m_testedPlace && *m_testedPlace == m_place; }

    // Writes the place into the settings file; an empty text when it was written and reads back.
    QString save() const;

private:
    QString m_place;
    std::optional<QString> m_testedPlace;
};

// Passwords typed at the server prompt, in memory only, for this run: one that opened a server
// is given to the program's next connections to that server, so the clerk types it once.
namespace typedpasswords {
// The answer to Connection's prompt: a password that worked for server and user, or else what
// ask returns (remembered until confirm or forget).
QString answer(const QString &server, const QString &user, const std::function<QString()> &ask);
// A connection to server has just opened: the password typed for it worked.
void confirm(const QString &server);
// Opening server failed: a password kept for it is asked for again next time.
void forget(const QString &server);
} // namespace typedpasswords

} // namespace db
