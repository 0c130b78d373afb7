// MPI's own records and routines, shared by its source files only.
#pragma once

#include "framework/vbs/vbs.h"
#include "plot/mpc/mpc.h"
#include "workstation/mpi/mpi.h"

inline constexpr VbsMsgId MPI_CUSTOMER = VBS_CUSTOMER | MPI_SUBSYSTEM_ID;
inline constexpr VbsMsgId MPI_SERVICE = VBS_SERVICE | MPI_SUBSYSTEM_ID;
inline constexpr VbsMsgId MPI_DEBUG = VBS_DEBUG | MPI_SUBSYSTEM_ID;
inline constexpr VbsMsgId MPI_ALWAYS = VBS_ALWAYS | MPI_SUBSYSTEM_ID;

// Parameter keys of group 13 "media".
inline constexpr u16 MPI_KEY_NAME = 1301;
inline constexpr u16 MPI_KEY_INVERT = 1302;
inline constexpr u16 MPI_KEY_EXTRA_SCANLINES = 1305;
inline constexpr u16 MPI_KEY_TEMP_COEFF = 1308;
inline constexpr u16 MPI_KEY_TYPE = 1309;
inline constexpr u16 MPI_KEY_COLOUR = 1310;
inline constexpr u16 MPI_KEY_DEBRIS = 1311;
inline constexpr u16 MPI_KEY_DENSITY = 1312;
inline constexpr u16 MPI_KEY_EMISSIONS = 1313;
inline constexpr u16 MPI_KEY_PATTERN = 1314;
inline constexpr u16 MPI_KEY_FLAGS = 1315;
inline constexpr u16 MPI_KEY_MSCALE = 1316;
inline constexpr u16 MPI_KEY_SSCALE = 1317;
inline constexpr u16 MPI_KEY_AIRJET_HOME = 1318;
inline constexpr u16 MPI_KEY_AIRJET_AWAY = 1319;
inline constexpr u16 MPI_KEY_MIMID = 1320;
inline constexpr u16 MPI_KEY_LRU = 1321; // a store record, not a parameter
inline constexpr u16 MPI_KEY_IMAGE_MODE = 1322;

// Parameter key of group 19 "proof" that carries the border type.
inline constexpr u16 MPI_KEY_BORDER_TYPE = 1922;

// MIMIDs the media manager option names media by.
inline constexpr u32 MPI_MIMID_FIRST = 33;
inline constexpr u32 MPI_MIMID_LAST = 65535;

// ---- State (mpi_init.cpp) -----------------------------------------------------------------------
extern bool MPI_Initialized;
extern bool MPI_OptionProof;        // product option 267
extern bool MPI_OptionMediaManager; // product option 517

// ---- Slots and LRU (mpi_media.cpp) --------------------------------------------------------------
extern MPI_MediaSlot MPIMEDIA_Slots[MPI_SLOTS];
extern u8 MPIMEDIA_Changed[MPI_SLOTS];
extern u8 MPIMEDIA_Lru[MPI_SLOTS];
extern u32 MPIMEDIA_CurrentMedia;

u16 MPIMEDIA_GroupRegister();
u16 MPIMEDIA_Init();
// Installs the group's value check (no MIMID held by two named slots); after the slots load.
u16 MPIMEDIA_ChecksInstall();
u16 MPIMEDIA_SlotLoad(u16 slot);
u16 MPIMEDIA_NvsUpdate(u16 key, void* value, u16 size, u16 copy, u16 element, u32 requester);
u16 MPIMEDIA_SlotFind(u32 media, u16* slot);
u16 MPIMEDIA_SlotDescriptorFill(u16 slot, MPI_MediaDescriptor* descriptor);
// Any output may be null; name and colour are cut to their buffer sizes.
u16 MPIMEDIA_SlotNamesGet(u32 media, u32* mimid, char* name, u16 name_size, char* colour,
                          u16 colour_size, u8* image_mode);
u16 MPIMEDIA_CurrentMediaGet(u32* media);
u16 MPIMEDIA_SlotSave(u16 slot, const MPI_MediaDescriptor* descriptor);
u16 MPIMEDIA_MediaSelect(u32 media);
u16 MPIMEDIA_SlotFindByName(const char* name, const char* colour, u8 image_mode, u16* slot);
u16 MPIMEDIA_FreeSlotChoose(u16* slot);
u16 MPIMEDIA_LruInit(u16 slot);
u16 MPIMEDIA_LruUpdate(u16 slot);
u16 MPIMEDIA_LruSave();

// ---- Proof types (mpi_proof.cpp) ----------------------------------------------------------------
extern MPI_ProofType MPIPROOF_Types[MPI_PROOF_TYPES];

u16 MPIPROOF_GroupRegister();
u16 MPIPROOF_ProofLoad(u16 index);
u16 MPIPROOF_ProofPrmUpdate(u16 key, void* value, u16 size, u16 copy, u16 element, u32 requester);
// Sets the four margins of a border type; an unknown type gives the
// default margins and 44602.
u16 MPIPROOF_BorderTypeApply(MPI_ProofType* proof, u16 border_type);

// ---- Head media link (mpi_head.cpp) -------------------------------------------------------------
// Creates "MPIZEH" and the task "MPIHDTSK", and watches the head's mode and state.
void MPIHEAD_Init();
void MPIHEAD_HeadStatusCallback(u32 mode, u32 state, u32 type);
// The head's media data block of a slot into `buffer`: *length in its capacity, out the
// block's length (44614 when the head's block is larger).
u16 MPIHEAD_DataBlockRead(u16 slot, u8* buffer, u16* length);
u16 MPIHEAD_DataBlockWrite(const MPI_MediaDescriptor* descriptor, const u8* data, u16 length);
// True when the head's block of the slot must be written again, and on every failure.
bool MPIHEAD_UpdateRequired(u16 slot);
// `serial` holds MPI_TEXT_BYTES bytes; any output may be null.
u16 MPIHEAD_HeadInfoGet(char* serial, u32* head_type, u32* block_size);
u16 MPIHEAD_MediaFind(u16 slot, const char* name, const char* colour, u8 image_mode,
                      MPI_HeadMediaParams* params);
// *length: in the buffer's capacity, out the text's length.
u16 MPIHEAD_ParamGet(u16 property, u16 slot, char* text, u16* length);
u16 MPIHEAD_ParamSet(u16 property, u16 slot, const char* text, u16 length);

// ---- Media data blocks (mpi_core.cpp) -----------------------------------------------------------
void MPICORE_Init();
u16 MPICORE_CommandsRegister();

// ---- Console (mpi_mop.cpp) ----------------------------------------------------------------------
void MPIMOP_Init();

// The plot engine's Media Set and the scheduler's record of the drum's media, as "media <number>"
// calls them: the real calls unless a test replaced them.
struct MPIMOP_Peers {
    u16 (*media_data_set)(u8 head, void* data, uword cdata, MPC_ClientCallback cb);
    u16 (*drum_media_index_set)(u32 media_index);
};
extern const MPIMOP_Peers MPIMOP_REAL_PEERS;
extern MPIMOP_Peers g_mpimop_peers;
