#include "data/RecordEdits.h"

#include <algorithm>

namespace db {

void RecordEdits::load(qint64 key, const QStringList &values)
{
    m_key = key;
    m_loaded = values;
    m_now = values;
    m_gone = false;
    std::fill(m_typed.begin(), m_typed.end(), false);
}

bool RecordEdits::anyTyped() const
{
    return std::find(m_typed.begin(), m_typed.end(), true) != m_typed.end();
}

std::vector<int> RecordEdits::follow(const QStringList &values)
{
    m_now = values;
    m_gone = false;
    if (!anyTyped())
        m_loaded = values;
    std::vector<int> fill;
    for (int i = 0; i < int(m_typed.size()); ++i)
        if (!m_typed[size_t(i)])
            fill.push_back(i);
    return fill;
}

void RecordEdits::followGone()
{
    m_gone = true;
}

} // namespace db
