/*
 * Decodes each field of the record from its raw bytes on every call, so a getter follows whatever
 * those bytes hold.
 */
#include "block/block_info.h"

#include "base/little_endian.h"

uint32_t BlockInfoRecord::FwVersion() const { return LoadLe32(raw + 4); }
uint32_t BlockInfoRecord::Serial(int i) const { return LoadLe32(raw + 8 + 4 * i); }
uint32_t BlockInfoRecord::SerialAddr() const { return LoadLe32(raw + 36); }
uint32_t BlockInfoRecord::VersionAddr() const { return LoadLe32(raw + 40); }
uint16_t BlockInfoRecord::Revision() const { return LoadLe16(raw + 44); }
