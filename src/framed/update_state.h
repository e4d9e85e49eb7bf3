// The steps of a framed update, as its session keeps them (g_UpdateState).
#pragma once

#include <cstdint>

// Idle where every session starts and after every end, so that a command 20 the controller sends
// then steps nothing: only the update this session started can reach the finishing step.
inline constexpr uint32_t UPDATE_STATE_IDLE = 0;
inline constexpr uint32_t UPDATE_STATE_BEGIN_SENT = 1;  // begin frame out, image not yet open
inline constexpr uint32_t UPDATE_STATE_SENDING = 2;     // image open, data going out
inline constexpr uint32_t UPDATE_STATE_FINISHED = 3;    // last chunk and App_Serial sent
