#pragma once

// Whether memory given back to the heap still held a secret: while it
// watches, every block any thread releases is searched, just before its
// release, for each of a few byte strings (a code, a key). A secret that was
// wiped before its memory went is not found; one left behind in a freed
// block (a copy nobody wiped) is counted, whoever freed it. It works through
// the address sanitizer's hooks: without the sanitizer `available()` is false
// and the test skips.

#include <initializer_list>
#include <string_view>

namespace tavrick::test::FreedSecrets {

bool available();
// Starts watching for these byte strings (at most four, of at most 64 bytes
// each; the caller keeps its own copies off the heap, or alive until `stop`,
// lest they be found). Blocks released from now on are searched.
void watch(std::initializer_list<std::string_view> secrets);
// Stops watching: how many blocks released meanwhile still held a secret.
int stop();

} // namespace tavrick::test::FreedSecrets
