#include "shell/BookOpening.h"

#include "data/Database.h"
#include "data/ServerChoice.h"
#include "recipients/RecipientPage.h"
#include "sender/SenderPage.h"
#include "shell/BookPlaceDialog.h"
#include "shell/ServerNotice.h"
#include "widgets/Messages.h"

BookOpening::BookOpening(const Parts &parts, QObject *parent) : QObject(parent), m_parts(parts) {}

void BookOpening::openAtStart()
{
    db::Connection &connection = *m_parts.connection;
    messages::guard(m_parts.window, [&] {
        try {
            db::runOpenSequence(connection, *m_parts.senderQuery, *m_parts.recipientQuery, false);
        } catch (...) {
            db::typedpasswords::forget(connection.shownPath());
            throw;
        }
        follow();
        m_parts.senderPage->load();
        m_parts.recipientPage->setTotalCounter();
        m_parts.recipientPage->setPositionCounter();
        // Said at once, not at the first save that fails.
        const QString readOnly = connection.readOnlyReason();
        if (!readOnly.isEmpty())
            messages::show(m_parts.window,
                           QStringLiteral("数据库只能读取，所做的修改无法保存！\n%1").arg(readOnly));
    });
    m_parts.recipientPage->focusFirstEdit();
}

void BookOpening::reopen()
{
    db::runOpenSequence(*m_parts.connection, *m_parts.senderQuery, *m_parts.recipientQuery, true);
    follow();
}

void BookOpening::follow()
{
    db::Connection &connection = *m_parts.connection;
    const bool live = connection.isOpen() && connection.followsOtherDesks();
    if (live)
        db::typedpasswords::confirm(connection.shownPath());
    m_parts.senderQuery->setFollowChanges(live);
    m_parts.recipientQuery->setFollowChanges(live);
    m_parts.senderPage->setFollowing(live);
    m_parts.recipientPage->setFollowing(live);
    if (!live)
        m_parts.notice->clear();
}

void BookOpening::choosePlace()
{
    BookPlaceDialog dialog(db::serverUrl(), m_placeFromCommandLine, m_parts.window);
    if (dialog.exec() != QDialog::Accepted)
        return;
    openAt(dialog.choice().place());
    const QString notSaved = dialog.choice().save();
    const QString shown = dialog.choice().shownPlace();
    if (notSaved.isEmpty())
        messages::show(m_parts.window, QStringLiteral("数据位置已保存，现在使用：\n%1").arg(shown));
    else
        messages::showError(
            m_parts.window,
            QStringLiteral("现在使用：%1\n但%2，下次启动时仍使用原来的位置。").arg(shown, notSaved));
}

void BookOpening::openAt(const QString &server)
{
    const QString before = db::serverUrl();
    db::setServerUrl(server);
    try {
        db::runOpenSequence(*m_parts.connection, *m_parts.senderQuery, *m_parts.recipientQuery, true);
    } catch (...) {
        // The connection stays where it stood when the new place could not be opened.
        db::setServerUrl(before);
        follow();
        throw;
    }
    follow();
    // Another book: the sender and the recipient panels start from it.
    m_parts.showRecipientPage();
    m_parts.recipientPage->startOver();
    m_parts.senderPage->load();
    m_parts.recipientPage->setTotalCounter();
    m_parts.recipientPage->setPositionCounter();
    m_parts.recipientPage->focusFirstEdit();
}
