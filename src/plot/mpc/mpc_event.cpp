// The plot engine's read-only tables: the events with their names and
// waiting texts, the client states, the outside events and the sequence
// directory.

#include "plot/mpc/mpc_private.h"

// Maps each engine event code to the name printed in traces and a short phrase for what is awaited
// while that event is pending. Lookup is a linear scan by code, so row order does not matter. The
// final MPC_EVENT_TABLE_END row must stay last, because MPCEVENT_Find stops when it reaches that
// code, and its null strings are never handed out. A code listed twice resolves to its first row.
// An event with no row here prints as UNKNOWN. For example, looking up HEAD_ZSTAGE_SET gives the
// name HEAD_ZSTAGE_SET and the phrase "Z stage to finish positioning".
const MPC_EventRecord MPC_EventTable[] = {
    {SEQUENCE_START, "SEQUENCE_START", "sequence to start"},
    {PLOT_PARAMETERS_READY, "PLOT_PARAMETERS_READY", "plot parameters to arrive"},
    {PLOT_MEDIA_READY, "PLOT_MEDIA_READY", "media to finish loading"},
    {PLOT_DATAPATH_READY, "PLOT_DATAPATH_READY", "datapath to be ready for initialization"},
    {PLOT_RESTART, "PLOT_RESTART", "plot to be restarted"},
    {ABORT, "ABORT", "abort"},
    {CANCEL, "CANCEL", "cancel"},
    {EDGE_SEARCH_REQUIRED, "EDGE_SEARCH_REQUIRED", "edge search required"},
    {EDGE_SEARCHED, "EDGE_SEARCHED", "end of edge search region"},
    {EDGE_DETECTED, "EDGE_DETECTED", "edge to be detected"},
    {EDGE_FOUND, "EDGE_FOUND", "edge to be found"},
    {REPEAT_EDGE_FIND, "REPEAT_EDGE_FIND", "edge detect to repeat"},
    {WRITE_LASER_ON, "WRITE_LASER_ON", "write laser to turn on"},
    {WRITE_LASER_OFF, "WRITE_LASER_OFF", "write laser to turn off"},
    {WRITE_LASER_SETTLED, "WRITE_LASER_SETTLED", "write laser to settle"},
    {BALANCE_DONE, "BALANCE_DONE", "stroke balance to complete"},
    {FOCUS_LEARN_ON, "FOCUS_LEARN_ON", "first focus learn to complete"},
    {FOCUS_LEARN_ADJUST, "FOCUS_LEARN_ADJUST", "focus learn to complete"},
    {FOCUS_COMPLETE, "FOCUS_COMPLETE", "focus servo to turn on"},
    {HEAD_SETUP_DONE, "HEAD_SETUP_DONE", "head setup to complete"},
    {HEAD_PLOT_READY, "HEAD_PLOT_READY", "head to be ready for plotting"},
    {HEAD_SHUT_DOWN, "HEAD_SHUT_DOWN", "head to finish shutting down"},
    {HEAD_ZSTAGE_SET, "HEAD_ZSTAGE_SET", "Z stage to finish positioning"},
    {HEAD_CONFIGURE, "HEAD_CONFIGURE", "head to configure"},
    {STROKE_BALANCE_FORCE, "STROKE_BALANCE_FORCE", "forcing of stroke balance"},
    {HEAD_MEDIA_SET, "HEAD_MEDIA_SET", "media data to be sent to head"},
    {AWAYEDGE_SEARCHED, "AWAYEDGE_SEARCHED", "end of away edge search region"},
    {AWAYEDGE_DETECTED, "AWAYEDGE_DETECTED", "away edge to be detected"},
    {AWAYEDGE_FOUND, "AWAYEDGE_FOUND", "away edge to be found"},
    {REPEAT_AWAYEDGE_FIND, "REPEAT_AWAYEDGE_FIND", "away edge detect to repeat"},
    {DRUM_EDGE_READY, "DRUM_EDGE_READY", "drum to move to edge detect strip"},
    {DRUM_SPINNING, "DRUM_SPINNING", "drum to reach imaging speed"},
    {DRUM_SHUT_DOWN, "DRUM_SHUT_DOWN", "drum to stop"},
    {DRUM_AWAYEDGE_READY, "DRUM_AWAYEDGE_READY", "drum to move to away edge detect strip"},
    {CARRIAGE_EDGE_READY, "CARRIAGE_EDGE_READY", "carriage to reach edge detect position"},
    {CARRIAGE_AT_FOCUS1, "CARRIAGE_AT_FOCUS1", "carriage to move to first focus learn position"},
    {CARRIAGE_AT_FOCUS2, "CARRIAGE_AT_FOCUS2", "carriage to move to second focus learn position"},
    {CARRIAGE_AT_IMAGE_START, "CARRIAGE_AT_IMAGE_START",
     "carriage to arrive at image start position"},
    {CARRIAGE_PLOT_READY, "CARRIAGE_PLOT_READY", "carriage to start plot mode"},
    {CARRIAGE_PLOT_END, "CARRIAGE_PLOT_END", "carriage to finish plot mode"},
    {CARRIAGE_HOME_AFTER_PLOT, "CARRIAGE_HOME_AFTER_PLOT", "carriage to return home after plot"},
    {CARRIAGE_AWAYEDGE_READY, "CARRIAGE_AWAYEDGE_READY",
     "carriage to reach away edge detect position"},
    {COLLISION_EVENT, "COLLISION_EVENT", "collision occurred"},
    {ZAC_HEAD_FOCUS_DONE, "ZAC_HEAD_FOCUS_DONE", "Z axis head focusing to complete"},
    {ZAC_ABORT_COMPLETE, "ZAC_ABORT_COMPLETE", "Z axis abort to finish"},
    {DATA_PATH_INIT, "DATA_PATH_INIT", "datapath to finish initializing"},
    {DATA_PATH_WAIT, "DATA_PATH_WAIT", "data transfer to commence"},
    {DATA_PATH_READY, "DATA_PATH_READY", "data transfer to commence"},
    {DATAPATH_CONFIGURE, "DATAPATH_CONFIGURE", "datapath to configure"},
    {SWATH_COUNT_SET, "SWATH_COUNT_SET", "swath count to be set"},
    {SWATH_COUNT_INCREMENT, "SWATH_COUNT_INCREMENT", "swath to complete"},
    {LAST_SWATH, "LAST_SWATH", "last swath to complete"},
    {LAST_IMAGE_SWATH, "LAST_IMAGE_SWATH", "last image swath to complete"},
    {MEDIA_EDGE_SETUP, "MEDIA_EDGE_SETUP", "edge setup to complete"},
    {PLOT_INITIALIZED, "PLOT_INITIALIZED", "plot to finish initializing"},
    {MEDIA_EDGE_FOUND, "MEDIA_EDGE_FOUND", "edge to be found"},
    {READY_FOR_SCSI_DATA, "READY_FOR_SCSI_DATA", "data to be ready"},
    {SCSI_TRANSFER_STARTED, "SCSI_TRANSFER_STARTED", "data to be transferred"},
    {IMAGING_COMPLETE, "IMAGING_COMPLETE", "imaging to be complete"},
    {COMMAND_COMPLETE, "COMMAND_COMPLETE", "command to be complete"},
    {COMMAND_CANCELLED, "COMMAND_CANCELLED", "command to be cancelled"},
    {STATUS_UPDATE, "STATUS_UPDATE", "status to update"},
    {SLAVE_PLOT_STARTED, "SLAVE_PLOT_STARTED", "slave plot to start"},
    {SLAVE_PLOT_READY, "SLAVE_PLOT_READY", "slave plot initialization to complete"},
    {SLAVE_HEAD_SETUP_DONE, "SLAVE_HEAD_SETUP_DONE", "slave head initialization to complete"},
    {SLAVE_HEAD_PLOT_READY, "SLAVE_HEAD_PLOT_READY", "slave head to be ready for plotting"},
    {SLAVE_FOCUS1_COMPLETE, "SLAVE_FOCUS1_COMPLETE", "slave to finish first focus learn"},
    {SLAVE_FOCUS2_COMPLETE, "SLAVE_FOCUS2_COMPLETE", "slave to finish focus learn"},
    {SLAVE_DATAPATH_READY, "SLAVE_DATAPATH_READY", "slave to finish initializing datapath"},
    {SLAVE_PLOT_COMPLETE, "SLAVE_PLOT_COMPLETE", "slave to finish exposing"},
    {SLAVE_ABORTED, "SLAVE_ABORTED", "slave to finish aborting"},
    {SLAVE_EDGE_SEARCH, "SLAVE_EDGE_SEARCH", "slave to start edge search"},
    {SLAVE_EDGE_SEARCHED, "SLAVE_EDGE_SEARCHED", "end of slave edge search region"},
    {SLAVE_EDGE_DETECTED, "SLAVE_EDGE_DETECTED", "slave edge to be detected"},
    {SLAVE_EDGE_REPEAT, "SLAVE_EDGE_REPEAT", "slave edge detect to repeat"},
    {SLAVE_CARRIAGE_EDGE, "SLAVE_CARRIAGE_EDGE", "carriage to reach slave edge detect position"},
    {SLAVE_CARRIAGE_FOCUS1, "SLAVE_CARRIAGE_FOCUS1",
     "carriage to reach first slave focus position"},
    {SLAVE_CARRIAGE_FOCUS2, "SLAVE_CARRIAGE_FOCUS2",
     "carriage to reach second slave focus position"},
    {SLAVE_FOCUS_LEARN, "SLAVE_FOCUS_LEARN", "first slave focus learn to complete"},
    {SLAVE_FOCUS_COMPLETE, "SLAVE_FOCUS_COMPLETE", "slave focus learn to complete"},
    {MASTER_EDGE_SEARCH, "MASTER_EDGE_SEARCH", "master to start edge search"},
    {MASTER_FOCUS_LEARN, "MASTER_FOCUS_LEARN", "master to start focus learn"},
    {BOTH_FOCUS_LEARN, "BOTH_FOCUS_LEARN", "master and slave to start focus learn"},
    {LSTAGE_CYCLE_DONE, "LSTAGE_CYCLE_DONE", "linear stage cycle done"},
    {HEAD_MEDIA_INIT, "HEAD_MEDIA_INIT", "head media data to be initialized"},
    {PLOT_DELAY, "PLOT_DELAY", "extra plot setup to complete"},
    {CARRIAGE_PLOT_INIT, "CARRIAGE_PLOT_INIT", "carriage to be ready for plotting"},
    {FEATURELESS_EDGE_SEARCH_REQUIRED, "FEATURELESS_EDGE_SEARCH_REQUIRED",
     "featureless edge search required"},
    {FEATURELESS_EDGE_SEARCHED, "FEATURELESS_EDGE_SEARCHED", "featureless edge to be detected"},
    {FEATURELESS_EDGE_DETECTED, "FEATURELESS_EDGE_DETECTED",
     "end of featureless edge search region"},
    {REPEAT_FEATURELESS_EDGE_FIND, "REPEAT_FEATURELESS_EDGE_FIND",
     "featureless edge detect to repeat"},
    {MASTER_FEATURELESS_EDGE_SEARCH, "MASTER_FEATURELESS_EDGE_SEARCH",
     "master to start featureless edge search"},
    {SLAVE_FEATURELESS_EDGE_SEARCH, "SLAVE_FEATURELESS_EDGE_SEARCH",
     "slave to start featureless edge search"},
    {SLAVE_FEATURELESS_EDGE_SEARCHED, "SLAVE_FEATURELESS_EDGE_SEARCHED",
     "end of slave featureless edge search region"},
    {SLAVE_FEATURELESS_EDGE_DETECTED, "SLAVE_FEATURELESS_EDGE_DETECTED",
     "slave featureless edge to be detected"},
    {SLAVE_FEATURELESS_EDGE_REPEAT, "SLAVE_FEATURELESS_EDGE_REPEAT",
     "slave featureless edge detect to repeat"},
    {FEATURELESS_AWAYEDGE_SEARCHED, "FEATURELESS_AWAYEDGE_SEARCHED",
     "end of featureless away edge search region"},
    {FEATURELESS_AWAYEDGE_DETECTED, "FEATURELESS_AWAYEDGE_DETECTED",
     "featureless away edge to be detected"},
    {SLAVE_HEAD_CONFIG_PARAM_READY, "SLAVE_HEAD_CONFIG_PARAM_READY",
     "slave head parameters to be ready for checking"},
    {PLOT_INIT_WAIT, "PLOT_INIT_WAIT", "plot engine initialization to complete"},
    {PLOT_INIT_READY, "PLOT_INIT_READY", "initialization complete"},
    {PLOT_INIT_STARTED, "PLOT_INIT_STARTED", "initialization started"},
    {CARRIAGE_AT_RUN, "CARRIAGE_AT_RUN", "carriage to reach run position"},
    {PLL_ON_STABLE, "PLL_ON_STABLE", "PLL to stabilize on"},
    {PLL_OFF_STABLE, "PLL_OFF_STABLE", "PLL to stabilize off"},
    {LATCHING_READY, "LATCHING_READY", "latching ready"},
    {LATCHING_LASER_SETUP, "LATCHING_LASER_SETUP", "latching laser setup"},
    {LATCHING_LASER_SHUTDOWN, "LATCHING_LASER_SHUTDOWN", "latching laser shutdown"},
    {LATCHING_START, "LATCHING_START", "latching start"},
    {LATCHING_COMPLETE, "LATCHING_COMPLETE", "latching complete"},
    {LATCHING_SEARCH_TARGET, "LATCHING_SEARCH_TARGET", "latching searching target"},
    {LATCHING_END, "LATCHING_END", "latching end"},
    {LATCHING_VERIFY_MOVE, "LATCHING_VERIFY_MOVE", "latching verify move"},
    {LATCHING_VERIFIED, "LATCHING_VERIFIED", "latching verified"},
    {SLAVE_LATCH_COMPLETE, "SLAVE_LATCH_COMPLETE", "slave latch complete"},
    {SLAVE_LATCH_END, "SLAVE_LATCH_END", "slave latch end"},
    {CARRIAGE_POSITION_INIT, "CARRIAGE_POSITION_INIT", "carriage position initialized"},
    {FOCUS_LASER_READY_EDGE, "FOCUS_LASER_READY_EDGE", "focus laser ready (edge)"},
    {FOCUS_LASER_READY, "FOCUS_LASER_READY", "focus laser ready"},
    {EDGE_DETECT_PREPARE, "EDGE_DETECT_PREPARE", "edge detect prepare"},
    {SLAVE_EDGE_DETECT_PREPARE, "SLAVE_EDGE_DETECT_PREPARE", "slave edge detect prepare"},
    {PLOT_PARAMETERS_INIT, "PLOT_PARAMETERS_INIT", "plot parameters initialized"},
    {DATA_CRC_CHECK, "DATA_CRC_CHECK", "data CRC check"},
    {DATA_CRC_CHECKED, "DATA_CRC_CHECKED", "raster data CRC value from workstation"},
    {CARRIAGE_STOPPED, "CARRIAGE_STOPPED", "carriage to stop"},
    {LEADING_SCANLINES_SET, "LEADING_SCANLINES_SET", "leading scanlines to be set"},
    {OUTPUT_PPS_SET, "OUTPUT_PPS_SET", "output pixels per stroke to be set"},
    {MPC_EVENT_TABLE_END, nullptr, nullptr},
};

// Pairs the events that move the client-visible state with the state each one sets:
// PLOT_INIT_STARTED sets MPC_STATE_INIT_STARTED, MEDIA_EDGE_SETUP sets
// MPC_STATE_PARAMETERS_WANTED, and so on through COMMAND_COMPLETE. Eight events are listed, and
// any other event has no entry here. The {0, 0} pair is the end marker, so new rows go before it.
const MPC_ClientStatus MPC_ClientStatusMap[] = {
    {PLOT_INIT_STARTED, MPC_STATE_INIT_STARTED},
    {MEDIA_EDGE_SETUP, MPC_STATE_PARAMETERS_WANTED},
    {PLOT_INITIALIZED, MPC_STATE_PLOT_INITIALIZED},
    {MEDIA_EDGE_FOUND, MPC_STATE_EDGE_FOUND},
    {READY_FOR_SCSI_DATA, MPC_STATE_DATA_WANTED},
    {SCSI_TRANSFER_STARTED, MPC_STATE_IMAGING},
    {IMAGING_COMPLETE, MPC_STATE_IMAGING_COMPLETE},
    {COMMAND_COMPLETE, MPC_STATE_COMPLETE},
    {0, 0},
};

// Translates the three event codes of the outside interface into the engine's own codes. The
// outside MPC_EVENT_* value is the first member and the internal event it stands for is the
// second; for example MPC_EVENT_MEDIA_READY becomes PLOT_MEDIA_READY. A zero pair ends the table,
// so new rows go before it.
const MPC_ApiEvent MPC_ApiEventMap[] = {
    {MPC_EVENT_PLOT_PARAMETERS_READY, PLOT_PARAMETERS_READY},
    {MPC_EVENT_MEDIA_READY, PLOT_MEDIA_READY},
    {MPC_EVENT_DATAPATH_READY, PLOT_DATAPATH_READY},
    {0, 0},
};

// Lists each sequence the engine can run with its identifier, the name shown to users and the
// function that carries it out. There are seven sequences, from Init to Position Head. The
// all-null row ends the table, and new rows go before it.
const MPC_SequenceEntry MPC_SequenceDirectory[] = {
    {MPC_SEQ_INIT, "Init", MPCSEQ_Init},
    {MPC_SEQ_PLOT, "Plot", MPCSEQ_Plot},
    {MPC_SEQ_EDGE_TEST, "Edge Test", MPCSEQ_EdgeTest},
    {MPC_SEQ_STROKE_BALANCE, "Stroke Balance", MPCSEQ_StrokeBalance},
    {MPC_SEQ_HEADTEST, "HeadTest", MPCSEQ_HeadTest},
    {MPC_SEQ_MEDIA_SET, "Media Set", MPCSEQ_MediaSet},
    {MPC_SEQ_POSITION_HEAD, "Position Head", MPCSEQ_PositionHead},
    {0, nullptr, nullptr},
};

namespace {

// Returns the first row whose code matches, or nullptr when the scan reaches the end row without a
// match. Searching for MPC_EVENT_TABLE_END itself also yields nullptr, because the loop stops
// before comparing that row.
const MPC_EventRecord* MPCEVENT_Find(u32 code) {
    for (const MPC_EventRecord* r = MPC_EventTable; r->code != MPC_EVENT_TABLE_END; ++r) {
        // Only the numeric code is compared; the name and phrase play no part in lookup.
        if (r->code == code) {
            // The pointer is into a static const array, so callers may keep it for the life of the
            // program.
            return r;
        }
    }
    return nullptr;
}

} // namespace

// Gives the event's trace name. An unknown code gives the literal UNKNOWN, so callers get a
// printable string and never null; every row the search can return carries a non-null name.
const char* MPCCORE_EventNameGet(u32 code) {
    const MPC_EventRecord* r = MPCEVENT_Find(code);
    return r != nullptr ? r->name : "UNKNOWN";
}

// Gives the phrase for what is being waited on, falling back to Unknown for codes with no row.
// Some rows share a phrase, for instance DATA_PATH_WAIT and DATA_PATH_READY, or EDGE_FOUND and
// MEDIA_EDGE_FOUND. The phrase alone therefore does not identify the event; use the name for that.
const char* MPCCORE_EventWaitTextGet(u32 code) {
    const MPC_EventRecord* r = MPCEVENT_Find(code);
    return r != nullptr ? r->wait_text : "Unknown";
}
