/*
 * Removes registered instances while keeping the slot map and the creation-order list in step, so
 * that clearing can destroy the newest first, before what it may use.
 */
#include "core/di/Container.h"

#include <algorithm>

namespace nolu {

Container &Container::instance()
{
    static Container container;
    return container;
}

void Container::remove(std::type_index key)
{
    m_slots.erase(key);
    m_order.erase(std::remove(m_order.begin(), m_order.end(), key), m_order.end());
}

void Container::clear()
{
    while (!m_order.empty()) {
        auto key = m_order.back();
        m_order.pop_back();
        m_slots.erase(key);
    }
    m_slots.clear();
}

} // namespace nolu
