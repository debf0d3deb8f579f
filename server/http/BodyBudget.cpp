/*
 * Keeps one sum for all bodies and one per address, and changes both together so that give() can
 * remove what take() added.
 */
#include "http/BodyBudget.h"

namespace quillo::server {

bool BodyBudget::fits(const QString &address, qint64 bytes) const
{
    return m_held + bytes <= m_total && m_byAddress.value(address) + bytes <= m_perAddress;
}

bool BodyBudget::take(const QString &address, qint64 bytes)
{
    if (!fits(address, bytes))
        return false;
    m_held += bytes;
    m_byAddress[address] += bytes;
    return true;
}

void BodyBudget::give(const QString &address, qint64 bytes)
{
    if (bytes <= 0)
        return;
    m_held -= bytes;
    const auto it = m_byAddress.find(address);
    // Dropping spent entries keeps the hash to addresses still holding bytes.
    if (it != m_byAddress.end() && (*it -= bytes) <= 0)
        m_byAddress.erase(it);
}

} // namespace quillo::server
