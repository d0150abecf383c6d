#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// One parsed version of the registration catalogue, shared by every catalogue reader of that version and by
// every subject list taken from it. Nothing changes it after the parse, so the order form and the subject
// picker hold positions in it rather than copies of its entries.
class CatalogueDocument {
public:
    explicit CatalogueDocument(nlohmann::json document);
    CatalogueDocument(const CatalogueDocument&) = delete;
    CatalogueDocument& operator=(const CatalogueDocument&) = delete;

    // The parsed document (null when the bytes were not JSON), its "subject" and its "area" (null when
    // absent).
    const nlohmann::json& dic() const { return m_dic; }
    const nlohmann::json* subjects() const { return m_subjects; }
    const nlohmann::json* cities() const { return m_cities; }
    std::size_t subjectCount() const { return m_subjects && m_subjects->is_array() ? m_subjects->size() : 0; }

    // The case-folded code ("kmdm") and name ("kmmc") of every subject, as the picker's search matches
    // them; "" where an entry has none. Folded at the first call, once per version of the catalogue.
    struct FoldedKeys {
        // All folded codes and names one after another; key k is [ends[k - 1], ends[k]), the code of the
        // subject at catalogue position p is key 2p and its name key 2p + 1.
        std::string text;
        std::vector<std::uint32_t> ends;

        std::string_view code(std::size_t position) const { return key(2 * position); }
        std::string_view name(std::size_t position) const { return key(2 * position + 1); }
        std::string_view key(std::size_t k) const {
            if (k >= ends.size()) return {};
            const std::size_t begin = k == 0 ? 0 : ends[k - 1];
            return std::string_view(text.data() + begin, ends[k] - begin);
        }
    };
    const FoldedKeys& foldedKeys() const;

private:
    const nlohmann::json m_dic;
    const nlohmann::json* m_subjects = nullptr;
    const nlohmann::json* m_cities = nullptr;
    mutable std::once_flag m_foldOnce;
    mutable FoldedKeys m_folded;
};

// A list of subject entries: entries of one shared catalogue version, in the order the list was made. Copies
// share the catalogue and the positions, so the reader, the form and the picker can all hold the same list.
// The entries are read-only.
class SubjectList {
public:
    // An empty list.
    SubjectList() = default;
    // A list of its own made of the entries of a JSON array (anything else gives an empty list).
    explicit SubjectList(const nlohmann::json& entries);
    // The whole "subject" array of a catalogue version.
    static SubjectList whole(std::shared_ptr<const CatalogueDocument> catalogue);
    // The entries at the given catalogue positions, in the given order.
    static SubjectList at(std::shared_ptr<const CatalogueDocument> catalogue, std::vector<std::uint32_t> positions);

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    // A list is always an array (a JSON value that is not an array gives an empty one).
    bool is_array() const { return true; }
    const nlohmann::json& operator[](std::size_t index) const;
    // Where the entry at `index` stands in its catalogue's "subject" array.
    std::uint32_t position(std::size_t index) const {
        return m_positions ? (*m_positions)[index] : static_cast<std::uint32_t>(index);
    }
    // The folded codes and names of the catalogue the entries come from, by catalogue position (see
    // CatalogueDocument); none for an empty list without a catalogue.
    const CatalogueDocument::FoldedKeys& foldedKeys() const;

    const std::shared_ptr<const CatalogueDocument>& catalogue() const { return m_catalogue; }
    // The entries at `indexes` of this list, in that order, sharing this list's catalogue.
    SubjectList select(const std::vector<std::size_t>& indexes) const;
    // A JSON array copy of the entries (for a caller that must own them).
    nlohmann::json toJson() const;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = nlohmann::json;
        using difference_type = std::ptrdiff_t;
        using pointer = const nlohmann::json*;
        using reference = const nlohmann::json&;

        const_iterator() = default;
        const_iterator(const SubjectList* list, std::size_t index) : m_list(list), m_index(index) {}
        reference operator*() const { return (*m_list)[m_index]; }
        pointer operator->() const { return &(*m_list)[m_index]; }
        reference operator[](difference_type n) const { return (*m_list)[m_index + static_cast<std::size_t>(n)]; }
        const_iterator& operator++() {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int) {
            auto was = *this;
            ++m_index;
            return was;
        }
        const_iterator& operator--() {
            --m_index;
            return *this;
        }
        const_iterator operator--(int) {
            auto was = *this;
            --m_index;
            return was;
        }
        const_iterator& operator+=(difference_type n) {
            m_index += static_cast<std::size_t>(n);
            return *this;
        }
        const_iterator& operator-=(difference_type n) {
            m_index -= static_cast<std::size_t>(n);
            return *this;
        }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.m_index) - static_cast<difference_type>(b.m_index);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_index == b.m_index; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.m_index <=> b.m_index; }

    private:
        const SubjectList* m_list = nullptr;
        std::size_t m_index = 0;
    };
    using iterator = const_iterator;
    using value_type = nlohmann::json;
    using size_type = std::size_t;
    using const_reference = const nlohmann::json&;
    using reference = const nlohmann::json&;

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // Entry by entry, as JSON values.
    friend bool operator==(const SubjectList& a, const SubjectList& b);
    friend bool operator==(const SubjectList& list, const nlohmann::json& array);

private:
    SubjectList(std::shared_ptr<const CatalogueDocument> catalogue,
                std::shared_ptr<const std::vector<std::uint32_t>> positions);

    std::shared_ptr<const CatalogueDocument> m_catalogue;
    // Null: the catalogue's whole "subject" array, in order.
    std::shared_ptr<const std::vector<std::uint32_t>> m_positions;
};

// A list converts to a JSON array of copies of its entries where a JSON value is asked for.
void to_json(nlohmann::json& out, const SubjectList& list);
std::ostream& operator<<(std::ostream& out, const SubjectList& list);
