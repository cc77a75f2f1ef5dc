#pragma once

// The dependency container: owns the provider globals, creates each on first
// use, and lets tests put their own instance in place before first use.

#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <vector>

namespace nolu {

class Container {
public:
    static Container &instance();

    template <typename T> T &resolve(const std::function<std::unique_ptr<T>()> &factory)
    {
        const auto key = std::type_index(typeid(T));
        auto it = m_slots.find(key);
        if (it == m_slots.end()) {
            std::shared_ptr<T> made(factory().release());
            it = m_slots.emplace(key, std::shared_ptr<void>(made, made.get())).first;
            m_order.push_back(key);
        }
        return *static_cast<T *>(it->second.get());
    }

    template <typename T> T *find() const
    {
        auto it = m_slots.find(std::type_index(typeid(T)));
        return it == m_slots.end() ? nullptr : static_cast<T *>(it->second.get());
    }

    // Puts `value` in place of whatever the factory would make.
    template <typename T> void override(std::unique_ptr<T> value)
    {
        const auto key = std::type_index(typeid(T));
        remove(key);
        std::shared_ptr<T> made(value.release());
        m_slots.emplace(key, std::shared_ptr<void>(made, made.get()));
        m_order.push_back(key);
    }

    template <typename T> void reset() { remove(std::type_index(typeid(T))); }

    // Destroys everything, newest first.
    void clear();

private:
    void remove(std::type_index key);
    std::map<std::type_index, std::shared_ptr<void>> m_slots;
    std::vector<std::type_index> m_order;
};

} // namespace nolu
