#pragma once

// Threads whose owner is gone while they may still be busy (a name being
// resolved, a key derived, a large message decoded): each is let go rather
// than waited for, so that ending a piece of work never holds up the thread
// that ends it. A thread let go is deleted once it has finished; those still
// running when the application ends are waited for then.

#include <QThread>

#include <cstddef>
#include <memory>

namespace tavrick::DetachedThreads {

// Takes over a thread that has been told to end (its work asked to stop,
// then its event loop to quit). Call it from the thread that owns the
// QThread object.
void release(std::unique_ptr<QThread> thread);

// Threads let go that have not finished yet.
std::size_t running();

} // namespace tavrick::DetachedThreads
