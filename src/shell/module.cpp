/*
 * Keeps one atomic count that threads raise, lower and read without a mutex.
 */
#include "shell/module.h"

#include <atomic>

namespace korvel {
namespace {
std::atomic<LONG> g_lock_count{0};
}  // namespace

void ModuleLock() { ++g_lock_count; }
void ModuleUnlock() { --g_lock_count; }
LONG ModuleLockCount() { return g_lock_count.load(); }

}  // namespace korvel
