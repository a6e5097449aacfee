/*
 * Generates a UUID with libuuid's uuid_generate and returns its upper-case text wrapped in braces.
 */
#include "platform/guid.h"

#include <uuid/uuid.h>

namespace corvano {

std::string NewGuidText() {
    uuid_t id;
    uuid_generate(id);
    char text[37];
    uuid_unparse_upper(id, text);
    return std::string("{") + text + "}";
}

}  // namespace corvano
