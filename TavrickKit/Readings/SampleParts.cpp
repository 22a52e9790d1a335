/*
 * Builds and edits the bit set in place; insert and remove answer from the bits as they were
 * before the change.
 */
#include "Readings/SampleParts.h"

namespace tavrick {


SampleParts::SampleParts(std::initializer_list<SampleParts> members) {
    for (auto member : members) raw_ |= member.raw_;
}

bool SampleParts::insert(SampleParts member) {
    bool added = !contains(member);
    raw_ |= member.raw_;
    return added;
}

bool SampleParts::remove(SampleParts member) {
    bool removed = intersects(member);
    raw_ &= ~member.raw_;
    return removed;
}

} // namespace tavrick
