#pragma once

#include <optional>
#include <string>

// One news item of the application server, its fields named after the reply's keys. The news page builds
// these from its replies.
class NewsModel {
public:
    std::optional<std::string> id;          // handed to the web page as its cid
    std::optional<std::string> title;
    std::optional<std::string> cate_title;  // the category label
    std::optional<std::string> desc;        // a JSON null arrives as "点击查看更多详情信息..."
    std::optional<std::string> pic_url;
    std::optional<std::string> url;

    const std::optional<std::string>& update_time() const { return m_update_time; }
    // Keeps the first 10 characters (the date of "yyyy-MM-dd HH:mm:ss"); a shorter text stays as it is.
    void setUpdate_time(const std::optional<std::string>& text);

private:
    std::optional<std::string> m_update_time;
};
