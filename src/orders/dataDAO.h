#pragma once

#include "orders/SubjectList.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <memory>

// Reads the registration catalogue that start-up keeps as Documents/"data.json" and gives the order form its
// three lists: the subjects a slot may take, the cities, and the districts of one city. It has no network
// code of its own: a missing file asks start-up for a new init fetch, which downloads the catalogue again.
class dataDAO {
public:
    // The parsed document (null when it was not read or is not JSON), its "subject" and its "area" (null
    // when absent). Readers of an unchanged file share one parsed document.
    const nlohmann::json& dic() const;
    const nlohmann::json& Allcities() const;
    const nlohmann::json& Allsubject() const;
    SubjectList subject;                                    // the list the last getlistsubject made
    nlohmann::json subjectinfo = nlohmann::json::object();  // the entry under test while it runs

    // Reads and parses the document. A missing file alerts "警告" / "请检查网络" and starts the init fetch;
    // bytes that are not JSON leave every list empty without a word. The form loads a new reader every
    // time it shows; a file whose identity (inode, size, modification time) has not changed since the last
    // read is not read and parsed again.
    void loadJson();

    // The subjects slot `row` (0 to 3) may take: none whose "ksjd" equals, as a number, the period of one
    // of the three other slots (an empty slot holds 0). A slot index above 3 gets the whole catalogue. The
    // list holds positions in the shared catalogue, not copies of its entries.
    SubjectList getlistsubject(const nlohmann::json& kmArray, std::size_t row);
    // Every city entry, in document order; empty when there are none.
    nlohmann::json getlistcities() const;
    // The districts of the city at `row`, read when the call is made; empty for an index outside the
    // cities or a city without a "children" array.
    nlohmann::json getlistarea(const std::size_t& row) const;

    const SubjectList& getSubject() const { return subject; }
    void setSubject(SubjectList value) { subject = std::move(value); }
    const nlohmann::json& getSubjectinfo() const { return subjectinfo; }
    void setSubjectinfo(nlohmann::json value) { subjectinfo = std::move(value); }

    // The catalogue version this reader loaded (null before a successful read), shared by every reader of
    // that version of the file and by the subject lists taken from it.
    const std::shared_ptr<const CatalogueDocument>& catalogue() const { return m_document; }

private:
    std::shared_ptr<const CatalogueDocument> m_document;
};
