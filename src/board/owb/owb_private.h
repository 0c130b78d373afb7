// Inside OWB: the adapter, the direct master and the console.
#pragma once

#include "board/owb/owb.h"

// Adapter on host COM ports (ports below 1000).
u16 OWBADPT_PortOpen(u32 port);
u16 OWBADPT_SearchFirst(OwbNode* node);
u16 OWBADPT_SearchNext(OwbNode* node);
u16 OWBADPT_Verify(const OwbNode* node);
u16 OWBADPT_List(u16* count, OwbNode* nodes, u16 capacity, u32 port);
u16 OWBADPT_MemoryRead(const OwbNode* node, u16 address, u16 length, u8* buffer);
u16 OWBADPT_MemoryWrite(const OwbNode* node, u16 address, u16 length, const u8* data);

// Host COM ports (ports 100-107).
u16 OWBCOM_Open(u32 port, u32 baud, u32 tx_queue, u32 rx_queue);
u16 OWBCOM_Flush(u32 port);
u16 OWBCOM_ByteWrite(u32 port, u8 byte);
u16 OWBCOM_Waiting(u32 port, u32* count);
u16 OWBCOM_ByteRead(u32 port, u8* byte);

void OWBMOP_CommandsRegister();
