// Process-wide state that the dialog's logic and the protocol code share between the UI thread
// and the update worker. Flags and words are atomics; the two report buffers belong to whoever
// owns the device channel at the time (CUpdateDlg lets only one of the UI thread, a query's thread
// and the worker own it), and frame staging is serialised by g_TxFrameLock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "image/firmware_header.h"  // DEV_VERSION_PENDING, DEV_VERSION_NONE


class CUpdateDlg;


// g_UpdateState, the step of a framed update. Idle from start-up, at the start of every worker
// and after every end, so that a command 20 the controller sends then steps nothing: only the
// update this worker started can reach the finishing step.
inline constexpr uint32_t UPDATE_STATE_IDLE = 0;
inline constexpr uint32_t UPDATE_STATE_BEGIN_SENT = 1;  // begin frame out, image not yet open
inline constexpr uint32_t UPDATE_STATE_SENDING = 2;     // image open, data going out
inline constexpr uint32_t UPDATE_STATE_FINISHED = 3;    // last chunk and App_Serial sent

extern std::atomic<CUpdateDlg*> g_pMainDlg;
extern std::atomic<uint32_t> g_UpdateState;
extern std::atomic<int32_t> g_bStopUsbThread;
extern uint8_t g_RxReport[64];
extern uint8_t g_TxFrame[64];
extern std::mutex g_TxFrameLock;
