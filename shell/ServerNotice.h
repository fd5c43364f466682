#pragma once

// The first status panel's word about the server: the connection lost and back, and a read of
// another desk's change that failed. The clock shows the notice in place of the welcome while
// it stands; its whole text is the panel's tooltip.

#include <QObject>
#include <QString>

#include <initializer_list>

class QTimer;
class StatusPanels;
namespace db {
class Connection;
class Dataset;
} // namespace db

class ServerNotice : public QObject
{
    Q_OBJECT
public:
    ServerNotice(StatusPanels *panels, db::Connection *connection,
                 std::initializer_list<db::Dataset *> queries, QObject *parent = nullptr);

    // A text about the server in the first status panel (the whole text in its tooltip), until
    // cleared or, with ms, for that long.
    void set(const QString &shortText, const QString &fullText, int ms = 0);
    void clear() { set(QString(), QString()); }
    // What the first status panel shows when no file is awaited: the notice, or the welcome.
    QString panelText() const;

private:
    StatusPanels *m_panels;
    QString m_notice;
    QTimer *m_end = nullptr;
};
