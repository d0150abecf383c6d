#pragma once

#include "support/TestServer.h"

#include <string>

namespace support {

// A reply whose one field nests depth arrays inside each other, the rest of the envelope sound:
// {"status":1,"msg":"...","data":[[[...]]]} (about 200 KB at 100,000 levels). Past the readers' nesting
// limit, so every screen must take its own "not JSON" path with it.
inline Reply deeplyNested(const std::string& field = "data", int depth = 100000) {
    std::string body = R"({"status":1,)";
    if (field != "msg") body += R"("msg":"错误",)";
    body += "\"" + field + "\":" + std::string(static_cast<std::size_t>(depth), '[') +
            std::string(static_cast<std::size_t>(depth), ']') + "}";
    return Reply::text(body, "application/json");
}

} // namespace support
