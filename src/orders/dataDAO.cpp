#include "orders/dataDAO.h"

#include "app/AppDelegate.h"
#include "core/StoredDocuments.h"
#include "foundation/Files.h"
#include "foundation/Values.h"
#include "kit/Alerts.h"

using nlohmann::json;

namespace {

// The three other slots whose periods a slot's subjects must not share, in the order they are tested.
constexpr std::size_t kOtherSlots[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};

const json& nothing() {
    static const json null;
    return null;
}

// The last version of the catalogue read, with the identity of the file it came from. Start-up replaces the
// file by renaming a new one over it, which gives it a new inode, so a replaced catalogue is always read
// again.
struct CachedDocument {
    std::filesystem::path path;
    foundation::FileIdentity identity;
    std::shared_ptr<const CatalogueDocument> document;
};

CachedDocument& cache() {
    static CachedDocument cached;
    return cached;
}

} // namespace

const json& dataDAO::dic() const { return m_document ? m_document->dic() : nothing(); }

const json& dataDAO::Allcities() const {
    return m_document && m_document->cities() ? *m_document->cities() : nothing();
}

const json& dataDAO::Allsubject() const {
    return m_document && m_document->subjects() ? *m_document->subjects() : nothing();
}

void dataDAO::loadJson() {
    const auto path = foundation::AppFolders::documents() / "data.json";
    auto& cached = cache();
    const auto identity = foundation::fileIdentity(path);
    if (identity && cached.document && cached.path == path && cached.identity == *identity &&
        foundation::isReadableFile(path)) {
        m_document = cached.document;
        subject = SubjectList();
        return;
    }
    std::optional<std::string> bytes = StoredDocuments::read(path, StoredDocuments::kDataLimit);
    if (!bytes) {
        auto alert = kit::AlertView::make("警告", "请检查网络", {}, "确定");
        // Start-up downloads the catalogue again when the init document says where it is.
        if (auto delegate = AppDelegate::shared()) delegate->initData();
        alert->show();
        return;
    }
    // The version read before is let go before the new one is parsed (readers and lists that still hold
    // it keep it), and the file's text once it is parsed, so that the cache holds one version at a time.
    cached = {};
    m_document.reset();
    json parsedDocument = foundation::parseJson(*bytes).value_or(json());
    bytes.reset();
    m_document = std::make_shared<const CatalogueDocument>(std::move(parsedDocument));
    // The identity taken before reading: a file replaced while it was read is read again next time.
    if (identity) cached = {path, *identity, m_document};
    subject = SubjectList();
}

SubjectList dataDAO::getlistsubject(const json& kmArray, std::size_t row) {
    subject = SubjectList();
    subjectinfo = json::object();
    const json& all = Allsubject();
    if (!all.is_array()) return subject;
    if (row > 3) return SubjectList::whole(m_document);
    std::vector<std::uint32_t> kept;
    kept.reserve(all.size());
    for (std::size_t position = 0; position < all.size(); ++position) {
        const json* period = foundation::find(all[position], "ksjd");
        bool clashes = false;
        for (std::size_t other : kOtherSlots[row]) {
            const json* taken = kmArray.is_array() && other < kmArray.size() ? &kmArray[other] : nullptr;
            if (foundation::numbersEqual(period, taken)) {
                clashes = true;
                break;
            }
        }
        if (!clashes) kept.push_back(static_cast<std::uint32_t>(position));
    }
    kept.shrink_to_fit();
    // Each entry is the one under test in turn; once the walk is over that is the last one.
    if (!all.empty()) subjectinfo = all.back();
    subject = SubjectList::at(m_document, std::move(kept));
    return subject;
}

json dataDAO::getlistcities() const {
    json cities = json::array();
    if (Allcities().is_array())
        for (const auto& city : Allcities()) cities.push_back(city);
    return cities;
}

json dataDAO::getlistarea(const std::size_t& row) const {
    json districts = json::array();
    const std::size_t index = row;
    const json& all = Allcities();
    if (!all.is_array() || index >= all.size()) return districts;
    const json* children = foundation::find(all[index], "children");
    if (!foundation::isArray(children)) return districts;
    for (const auto& district : *children) districts.push_back(district);
    return districts;
}
