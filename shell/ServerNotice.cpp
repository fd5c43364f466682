#include "shell/ServerNotice.h"

#include "data/Database.h"
#include "widgets/BusyFileNotice.h"
#include "widgets/Controls.h"

#include <QTimer>

namespace {

const QString kWelcome = QStringLiteral(" 欢迎使用朴桥EMS快递单打印软件！");

} // namespace

ServerNotice::ServerNotice(StatusPanels *panels, db::Connection *connection,
                           std::initializer_list<db::Dataset *> queries, QObject *parent)
    : QObject(parent), m_panels(panels)
{
    // The server connection as the first status panel tells it; the clock takes it back.
    m_end = new QTimer(this);
    m_end->setSingleShot(true);
    connect(m_end, &QTimer::timeout, this, [this] { clear(); });
    connect(connection, &db::Connection::connectionLost, this,
            [this](const QString &why) { set(QStringLiteral(" 与服务器的连接已断开，正在重新连接…"), why); });
    connect(connection, &db::Connection::reconnected, this, [this, connection] {
        set(QStringLiteral(" 已重新连接到服务器"), connection->shownPath(), 3000);
    });
    // A failed read after another desk's change: said in passing, the list stays as it was.
    for (db::Dataset *query : queries) {
        connect(query, &db::Dataset::readFailed, this, [this](const QString &why) {
            if (m_end->isActive() || m_notice.isEmpty())
                set(QStringLiteral(" 其他电脑的修改暂未显示（见提示）"), why, 10000);
        });
    }
}

void ServerNotice::set(const QString &shortText, const QString &fullText, int ms)
{
    m_end->stop();
    if (ms > 0 && !shortText.isEmpty())
        m_end->start(ms);
    m_panels->panel(0)->setToolTip(fullText);
    // The clock's own text comes back at its next tick.
    if (shortText == m_notice)
        return;
    m_notice = shortText;
    if (!BusyFileNotice::waiting())
        m_panels->setText(0, panelText());
}

QString ServerNotice::panelText() const
{
    return m_notice.isEmpty() ? kWelcome : m_notice;
}
