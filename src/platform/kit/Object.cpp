/*
 * Keeps a map from class name to factory: registerFactory fills it on the main thread, create
 * looks a name up and calls its factory, and an unknown name throws KitError listing every
 * registered one.
 */
#include "kit/Object.h"

#include "foundation/RunLoop.h"
#include "kit/Internal.h"

#include <map>

namespace kit {

void assertMainThread(const char* what) {
    if (!foundation::RunLoop::isMainThread())
        throw KitError(std::string("kit: ") + what + " called off the main thread");
}

namespace {
// A function-local static, built on first use, so registration works whatever order start-up code
// runs in.
std::map<std::string, Factory>& registry() {
    static std::map<std::string, Factory> classes;
    return classes;
}
} // namespace

void registerFactory(const std::string& className, Factory factory) {
    assertMainThread("registerClass");
    // Registering a name again replaces its factory.
    registry()[className] = std::move(factory);
}

bool isRegistered(const std::string& className) { return registry().count(className) > 0; }

std::vector<std::string> registeredClasses() {
    // Names come out sorted, in the map's order.
    std::vector<std::string> names;
    for (const auto& [name, factory] : registry()) names.push_back(name);
    return names;
}

std::shared_ptr<Object> create(const std::string& className) {
    auto it = registry().find(className);
    if (it == registry().end())
        throw KitError("class \"" + className + "\" is not registered; registered classes: " +
                       detail::joinNames(registeredClasses()));
    return it->second();
}

} // namespace kit
