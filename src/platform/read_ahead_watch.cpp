// Only the main thread tells and asks; the epoch alone is read by the workers
// too, as they begin a read.
#include "platform/read_ahead_watch.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

namespace {

std::atomic<uint64_t> g_epoch{0};
std::vector<std::pair<uint64_t, FileId>> g_forgotten;  // (epoch after, id)
uint64_t g_forgot_all = 0;                             // the epoch after the last wait for the user
std::vector<FileId> g_writing;                         // files the run has open for writing
bool g_inputs_reach_here = true;

}  // namespace

void read_ahead_forget(const FileId* ids, size_t n) {
    const uint64_t epoch = g_epoch.fetch_add(1) + 1;
    for (size_t i = 0; i < n; ++i) g_forgotten.emplace_back(epoch, ids[i]);
}

void read_ahead_inputs_reach_here(bool reach) { g_inputs_reach_here = reach; }

bool read_ahead_may_read(const std::string& path) { return g_inputs_reach_here || path.find('/') != std::string::npos; }

void read_ahead_writing(FileId id, bool open) {
    if (open) {
        g_writing.push_back(id);
    } else if (auto at = std::find(g_writing.begin(), g_writing.end(), id); at != g_writing.end()) {
        g_writing.erase(at);
        read_ahead_forget(&id, 1);
    }
}

void read_ahead_forget_all() {
    g_forgot_all = g_epoch.fetch_add(1) + 1;
    g_forgotten.clear();  // what was read before is stale anyway, what is read after was never touched
}

uint64_t read_ahead_epoch() { return g_epoch.load(); }

bool read_ahead_stale(FileId id, uint64_t epoch, bool failed) {
    if (std::find(g_writing.begin(), g_writing.end(), id) != g_writing.end()) return true;
    if (epoch == g_epoch.load()) return false;
    if (failed || epoch < g_forgot_all) return true;
    return std::any_of(g_forgotten.begin(), g_forgotten.end(),
                       [&](const auto& gone) { return gone.first > epoch && gone.second == id; });
}

void read_ahead_prune(uint64_t epoch) {
    if (g_forgotten.empty()) return;
    auto keep =
        std::find_if(g_forgotten.begin(), g_forgotten.end(), [epoch](const auto& gone) { return gone.first > epoch; });
    g_forgotten.erase(g_forgotten.begin(), keep);
}
