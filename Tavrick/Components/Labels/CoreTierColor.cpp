/*
 * Gives each CPU core tier one fixed named colour, with gray for `other` and for any value the
 * switch doesn't list.
 */
#include "Components/Labels/CoreTierColor.h"

namespace tavrick {

ThemeColor coreTierColor(CoreTier tier) {
    switch (tier) {
    case CoreTier::superCore:
        return {ColorName::pink};
    case CoreTier::performance:
        return {ColorName::orange};
    case CoreTier::efficiency:
        return {ColorName::mint};
    case CoreTier::other:
        break;
    }
    return {ColorName::gray};
}

} // namespace tavrick
