#include "addresses/AddressCompletion.h"

namespace addresses {

std::vector<AddressCandidate> AddressCompletion::candidates(const QString &typed) const
{
    std::vector<AddressCandidate> out;
    const AddressStart start = m_divisions.readStart(typed);
    const QString done = typed.left(start.length);
    const QString tail = typed.mid(start.length);
    auto offer = [&](const std::vector<int> &among) {
        for (int i : among) {
            const QString &name = m_divisions.at(i).name;
            if (name.startsWith(tail) && name != tail)
                out.push_back({name, done + name});
        }
    };
    if (start.divisions.empty()) {
        if (tail.trimmed().isEmpty())
            return out;
        offer(m_divisions.provinces());
        offer(m_divisions.topCities());
        return out;
    }
    offer(m_divisions.at(start.divisions.back()).children);
    return out;
}

} // namespace addresses
