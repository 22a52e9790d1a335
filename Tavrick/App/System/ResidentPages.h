#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

namespace tavrick::ResidentPages {

// A range of the address space, [start, end).
struct Range {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    bool operator==(const Range&) const = default;
};

// Start-up runs code and reads data spread over the whole program and its
// libraries once (and the kernel maps the neighbours of every page touched);
// those pages then stay counted as resident for the whole run although the
// rest of the day touches a fraction of them. The mappings of an smaps text
// (/proc/PID/smaps) whose pages can be let go and read back unchanged: files
// (not devices) mapped read-only, with no page of their own (no
// copy-on-write copy, no dirty page) and not locked, of the program (its
// path is `program`) and its shared libraries only. Their pages stay in the
// page cache, shared with every other process that maps them; the next touch
// maps them again, as after the kernel's own reclaim of them.
std::vector<Range> droppable(std::string_view smaps, std::string_view program);

struct Released {
    std::size_t mappings = 0;
    // What the dropped mappings held resident, as smaps counted it.
    std::size_t kibibytes = 0;
};

// Lets go of this process's droppable pages and gives the allocator's free
// memory back to the system. Changes no value in memory: for quiet times
// after start-up or after a window closed, where what is needed next comes
// back on its own. `smaps` is where the mappings are read (this process's
// own by default).
Released release(const std::filesystem::path& smaps = "/proc/self/smaps");

// The same on a thread of the pool, at low priority: reading the mappings of
// a process of this size takes long enough to be felt on the interface
// thread. `done` (which may be empty) gets the result on that thread.
void releaseInBackground(std::function<void(Released)> done = {}, std::filesystem::path smaps = "/proc/self/smaps");

} // namespace tavrick::ResidentPages
