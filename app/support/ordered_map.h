#pragma once

#include <QHash>
#include <QList>

#include <optional>
#include <utility>

namespace tavrin {

// A map that remembers insertion order (the screens list nodes in the order
// results arrived) with constant-time lookup by key.
template<typename K, typename V>
class OrderedMap {
public:
    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }
    bool contains(const K &key) const { return m_index.contains(key); }

    // The pointer refers into the list, so don't keep it across an insert, remove or clear.
    const V *find(const K &key) const
    {
        const auto found = m_index.constFind(key);
        return found == m_index.cend() ? nullptr : &m_entries[*found].second;
    }

    // Replacing a value keeps the key's place.
    void insert(const K &key, V value)
    {
        if (const auto found = m_index.constFind(key); found != m_index.cend()) {
            m_entries[*found].second = std::move(value);
            return;
        }
        m_index.insert(key, m_entries.size());
        m_entries.append({key, std::move(value)});
    }

    bool remove(const K &key)
    {
        const auto found = m_index.constFind(key);
        if (found == m_index.cend())
            return false;
        const qsizetype at = *found;
        m_entries.removeAt(at);
        m_index.remove(key);
        // Later entries moved down one place: after removing position 1 of three, the entry at 2
        // is now at 1.
        for (auto &position : m_index)
            if (position > at)
                --position;
        return true;
    }

    void clear()
    {
        m_entries.clear();
        m_index.clear();
    }

    // Equal entries in the same order. Copies of one map compare at once.
    bool operator==(const OrderedMap &other) const { return m_entries == other.m_entries; }

    auto begin() const { return m_entries.cbegin(); }
    auto end() const { return m_entries.cend(); }

private:
    QList<std::pair<K, V>> m_entries;
    QHash<K, qsizetype> m_index;
};

} // namespace tavrin
