/*
 * Sets the update time: absent text clears it, other text keeps a ten-unit prefix.
 */
#include "community/NewsModel.h"

#include "foundation/Text.h"

void NewsModel::setUpdate_time(const std::optional<std::string>& text) {
    if (!text) {
        m_update_time.reset();
        return;
    }
    m_update_time = foundation::utf16PrefixKeepingPairs(*text, 10);
}
