// The engine's sixteen step tables in their least form: each runs one step
// "Engine Command: Run" that moves the media in the engine the way its
// command does (a load puts the plate partly and then fully on the drum, an
// unload takes it off), keeps the engine's side of the registration
// handshake with the load table and its automatic load status, and ends.

#include "autoloader/mdhctp/mdhctp_engine.h"
#include "autoloader/mdhctp/mdhctp_loadtable.h"
#include "autoloader/mdhctp/mdhctp_private.h"

namespace {

constexpr u16 P = MDHCTP_ENGINE;
constexpr u32 HANDSHAKE_POLL = 2;

constexpr MDH_SequenceStep RELEASED_TABLE[] = {
    {"Engine Release: End", nullptr, MDH_STEP_NONE, MDH_STEP_NONE, MDH_POLICY_BRANCH},
};

bool MediaMove(u8 value) {
    return MDHCTPUTIL_MediaInEngineSet(P, value);
}

bool Plain() {
    return true;
}

bool Load() {
    return MediaMove(MDHCTP_MEDIA_PARTLY_ON_DRUM) && MediaMove(MDHCTP_MEDIA_ON_DRUM);
}

bool Unload() {
    return MediaMove(MDHCTP_MEDIA_NONE);
}

bool LoadStart() {
    MDHCTPENGINE_AutoLoadStatus = MDHCTPENGINE_AUTOLOAD_INCOMPLETE;
    MDHCTP_EngineRegistrationState = MDHCTP_REG_CONFIRM_ASKED;
    return MediaMove(MDHCTP_MEDIA_PARTLY_ON_DRUM);
}

// The engine waits for the load table's verdict; a verified registration is
// confirmed, an abandoned one ends the load released.
bool RegistrationWait() {
    u32 state = 0;
    const MdhctpPoll poll = MDHCTPKIT_PollUntil(
        P,
        [&] {
            state = MDHCTP_LoadTableRegistrationState.load();
            return state == MDHCTP_REG_VERIFIED || state == MDHCTP_REG_ABANDONED;
        },
        HANDSHAKE_POLL);
    if (poll != MdhctpPoll::MET)
        return false;
    if (state == MDHCTP_REG_VERIFIED) {
        MDHCTP_EngineRegistrationState = MDHCTP_REG_CONFIRMED;
        return true;
    }
    MDHCTPENGINE_AutoLoadStatus = MDHCTPENGINE_AUTOLOAD_FAILED;
    MDHCORE_FlagSet(P, MDH_FLAG_RELEASED, true);
    MDH_Processors[P].jump_request = RELEASED_TABLE;
    return false;
}

bool LoadEnd() {
    if (!MediaMove(MDHCTP_MEDIA_ON_DRUM))
        return false;
    MDHCTPENGINE_AutoLoadStatus = MDHCTPENGINE_AUTOLOAD_COMPLETE;
    return true;
}

} // namespace

#define MDHCTPENGINE_LEAST_TABLE(name, step)                                                       \
    const MDH_SequenceStep name[] = {                                                              \
        {"Engine Command: Run", step, MDH_STEP_NONE, MDH_STEP_NONE, MDH_POLICY_SUSPEND},           \
        {"Engine Command: End", nullptr, MDH_STEP_NONE, MDH_STEP_NONE, MDH_POLICY_BRANCH},         \
    }

MDHCTPENGINE_LEAST_TABLE(MDHCTPENGINE_CALIBRATE_TABLE, Plain);
MDHCTPENGINE_LEAST_TABLE(MDHCTPENGINE_PLATE_LENGTH_SENSOR_CALIBRATE_TABLE, Plain);
MDHCTPENGINE_LEAST_TABLE(MDHCTPENGINE_INIT_TABLE, Plain);
MDHCTPENGINE_LEAST_TABLE(MDHCTPENGINE_LOAD_TABLE, Load);
MDHCTPENGINE_LEAST_TABLE(MDHCTPENGINE_RELEASE_TABLE, Plain);
MDHCTPENGINE_LEAST_TABLE(MDHCTPENGINE_UNLOAD_TABLE, Unload);
MDHCTPENGINE_LEAST_TABLE(MDHCTPENGINE_AUTO_CALIBRATE_DUMMY_TABLE, Plain);
MDHCTPENGINE_LEAST_TABLE(MDHCTPENGINE_AUTO_CALIBRATE_TABLE, Plain);
MDHCTPENGINE_LEAST_TABLE(MDHCTPENGINE_AUTO_INIT_TABLE, Plain);
MDHCTPENGINE_LEAST_TABLE(MDHCTPENGINE_AUTO_LOAD_START_TABLE, LoadStart);
MDHCTPENGINE_LEAST_TABLE(MDHCTPENGINE_AUTO_LOAD_MIDDLE_TABLE, RegistrationWait);
MDHCTPENGINE_LEAST_TABLE(MDHCTPENGINE_AUTO_LOAD_END_TABLE, LoadEnd);
MDHCTPENGINE_LEAST_TABLE(MDHCTPENGINE_AUTO_UNLOAD_PREPARE_TABLE, Plain);
MDHCTPENGINE_LEAST_TABLE(MDHCTPENGINE_AUTO_UNLOAD_START_TABLE, Unload);
MDHCTPENGINE_LEAST_TABLE(MDHCTPENGINE_AUTO_UNLOAD_END_TABLE, Plain);
MDHCTPENGINE_LEAST_TABLE(MDHCTPENGINE_AUTO_RELEASE_TABLE, Plain);

#undef MDHCTPENGINE_LEAST_TABLE

void MDHCTPENGINE_TablesCheck() {
    for (const MDH_SequenceStep* table :
         {MDHCTPENGINE_CALIBRATE_TABLE, MDHCTPENGINE_PLATE_LENGTH_SENSOR_CALIBRATE_TABLE,
          MDHCTPENGINE_INIT_TABLE, MDHCTPENGINE_LOAD_TABLE, MDHCTPENGINE_RELEASE_TABLE,
          MDHCTPENGINE_UNLOAD_TABLE, MDHCTPENGINE_AUTO_CALIBRATE_DUMMY_TABLE,
          MDHCTPENGINE_AUTO_CALIBRATE_TABLE, MDHCTPENGINE_AUTO_INIT_TABLE,
          MDHCTPENGINE_AUTO_LOAD_START_TABLE, MDHCTPENGINE_AUTO_LOAD_MIDDLE_TABLE,
          MDHCTPENGINE_AUTO_LOAD_END_TABLE, MDHCTPENGINE_AUTO_UNLOAD_PREPARE_TABLE,
          MDHCTPENGINE_AUTO_UNLOAD_START_TABLE, MDHCTPENGINE_AUTO_UNLOAD_END_TABLE,
          MDHCTPENGINE_AUTO_RELEASE_TABLE, RELEASED_TABLE})
        MDHCORE_SequenceTableCheck(table);
}
