// A list that grows at its head. A node is whole before the head points to
// it, and it is freed only once no head leads to it any more, so a handler
// that interrupts the main thread anywhere walks whole nodes.
#include "platform/made_files.h"

#include <atomic>
#include <memory>

#include "platform/file_calls.h"

namespace {

struct Made {
    std::string path;
    std::unique_ptr<Made> next;
};

std::unique_ptr<Made> g_made;
std::atomic<Made*> g_made_for_signal{nullptr};

}  // namespace

void made_files_add(const std::string& path) {
    auto node = std::make_unique<Made>();
    node->path = path;
    node->next = std::move(g_made);  // the handler still finds the old head, alive
    g_made = std::move(node);
    g_made_for_signal.store(g_made.get());
}

void made_files_forget() {
    g_made_for_signal.store(nullptr);
    // A node at a time: freed by their own destructors, the nodes of a long
    // list would recurse once each.
    while (g_made) g_made = std::move(g_made->next);
}

void made_files_forget_last() {
    if (!g_made) return;
    g_made_for_signal.store(g_made->next.get());  // the rest stays alive and reachable
    g_made = std::move(g_made->next);
}

void made_files_remove() {
    made_files_signal_remove();
    made_files_forget();
}

void made_files_signal_remove() {
    for (const Made* m = g_made_for_signal.load(); m != nullptr; m = m->next.get()) remove_path(m->path);
}
