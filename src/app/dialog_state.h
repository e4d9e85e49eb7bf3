// The steps of a framed update, as the dialog keeps them in m_UpdateState (g_UpdateState).
#pragma once

#include <cstdint>

#include "image/firmware_header.h"  // DEV_VERSION_PENDING, DEV_VERSION_NONE

// Idle from start-up, at the start of every worker and after every end, so that a command 20 the
// controller sends then steps nothing: only the update this worker started can reach the
// finishing step.
inline constexpr uint32_t UPDATE_STATE_IDLE = 0;
inline constexpr uint32_t UPDATE_STATE_BEGIN_SENT = 1;  // begin frame out, image not yet open
inline constexpr uint32_t UPDATE_STATE_SENDING = 2;     // image open, data going out
inline constexpr uint32_t UPDATE_STATE_FINISHED = 3;    // last chunk and App_Serial sent
