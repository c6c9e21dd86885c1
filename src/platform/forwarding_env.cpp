/*
 * On destruction, has the handle table destroy the closed files recorded under the wrapper.
 */
#include "platform/forwarding_env.h"

#include "platform/handle_table.h"

namespace korvel {
namespace platform {

ForwardingEnv::~ForwardingEnv() { HandleTable::Instance().DestroyClosedFilesOf(this); }

}  // namespace platform
}  // namespace korvel
