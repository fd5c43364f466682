#pragma once

// The texts a clerk types over one row (the sender record, the recipient in the modify panel)
// while other desks may change that row: which fields were typed in, the row as the edits were
// filled from it, and the row as it is now. A change from elsewhere fills only the edits nobody
// typed in; a save over such a change is refused once, as a save over a stale row is.

#include <QString>
#include <QStringList>

#include <vector>

namespace db {

class RecordEdits
{
public:
    explicit RecordEdits(int fields) : m_typed(size_t(fields), false) {}

    // The edits now show this row (key -1: none, values empty) and nothing is typed.
    void load(qint64 key, const QStringList &values);
    qint64 key() const { return m_key; }
    QStringList values() const { return m_now; }

    void markTyped(int field) { m_typed.at(size_t(field)) = true; }
    bool typed(int field) const { return m_typed.at(size_t(field)); }
    bool anyTyped() const;

    // The row as another desk left it. Returns the fields whose edits are to show the new values:
    // every field nobody typed in. Without typing the edits simply stand on the new row.
    std::vector<int> follow(const QStringList &values);
    // Another desk deleted the row.
    void followGone();
    bool gone() const { return m_gone; }

    // Whether the row changed elsewhere since the edits were filled, while the clerk typed: the
    // save is refused and the clerk sees the row as it is now.
    bool changedElsewhere() const { return m_gone || m_now != m_loaded; }
    // After that refusal: the edits stand on the row as it is now, so the retry saves.
    void acceptChange()
    {
        m_loaded = m_now;
        m_gone = false;
    }

private:
    qint64 m_key = -1;
    QStringList m_loaded; // as the edits were filled
    QStringList m_now;    // as the book holds it now
    std::vector<bool> m_typed;
    bool m_gone = false;
};

} // namespace db
