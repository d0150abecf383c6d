/*
 * Builds subject lists as views onto one shared parsed catalogue. CatalogueDocument keeps the
 * parsed JSON with pointers to its "subject" and "area", and folds every code and name into one
 * string on the first foldedKeys call. A SubjectList maps each index through position() to a
 * catalogue entry; at and select make new position vectors over the same catalogue. Reads past the
 * end give a shared null value or empty keys.
 */
#include "orders/SubjectList.h"

#include "foundation/Text.h"
#include "foundation/Values.h"

#include <numeric>

using nlohmann::json;

namespace {

// operator[] returns a reference, so an index past the list needs a value that outlives the call.
const json& nothing() {
    static const json null;
    return null;
}

} // namespace

CatalogueDocument::CatalogueDocument(json document) : m_dic(std::move(document)) {
    // These pointers into m_dic stay valid because the document is const and the class can be
    // neither copied nor moved.
    m_subjects = foundation::find(m_dic, "subject");
    m_cities = foundation::find(m_dic, "area");
}

const CatalogueDocument::FoldedKeys& CatalogueDocument::foldedKeys() const {
    // Concurrent first callers wait for the one fold; later calls only return the stored keys.
    std::call_once(m_foldOnce, [this] {
        const std::size_t count = subjectCount();
        m_folded.ends.reserve(2 * count);
        auto append = [this](const json& entry, const char* field) {
            // A missing field still pushes an end, keeping keys 2p and 2p + 1 paired: codes "101"
            // and "102" without names give ends {3, 3, 6, 6}.
            if (auto text = foundation::textForm(foundation::find(entry, field)))
                m_folded.text += foundation::foldedCase(*text);
            m_folded.ends.push_back(static_cast<std::uint32_t>(m_folded.text.size()));
        };
        for (std::size_t i = 0; i < count; ++i) {
            append((*m_subjects)[i], "kmdm");
            append((*m_subjects)[i], "kmmc");
        }
        m_folded.text.shrink_to_fit();
    });
    return m_folded;
}

SubjectList::SubjectList(std::shared_ptr<const CatalogueDocument> catalogue,
                         std::shared_ptr<const std::vector<std::uint32_t>> positions)
    : m_catalogue(std::move(catalogue)), m_positions(std::move(positions)) {}

SubjectList::SubjectList(const json& entries)
    : SubjectList(entries.is_array() ? whole(std::make_shared<const CatalogueDocument>(json{{"subject", entries}}))
                                     : SubjectList()) {}

SubjectList SubjectList::whole(std::shared_ptr<const CatalogueDocument> catalogue) {
    return SubjectList(std::move(catalogue), nullptr);
}

SubjectList SubjectList::at(std::shared_ptr<const CatalogueDocument> catalogue, std::vector<std::uint32_t> positions) {
    const std::size_t count = catalogue ? catalogue->subjectCount() : 0;
    // Positions past the subject array are dropped, so position() and operator[] never index
    // outside it: with 3 subjects, {0, 5, 2} becomes {0, 2}.
    std::erase_if(positions, [count](std::uint32_t p) { return p >= count; });
    return SubjectList(std::move(catalogue), std::make_shared<const std::vector<std::uint32_t>>(std::move(positions)));
}

std::size_t SubjectList::size() const {
    if (!m_catalogue) return 0;
    return m_positions ? m_positions->size() : m_catalogue->subjectCount();
}

const json& SubjectList::operator[](std::size_t index) const {
    if (index >= size()) return nothing();
    return (*m_catalogue->subjects())[position(index)];
}

const CatalogueDocument::FoldedKeys& SubjectList::foldedKeys() const {
    static const CatalogueDocument::FoldedKeys none;
    return m_catalogue ? m_catalogue->foldedKeys() : none;
}

SubjectList SubjectList::select(const std::vector<std::size_t>& indexes) const {
    std::vector<std::uint32_t> positions;
    positions.reserve(indexes.size());
    // Indexes past the list are dropped and the rest mapped to catalogue positions, so a selection
    // of a selection still points straight into the catalogue: positions {5, 2} with indexes {1,
    // 9} give {2}.
    for (std::size_t index : indexes)
        if (index < size()) positions.push_back(position(index));
    return SubjectList(m_catalogue, std::make_shared<const std::vector<std::uint32_t>>(std::move(positions)));
}

json SubjectList::toJson() const {
    json out = json::array();
    for (const auto& entry : *this)
        out.push_back(entry);
    return out;
}

bool operator==(const SubjectList& a, const SubjectList& b) {
    // Lists from different catalogues are equal when their entries are equal as JSON.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

bool operator==(const SubjectList& list, const json& array) {
    // A value that is not an array is never equal, not even to an empty list.
    if (!array.is_array() || array.size() != list.size()) return false;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] != array[i]) return false;
    return true;
}

void to_json(json& out, const SubjectList& list) {
    out = list.toJson();
}

std::ostream& operator<<(std::ostream& out, const SubjectList& list) {
    return out << list.toJson();
}
