// Process-wide state that the dialog's logic and the protocol code share between the UI thread
// and the update worker. Flags and words are atomics; the two report buffers belong to whoever
// owns the device channel at the time (CUpdateDlg lets only one of the UI thread and the worker
// own it), and frame staging is serialised by g_TxFrameLock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "block/block_info.h"

class CUpdateDlg;

inline constexpr uint32_t DEV_VERSION_PENDING = 0x5A5A5A5A;  // the device has not answered yet

// g_UpdateState, the step of a framed update.
inline constexpr uint32_t UPDATE_STATE_BEGIN_SENT = 1;  // begin frame out, image not yet open
inline constexpr uint32_t UPDATE_STATE_SENDING = 2;     // image open, data going out
inline constexpr uint32_t UPDATE_STATE_FINISHED = 3;    // last chunk and App_Serial sent; idle

inline constexpr uint32_t BLOCK_ADDR_FLAG_AREA_HIGH = 0x80000000;

extern std::atomic<CUpdateDlg*> g_pMainDlg;
extern std::atomic<uint32_t> g_DevVersion;
extern std::atomic<uint32_t> g_UpdateState;
extern std::atomic<int32_t> g_bStopUsbThread;
extern uint8_t g_RxReport[64];
extern uint8_t g_TxFrame[64];
extern std::mutex g_TxFrameLock;
extern std::atomic<uint32_t> g_AddrFlag;
extern std::atomic<uint32_t> g_FirmwareType;
extern BlockInfoRecord g_BlockInfo[2];
