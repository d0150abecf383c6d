#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace net {

// A URL as the phone's strict parser reads it. parse() refuses what that parser refuses: an empty text, any
// character outside A-Z a-z 0-9 - _ . ! ~ * ' ( ) ; / ? : @ & = + $ , [ ] and %, a "%" not followed by two
// hexadecimal digits, and a second "#". Nothing is escaped or normalised: absoluteString() is the text as
// given.
class Url {
public:
    static std::optional<Url> parse(std::string_view text);

    const std::string& absoluteString() const { return m_text; }
    // Empty for a relative reference.
    const std::string& scheme() const { return m_scheme; }
    bool hasAuthority() const { return m_hasAuthority; }
    const std::string& user() const { return m_user; }
    // Without the brackets of an IPv6 literal.
    const std::string& host() const { return m_host; }
    std::optional<int> port() const { return m_port; }
    const std::string& path() const { return m_path; }
    // Absent when there is no "?"; "http://a/b?" has an empty query.
    const std::optional<std::string>& query() const { return m_query; }
    const std::optional<std::string>& fragment() const { return m_fragment; }

    // The scheme compared without regard to case.
    bool isHttp() const;

private:
    std::string m_text;
    std::string m_scheme;
    bool m_hasAuthority = false;
    std::string m_user;
    std::string m_host;
    std::optional<int> m_port;
    std::string m_path;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
};

// True for the characters the strict parser lets through unescaped.
bool isUrlCharacter(char c);

} // namespace net
