#include "orders/dataDAO.h"

#include "app/AppDelegate.h"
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
    std::shared_ptr<const dataDAO::Document> document;
};

CachedDocument& cache() {
    static CachedDocument cached;
    return cached;
}

std::shared_ptr<const dataDAO::Document> parsed(const std::string& bytes) {
    auto document = std::make_shared<dataDAO::Document>();
    document->dic = foundation::parseJson(bytes).value_or(json());
    document->subjects = foundation::find(document->dic, "subject");
    document->cities = foundation::find(document->dic, "area");
    return document;
}

} // namespace

const json& dataDAO::dic() const { return m_document ? m_document->dic : nothing(); }

const json& dataDAO::Allcities() const {
    return m_document && m_document->cities ? *m_document->cities : nothing();
}

const json& dataDAO::Allsubject() const {
    return m_document && m_document->subjects ? *m_document->subjects : nothing();
}

void dataDAO::loadJson() {
    const auto path = foundation::AppFolders::documents() / "data.json";
    auto& cached = cache();
    const auto identity = foundation::fileIdentity(path);
    if (identity && cached.document && cached.path == path && cached.identity == *identity &&
        foundation::isReadableFile(path)) {
        m_document = cached.document;
        subject = json::array();
        return;
    }
    auto bytes = foundation::readFile(path);
    if (!bytes) {
        auto alert = kit::AlertView::make("警告", "请检查网络", {}, "确定");
        // Start-up downloads the catalogue again when the init document says where it is.
        if (auto delegate = AppDelegate::shared()) delegate->initData();
        alert->show();
        return;
    }
    m_document = parsed(*bytes);
    // The identity taken before reading: a file replaced while it was read is read again next time.
    if (identity) cached = {path, *identity, m_document};
    else cached = {};
    subject = json::array();
}

json dataDAO::getlistsubject(const json& kmArray, std::size_t row) {
    subject = json::array();
    subjectinfo = json::object();
    const json& all = Allsubject();
    if (!all.is_array()) return subject;
    if (row > 3) return all;
    for (const auto& entry : all) {
        subjectinfo = entry;
        const json* period = foundation::find(entry, "ksjd");
        bool clashes = false;
        for (std::size_t other : kOtherSlots[row]) {
            const json* taken = kmArray.is_array() && other < kmArray.size() ? &kmArray[other] : nullptr;
            if (foundation::numbersEqual(period, taken)) {
                clashes = true;
                break;
            }
        }
        if (!clashes) subject.push_back(entry);
    }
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
