// The start functions of the head diagnostic console's commands, run by
// "EHIMNT" with the command's record.
#pragma once

#include "head/ehi/ehi_mop.h"

void EHIMOPCMD_Head(EhiMopRequest* request); // mode 0 "head", 1 "head version"
void EHIMOPCMD_HeadStatus(EhiMopRequest* request);
void EHIMOPCMD_HeadStatusLvd(EhiMopRequest* request);
void EHIMOPCMD_HeadMask(EhiMopRequest* request); // mode 0 the listing, else the selector
void EHIMOPCMD_Laser(EhiMopRequest* request);
void EHIMOPCMD_LaserMode(EhiMopRequest* request);
void EHIMOPCMD_HeadPower(EhiMopRequest* request);
// Modes: 0 table, 1 pair, 2 pair value, 3 init, 4 save.
void EHIMOPCMD_Scorr(EhiMopRequest* request);
// Modes: 0 table, 1 config, 2 pair, 3 pair value, 4 init, 5 save, 6 profile.
void EHIMOPCMD_Stroke(EhiMopRequest* request);
void EHIMOPCMD_ProfileSample(EhiMopRequest* request);
void EHIMOPCMD_HeadNvs(EhiMopRequest* request);
void EHIMOPCMD_HeadNvsChecksum(EhiMopRequest* request);
// One protocol-0 command: `code`, its data in `value`, `count` a time-out
// other than 30 s.
inline constexpr u16 EHIMOP_TIMEOUT_LASER_TEST = 900; // "laser test", in seconds
void EHIMOPCMD_Simple(EhiMopRequest* request);
void EHIMOPCMD_HeadStatsMedia(EhiMopRequest* request);
void EHIMOPCMD_HeadStatsMediaInit(EhiMopRequest* request);
void EHIMOPCMD_Focus(EhiMopRequest* request);
void EHIMOPCMD_FocusCal(EhiMopRequest* request);
void EHIMOPCMD_FocusLaser(EhiMopRequest* request);
void EHIMOPCMD_FocusPosition(EhiMopRequest* request);
void EHIMOPCMD_HeadEdge(EhiMopRequest* request);
void EHIMOPCMD_HeadInstall(EhiMopRequest* request);
void EHIMOPCMD_Shutter(EhiMopRequest* request);
void EHIMOPCMD_FocusPollAsk(EhiMopRequest* request);
void EHIMOPCMD_LaserPollAsk(EhiMopRequest* request);
