#include "sdk/core/forgel/auth/auth_property_bag.h"

namespace forgel {

AuthPropertyBag MakeAuthPropertyBag() {
    AuthPropertyBag bag;
    bag.max_load_factor(1.0F);
    bag.rehash(8);
    return bag;
}

}  // namespace forgel
