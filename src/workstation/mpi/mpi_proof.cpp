// The proof types of the proofing option: parameter group 19 "proof" and the
// runtime copy of its sixteen copies, with the border margins that follow
// from each border type.

#include <cstring>
#include <iterator>

#include "framework/prm/prm.h"
#include "workstation/mpi/mpi_private.h"

// One runtime record per parameter copy, indexed by copy number. It is filled by
// MPIPROOF_ProofLoad and kept current by MPIPROOF_ProofPrmUpdate.
MPI_ProofType MPIPROOF_Types[MPI_PROOF_TYPES];

namespace {

// The parameter group number that MPIPROOF_GroupRegister registers under the name "proof".
constexpr u16 MPIPROOF_GROUP = 19;
// Every row of the table points at this store value, so it must be an object rather than a
// literal.
constexpr u8 MPIPROOF_BBRAM = PRM_STORE_BBRAM;

// Defaults, maxima and minima are referenced by address in the table, so each needs its own
// constant object.
constexpr char MPIPROOF_EMPTY[] = "";
constexpr u16 MPIPROOF_ZERO = 0;
constexpr u16 MPIPROOF_ONE = 1;
constexpr u8 MPIPROOF_FALSE = 0;
// Receiver mainscan size: default 762, range 0 to 800.
constexpr u16 MPIPROOF_RECEIVER_MSZ = 762;
constexpr u16 MPIPROOF_RECEIVER_MSZ_MAX = 800;
constexpr u16 MPIPROOF_RECEIVER_SSZ = 559;
constexpr u16 MPIPROOF_RECEIVER_SSZ_MAX = 1200;
constexpr u16 MPIPROOF_RECEIVER_THK = 102;
constexpr u16 MPIPROOF_RECEIVER_THK_MAX = 1000;
// Mainscan shift is the one signed field: default 0, range -20 to 20.
constexpr s16 MPIPROOF_SHIFT_DEFAULT = 0;
constexpr s16 MPIPROOF_SHIFT_MIN = -20;
constexpr s16 MPIPROOF_SHIFT_MAX = 20;
constexpr u16 MPIPROOF_UNLOAD_OFFSET = 8;
constexpr u16 MPIPROOF_UNLOAD_OFFSET_MAX = 100;
// Defaults and limits of PRM_TYPE_FIXED rows are given as doubles.
constexpr double MPIPROOF_CARRIER_SR = 0.100;
constexpr double MPIPROOF_CARRIER_SR_MIN = 0.001;
constexpr double MPIPROOF_CARRIER_SR_MAX = 10;
constexpr u16 MPIPROOF_CARRIER_THK = 381;
constexpr u16 MPIPROOF_CARRIER_THK_MAX = 6500;
constexpr u16 MPIPROOF_CARRIER_HPOS = 320;
constexpr u16 MPIPROOF_CARRIER_HPOS_MAX = 559;
constexpr double MPIPROOF_VAC_REC = 26;
constexpr double MPIPROOF_VAC_DON = 60;
constexpr double MPIPROOF_VAC_GEN = 56;
constexpr double MPIPROOF_VAC_MIN = 0;
constexpr double MPIPROOF_VAC_MAX = 200;
constexpr u16 MPIPROOF_LOAD_CLEAN = 3;
constexpr u16 MPIPROOF_LOAD_CLEAN_MAX = 4;
constexpr u16 MPIPROOF_BORDER_MAX = 2;
constexpr u16 MPIPROOF_CLEAN_MODE_MAX = 6;

// Short aliases that keep each table row on one line. C gives every parameter MPI_PROOF_TYPES
// copies, and T sizes the name text.
constexpr u32 F = PRM_ACCESS_NORMAL;
constexpr u16 C = MPI_PROOF_TYPES;
constexpr u16 T = MPI_TEXT_BYTES;
constexpr auto CB = MPIPROOF_ProofPrmUpdate;

// clang-format off
constexpr PRM_ParameterDescriptor MPIPROOF_PARAMETERS[] = {
    {1901, &MPIPROOF_BBRAM, PRM_TYPE_TEXT, T, C, MPIPROOF_EMPTY, nullptr, nullptr, "Name", "", CB, F, 1, nullptr},
    {1903, &MPIPROOF_BBRAM, PRM_TYPE_U16, 1, C, &MPIPROOF_RECEIVER_MSZ, &MPIPROOF_RECEIVER_MSZ_MAX, &MPIPROOF_ZERO, "ReceiverMSZ", "mm", CB, F, 1, nullptr},
    {1904, &MPIPROOF_BBRAM, PRM_TYPE_U16, 1, C, &MPIPROOF_RECEIVER_SSZ, &MPIPROOF_RECEIVER_SSZ_MAX, &MPIPROOF_ZERO, "ReceiverSSZ", "mm", CB, F, 1, nullptr},
    {1907, &MPIPROOF_BBRAM, PRM_TYPE_U16, 1, C, &MPIPROOF_RECEIVER_THK, &MPIPROOF_RECEIVER_THK_MAX, &MPIPROOF_ZERO, "ReceiverThk", "microns", CB, F, 1, nullptr},
    {1905, &MPIPROOF_BBRAM, PRM_TYPE_S16, 1, C, &MPIPROOF_SHIFT_DEFAULT, &MPIPROOF_SHIFT_MAX, &MPIPROOF_SHIFT_MIN, "MshiftAdjust", "mm", CB, F, 1, nullptr},
    {1909, &MPIPROOF_BBRAM, PRM_TYPE_U16, 1, C, &MPIPROOF_UNLOAD_OFFSET, &MPIPROOF_UNLOAD_OFFSET_MAX, &MPIPROOF_ZERO, "UnloadOffset", "mm", CB, F, 1, nullptr},
    {1911, &MPIPROOF_BBRAM, PRM_TYPE_FIXED, 1, C, &MPIPROOF_CARRIER_SR, &MPIPROOF_CARRIER_SR_MAX, &MPIPROOF_CARRIER_SR_MIN, "CarrierSR", "", CB, F, 1, nullptr},
    {1910, &MPIPROOF_BBRAM, PRM_TYPE_U16, 1, C, &MPIPROOF_CARRIER_THK, &MPIPROOF_CARRIER_THK_MAX, &MPIPROOF_ZERO, "CarrierTHK", "microns", CB, F, 1, nullptr},
    {1912, &MPIPROOF_BBRAM, PRM_TYPE_U16, 1, C, &MPIPROOF_CARRIER_HPOS, &MPIPROOF_CARRIER_HPOS_MAX, &MPIPROOF_ZERO, "CarrierHPOS", "mm", CB, F, 1, nullptr},
    {1926, &MPIPROOF_BBRAM, PRM_TYPE_FIXED, 1, C, &MPIPROOF_VAC_REC, &MPIPROOF_VAC_MAX, &MPIPROOF_VAC_MIN, "DvacRecThres", "kPa", CB, F, 1, nullptr},
    {1927, &MPIPROOF_BBRAM, PRM_TYPE_FIXED, 1, C, &MPIPROOF_VAC_DON, &MPIPROOF_VAC_MAX, &MPIPROOF_VAC_MIN, "DvacDonThres", "kPa", CB, F, 1, nullptr},
    {1928, &MPIPROOF_BBRAM, PRM_TYPE_FIXED, 1, C, &MPIPROOF_VAC_GEN, &MPIPROOF_VAC_MAX, &MPIPROOF_VAC_MIN, "DvacGenThres", "kPa", CB, F, 1, nullptr},
    {1919, &MPIPROOF_BBRAM, PRM_TYPE_BOOL, 1, C, &MPIPROOF_FALSE, nullptr, nullptr, "RecDrumClean", "", CB, F, 1, nullptr},
    {1920, &MPIPROOF_BBRAM, PRM_TYPE_U16, 1, C, &MPIPROOF_LOAD_CLEAN, &MPIPROOF_LOAD_CLEAN_MAX, &MPIPROOF_ZERO, "LoadClean", "", CB, F, 1, nullptr},
    {1921, &MPIPROOF_BBRAM, PRM_TYPE_BOOL, 1, C, &MPIPROOF_FALSE, nullptr, nullptr, "RevMediaSeal", "", CB, F, 1, nullptr},
    {1922, &MPIPROOF_BBRAM, PRM_TYPE_U16, 1, C, &MPIPROOF_ONE, &MPIPROOF_BORDER_MAX, &MPIPROOF_ZERO, "BorderType", "", CB, F, 1, nullptr},
    {1923, &MPIPROOF_BBRAM, PRM_TYPE_BOOL, 1, C, &MPIPROOF_FALSE, nullptr, nullptr, "GentleUnload", "", CB, F, 1, nullptr},
    {1925, &MPIPROOF_BBRAM, PRM_TYPE_U16, 1, C, &MPIPROOF_ONE, &MPIPROOF_CLEAN_MODE_MAX, &MPIPROOF_ZERO, "CleanMode", "", CB, F, 1, nullptr},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};

// The margins (first, second, third, fourth) of border types 0, 1 and 2.
constexpr u16 MPIPROOF_MARGINS[][4] = {
    {0, 0, 0, 0},
    {12699, 12699, 12699, 12699},
    {15239, 10159, 12699, 12699},
};
// clang-format on

constexpr u16 MPIPROOF_MARGIN_DEFAULT = 12699;

// The keys a proof type is read from, in their reading order.
constexpr u16 MPIPROOF_LOAD_KEYS[] = {
    1901, 1903, 1904, 1907, 1905, 1909, 1911, 1910, 1912,
    1926, 1927, 1928, 1919, 1920, 1921, 1922, 1923, 1925,
};

// Puts one stored element (in the parameter's source form) into its proof
// type field; 1922 sets the margins. Unknown keys give 44607.
u16 MPIPROOF_FieldPut(MPI_ProofType* p, u16 key, const void* value) {
    // memcpy reads the element without any alignment demand. Two bytes and one byte are read for
    // every key, so value must hold at least two bytes.
    u16 v16 = 0;
    std::memcpy(&v16, value, sizeof v16);
    // A lambda, so the four-byte read happens only for the keys that use it.
    const auto v32 = [value] {
        s32 v = 0;
        std::memcpy(&v, value, sizeof v);
        return v;
    };
    const u8 v8 = *static_cast<const u8*>(value);
    switch (key) {
    case 1901:
        // strncpy does not terminate text that fills the limit, so the last byte is forced to
        // '\0'.
        std::strncpy(p->name, static_cast<const char*>(value), MPI_TEXT_BYTES - 1u);
        p->name[MPI_TEXT_BYTES - 1u] = '\0';
        return 0;
    case 1903:
        p->receiver_mainscan = v16;
        return 0;
    case 1904:
        p->receiver_subscan = v16;
        return 0;
    case 1907:
        p->receiver_thickness = v16;
        return 0;
    case 1905:
        // Reinterprets the stored bits as signed: 0xFFEC becomes -20.
        p->mainscan_shift = static_cast<s16>(v16);
        return 0;
    case 1909:
        p->unload_offset = v16;
        return 0;
    case 1911:
        // Keeps only the low 16 bits of the stored 32-bit value: 0x00012345 gives 0x2345.
        p->carrier_reflectivity = static_cast<u16>(v32() & 0xFFFF);
        return 0;
    case 1910:
        p->carrier_thickness = v16;
        return 0;
    case 1912:
        p->carrier_home = v16;
        return 0;
    case 1926:
        // The three vacuum fields keep all 32 bits.
        p->receiver_vacuum = v32();
        return 0;
    case 1927:
        p->donor_vacuum = v32();
        return 0;
    case 1928:
        p->general_vacuum = v32();
        return 0;
    case 1919:
        p->receiver_drum_clean = v8;
        return 0;
    case 1920:
        p->load_clean = v16;
        return 0;
    case 1921:
        p->reverse_media_seal = v8;
        return 0;
    case MPI_KEY_BORDER_TYPE:
        // Border type sets the four margins instead of a single field, and its status becomes the
        // result.
        return MPIPROOF_BorderTypeApply(p, v16);
    case 1923:
        p->gentle_unload = v8;
        return 0;
    case 1925:
        p->clean_mode = v16;
        return 0;
    default:
        // The unknown-key result, which MPIPROOF_ProofPrmUpdate logs.
        return MPI_ERR_INTERNAL;
    }
}

} // namespace

u16 MPIPROOF_GroupRegister() {
    // The table ends with an all-zero row.
    return PRM_RegisterTable(MPIPROOF_GROUP, "proof", MPIPROOF_PARAMETERS);
}

u16 MPIPROOF_ProofLoad(u16 index) {
    // Guards the index into MPIPROOF_Types.
    if (index >= MPI_PROOF_TYPES)
        return MPI_ERR_PROOF_INDEX;
    MPI_ProofType* p = &MPIPROOF_Types[index];
    // Reads the keys in MPIPROOF_LOAD_KEYS order. The first failure stops the load and leaves the
    // fields already read updated.
    for (u16 key : MPIPROOF_LOAD_KEYS) {
        // Zeroed for each key, so short values and text are read against zeros.
        u8 value[MPI_TEXT_BYTES] = {};
        // Reads element 0 of copy index.
        u16 status = PRM_KeyRead(key, index, 0, value);
        if (status == 0)
            status = MPIPROOF_FieldPut(p, key, value);
        if (status != 0)
            return status;
    }
    return 0;
}

// Only the key, the value and the copy number are used. The copy selects the proof type to update.
u16 MPIPROOF_ProofPrmUpdate(u16 key, void* value, u16, u16 copy, u16, u32) {
    // An out-of-range copy or a null value is refused before any field is written.
    if (copy >= MPI_PROOF_TYPES || value == nullptr)
        return MPI_ERR_CORRUPTED;
    const u16 status = MPIPROOF_FieldPut(&MPIPROOF_Types[copy], key, value);
    // An unknown key is logged, and its status is still returned.
    if (status == MPI_ERR_INTERNAL)
        VBS_Printf(MPI_ALWAYS, "Unknown key %lu passed to MPIPROOF_ProofPrmUpdate\n",
                   static_cast<unsigned long>(key));
    return status;
}

u16 MPIPROOF_BorderTypeApply(MPI_ProofType* proof, u16 border_type) {
    // Types 0 to 2 index the margin table. Type 2 gives 15239, 10159, 12699, 12699.
    if (border_type < std::size(MPIPROOF_MARGINS)) {
        std::memcpy(proof->margins, MPIPROOF_MARGINS[border_type], sizeof proof->margins);
        return 0;
    }
    // Any other type still gets all four margins set to the default. MPI_ERR_BORDER_TYPE reports
    // it to the caller.
    VBS_Printf(MPI_ALWAYS, "BorderType %d is invalid! Setting margins to default.",
               static_cast<int>(border_type));
    for (u16& margin : proof->margins)
        margin = MPIPROOF_MARGIN_DEFAULT;
    return MPI_ERR_BORDER_TYPE;
}
