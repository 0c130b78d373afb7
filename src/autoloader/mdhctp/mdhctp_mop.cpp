// The autoloader's console commands.
//
// Every leaf of the block runs through one handler, MDHCTPMOP_Leaf: it
// rebuilds the path the line matched (the keywords and argument names up to
// the first optional record) and finds the leaf by that path in the leaf
// table. Most leaves send one command code to one of the seven processors
// and leave the console command open; the processor's answer completes it
// through MDHMOP_CallbackFn. Codes belong to their processor: the same code
// means different things to different processors, so every leaf names both.

#include <cstdio>
#include <cstring>

#include "autoloader/mdhctp/mdhctp_cassette.h"
#include "autoloader/mdhctp/mdhctp_ejector.h"
#include "autoloader/mdhctp/mdhctp_engine.h"
#include "autoloader/mdhctp/mdhctp_handoff.h"
#include "autoloader/mdhctp/mdhctp_loadtable.h"
#include "autoloader/mdhctp/mdhctp_mop.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "framework/mon/mon.h"
#include "framework/vbs/vbs.h"
#include "media/mds/mds.h"
#include "plot/mpc/mpc.h"
#include "product/prdctp/prdctp.h"

namespace {

// Output class passed to every MOP_Printf call in this block.
constexpr u16 CLASS = 2;
// Timeout that MDHCTPMOP_Leaf passes to MOP_CommandBegin for every command it opens.
constexpr u16 TIMEOUT = 30;
// Size of the static buffer that holds the matched path, and of the text buffer Unmapped uses;
// PathGet stops writing once a name would not fit.
constexpr u16 PATH_BYTES = 128;
// Highest media index MediaOptionsApply accepts; the range is 1..16, so both 0 and 17 end the
// command with an error.
constexpr u32 MEDIA_INDEX_MAX = 16;

// ---- Leaves -------------------------------------------------------------------------------------

enum class Kind : u8 {
    // Handled by LeafSend: the code is either the leaf's own or the one its keyword chooses, and
    // the flags decide between a plain send and an arguments record.
    SEND,   // one code, or the code a keyword chooses
    // Prints the processor's status line with a header, then calls the leaf's display function,
    // then completes at once; nothing is sent.
    STATUS, // status line and the device's display
    CUSTOM, // its own function
};

// What a send does besides sending.
constexpr u8 ARGS = 0x01;  // sends an arguments record
// Only ArgumentsSend reads this flag, so it has effect only together with ARGS; it is applied
// before the media options and the leaf's preparation, which can overwrite it.
constexpr u8 DRUM = 0x02;  // ... overwritten with the media on the drum first
// ArgumentsSend fills g_pairs[leaf.pair - 1] from the distance or position and the velocity
// arguments, then points the record's motion_parameters at it.
constexpr u8 PAIR = 0x04;  // fills the leaf's jog or move pair
// MediaOptionsApply copies the typed media options into the record; a bad media index ends the
// command there, and the record is released without being sent.
constexpr u8 MEDIA = 0x08; // applies the media options
// Only the trace in Sent is suppressed; the send and its later completion are unchanged.
constexpr u8 QUIET = 0x10; // no "Command sent properly" trace
// LeafSend runs BayValid before it chooses a code or takes an arguments record, so a bad number
// ends the command without any send.
constexpr u8 BAY = 0x20;   // takes a cassette number 1 .. the bay count

// A keyword's choice: the first (and second) keyword value and the code it
// sends. A value the table does not list sends nothing: the command ends
// with a parameter error.
constexpr u32 ANY = 0xFFFFFFFFu;    // any second value, or none
// LeafSend also passes this value when the leaf has no second keyword, so a row with second ==
// ABSENT matches exactly when the second word is missing. For example, in C_LEC, "lec on" picks
// 7654 and "lec on force" skips that row and picks 7655.
constexpr u32 ABSENT = 0xFFFFFFFEu; // the second keyword was not given
// A row of a leaf's choice table. LeafSend scans the rows in order and takes the first whose value
// matches and whose second is ANY or equal, so specific rows must come before the ANY rows for the
// same value.
struct Choice {
    // The value the leaf's key argument returns through Value(), for example V_DN (2) for the
    // typed word "dn".
    u32 value;
    // Either ANY, ABSENT, or a value that SecondValue can return for the leaf's second argument.
    u32 second;
    // Sent to the leaf's processor. Codes repeat across processors, for example 7409 is both the
    // cassette door and the picker arm.
    u16 code;
    // For example, the leaf "fetcher jog ..." has flags 0, and its ssdropoff row adds ARGS | DRUM,
    // so only that jog goes through ArgumentsSend.
    u8 flags; // added to the leaf's
};

// Declared ahead because the Custom function pointer type below takes a Leaf by reference.
struct Leaf;
using Custom = u16 (*)(MopCmdContext context, const Leaf& leaf);
using Prepare = void (*)(MDS_Arguments* arguments);

// One entry of LEAVES, describing what MDHCTPMOP_Leaf does for one matched path. Kind selects
// which fields are read: SEND uses code/flags/key/choices/prepare/pair, STATUS uses display, and
// CUSTOM uses custom.
struct Leaf {
    // Compared with strcmp against PathGet's output: the keyword and argument names of the
    // non-optional records, joined by single spaces, for example "cassette position cassettenum".
    // The comparison is case sensitive.
    const char* path;
    // Target of every send and of the status line. Own leaves default to MDHCTP_ENGINE, and
    // CassetteStop reads this field to send its stop code.
    u16 processor;
    Kind kind;
    // Used only when key is null; keyed leaves get their code from the chosen row instead.
    u16 code;
    u8 flags;
    // Read with Value() and matched against each row's value; it is also the argument Unmapped
    // quotes when no row matches.
    const char* key;    // the keyword argument that chooses the code
    // Read with SecondValue, which scans the matched tokens, because this argument may be an
    // optional record that PathGet left out of the path.
    const char* second; // a second keyword argument
    // Table of rows scanned by LeafSend; count is its length, taken from the array size in Keyed.
    const Choice* choices;
    u8 count;
    // Called by MDHCTPMOP_Leaf after the status line, with the console context, for STATUS leaves.
    MdhctpDisplay display;
    Custom custom;
    // Runs on the arguments path only, after the drum media, media options and pair have been
    // written, so any field it sets wins over those values.
    Prepare prepare;
    // Only Move sets this field, to a distinct pair each, so no two jog or move leaves share
    // storage; ArgumentsSend indexes g_pairs with pair - 1 whenever PAIR is set.
    u8 pair; // 1..10: the leaf's jog or move pair
};

// A fixed-code leaf. With the default flags 0 it takes PlainSend, and it needs ARGS for a prepare
// function to run.
constexpr Leaf Send(const char* path, u16 p, u16 code, u8 flags = 0, Prepare prepare = nullptr) {
    return {path,    p, Kind::SEND, code,    flags,   nullptr, nullptr,
            nullptr, 0, nullptr,    nullptr, prepare, 0};
}

// Builds a leaf whose code comes from the chosen row; N is deduced from the array, so count always
// matches the table.
template <std::size_t N>
constexpr Leaf Keyed(const char* path, u16 p, const char* key, const Choice (&choices)[N],
                     u8 flags = 0, const char* second = nullptr) {
    return {path,    p,       Kind::SEND, 0, flags, key, second, choices, static_cast<u8>(N),
            nullptr, nullptr, nullptr,    0};
}

// A jog or move leaf. It always sends an arguments record carrying the drum media and its own pair
// from g_pairs.
constexpr Leaf Move(const char* path, u16 p, u16 code, u8 pair) {
    return {path,    p,       Kind::SEND, code, ARGS | DRUM | PAIR, nullptr, nullptr, nullptr, 0,
            nullptr, nullptr, nullptr,    pair};
}

// A leaf that only shows status; its processor chooses the status line.
constexpr Leaf Status(const char* path, u16 p, MdhctpDisplay display) {
    return {path,    p, Kind::STATUS, 0,       0,       nullptr, nullptr,
            nullptr, 0, display,      nullptr, nullptr, 0};
}

// A leaf run by its own function; processor is passed on for functions that send, for example
// CassetteStop.
constexpr Leaf Own(const char* path, Custom custom, u16 p = MDHCTP_ENGINE) {
    return {path, p, Kind::CUSTOM, 0, 0, nullptr, nullptr, nullptr, 0, nullptr, custom, nullptr, 0};
}

// The ten jog and move pairs; the processor reads its pair when it starts
// the move.
MdhctpServiceMove g_pairs[10];

// Reads a matched argument's value through MOP_ArgGet and narrows it to 32 bits. The value starts
// at 0 before the read.
u32 Value(const char* name) {
    uword value = 0;
    MOP_ArgGet(name, &value);
    return static_cast<u32>(value);
}

// Checks presence first, so an argument that was not typed gives the caller's default instead of
// whatever Value would read.
u32 ValueOr(const char* name, u32 absent) {
    return MOP_ArgPresent(name) ? Value(name) : absent;
}

// ---- Keyword sets -------------------------------------------------------------------------------

// The values every keyword delivers, shared by the whole block.
enum : u32 {
    // The values overlap on purpose: Value() only ever compares a keyword's value against the
    // choice table of the same keyword set, so only values within one set need to differ. V_OFF,
    // V_LOCK and V_UP can all be 0.
    V_OFF = 0,
    V_LOCK = 0,
    V_UP = 0,
    V_FAST = 0,
    V_TILT = 0,
    V_ROTATE = 0,
    V_HOME = 0,
    V_HIGH = 0,
    V_ON = 1,
    V_UNLOCK = 1,
    V_DOWN = 1,
    V_SLOW = 1,
    V_UNTILT = 1,
    V_UNROTATE = 1,
    V_LOW = 1,
    // "dn" gives 2, not V_DOWN's 1, so every up/down choice table lists V_DN as its own row with
    // the down code; a table without that row would leave "dn" unmapped.
    V_DN = 2,
    V_PICK = 2,
    V_ZERO = 2,
    V_IN = 3,
    V_HANDOFF = 3,
    V_OUT = 4,
    V_HOMEHANDOFF = 4,
    V_OPEN = 5,
    V_AWAYHANDOFF = 5,
    V_CLOSE = 6,
    V_PARK = 6,
    V_NEUTRAL = 7,
    V_HOMEPARK = 7,
    // The short form "n" gives 8 rather than V_NEUTRAL's 7, so the load table cup tables map both
    // values to the neutral code.
    V_N = 8,
    V_AWAYPARK = 8,
    V_SSGRAB = 9,
    V_SSGRAB1 = 10,
    V_SSGRAB2 = 11,
    V_SSPINCH = 12,
    V_SSDROPOFF = 13,
    V_MEASURE = 14,
    V_PUSH = 15,
    V_HOMEPUSH = 16,
    V_AWAYPUSH = 17,
    V_GRAB = 18,
    V_REG = 19,
    V_UT_ROTATE = 20,
    V_LOAD = 21,
    V_UNLOAD = 22,
    V_EJECT = 23,
    V_UT_TILT = 24,
    // MhCycleTestSet tests only for nonzero, so V_ENABLE must stay the nonzero one of the pair.
    V_ENABLE = 1,
    V_DISABLE = 0,
};

// clang-format off
constexpr MopArgKeyword ON_OFF[] = {{"on", "On", V_ON}, {"off", "Off", V_OFF}};
constexpr MopArgKeyword OPEN_CLOSE[] = {{"open", "Open", V_OPEN}, {"close", "Close", V_CLOSE}};
// Both "down" and "dn" carry the label "Down", but they deliver different values, as noted above.
constexpr MopArgKeyword UP_DOWN[] = {{"up", "Up", V_UP}, {"down", "Down", V_DOWN}, {"dn", "Down", V_DN}};
constexpr MopArgKeyword IN_OUT[] = {{"in", "In", V_IN}, {"out", "Out", V_OUT}};
constexpr MopArgKeyword LOCK_UNLOCK[] = {{"lock", "Lock", V_LOCK}, {"unlock", "Unlock", V_UNLOCK}};
constexpr MopArgKeyword ENABLE_DISABLE[] = {{"enable", "Enable", V_ENABLE}, {"disable", "Disable", V_DISABLE}};
constexpr MopArgKeyword UP_DOWN_NEUTRAL[] = {{"up", "Up", V_UP}, {"down", "Down", V_DOWN}, {"dn", "Down", V_DN},
                                             {"neutral", "Neutral", V_NEUTRAL}, {"n", "Neutral", V_N}};
// Values here must stay distinct: lock 0, pick 2, load 21, unload 22 and eject 23 select rows in
// C_MCU_MOVE.
constexpr MopArgKeyword MCU_POSITIONS[] = {{"pick", "Pick position", V_PICK}, {"lock", "Lock position", V_LOCK},
                                           {"eject", "Eject position", V_EJECT}, {"load", "Load position", V_LOAD},
                                           {"unload", "Unload position", V_UNLOAD}};
constexpr MopArgKeyword FAST_SLOW[] = {{"fast", "Fast", V_FAST}, {"slow", "Slow", V_SLOW}};
constexpr MopArgKeyword TILT_UNTILT[] = {{"tilt", "Tilt", V_TILT}, {"untilt", "Untilt", V_UNTILT}};
constexpr MopArgKeyword ROTATE_UNROTATE[] = {{"rotate", "Rotate", V_ROTATE}, {"unrotate", "Unrotate", V_UNROTATE}};
// A single-word list whose value is V_UT_TILT (24), matched only by C_UT_JOG_TILT.
constexpr MopArgKeyword TILT[] = {{"tilt", "Tilt position", V_UT_TILT}};
constexpr MopArgKeyword HIGH_LOW_ZERO[] = {{"high", "High", V_HIGH}, {"low", "Low", V_LOW}, {"zero", "Zero", V_ZERO}};
constexpr MopArgKeyword FETCHER_JOGS[] = {{"ssgrab1", "Slipsheet grab 1", V_SSGRAB1}, {"ssgrab2", "Slipsheet grab 2", V_SSGRAB2},
                                          {"sspinch", "Slipsheet pinch", V_SSPINCH}, {"ssdropoff", "Slipsheet drop off", V_SSDROPOFF}};
constexpr MopArgKeyword FETCHER_MOVES[] = {{"home", "Home", V_HOME}, {"pick", "Pick", V_PICK}, {"handoff", "Handoff", V_HANDOFF},
                                           {"homehandoff", "Home handoff", V_HOMEHANDOFF}, {"awayhandoff", "Away handoff", V_AWAYHANDOFF},
                                           {"homepark", "Home park", V_HOMEPARK}, {"awaypark", "Away park", V_AWAYPARK},
                                           {"ssgrab", "Slipsheet grab", V_SSGRAB}, {"ssdropoff", "Slipsheet drop off", V_SSDROPOFF},
                                           {"measure", "Measure", V_MEASURE}};
constexpr MopArgKeyword LT_MOVES[] = {{"home", "Home", V_HOME}, {"grab", "Grab", V_GRAB}, {"reg", "Registration", V_REG}, {"park", "Park", V_PARK}};
constexpr MopArgKeyword UT_MOVES[] = {{"home", "Home", V_HOME}, {"grab", "Grab", V_GRAB}, {"rotate", "Rotate", V_UT_ROTATE}, {"eject", "Eject", V_EJECT}};
constexpr MopArgKeyword EJ_MOVES[] = {{"home", "Home", V_HOME}, {"push", "Push", V_PUSH}, {"homepush", "Home push", V_HOMEPUSH},
                                      {"awaypush", "Away push", V_AWAYPUSH}, {"eject", "Eject", V_EJECT}, {"park", "Park", V_PARK}};

// The name string given here is the argument name: it is what PathGet writes into the path, what a
// leaf's key names, and what Value() reads, so these three places must agree letter for letter.
constexpr MopArgDescriptor K_ON_OFF = MOP_KEYWORD_LIST("on|off", ON_OFF);
constexpr MopArgDescriptor K_OPEN_CLOSE = MOP_KEYWORD_LIST("open|close", OPEN_CLOSE);
constexpr MopArgDescriptor K_UP_DOWN = MOP_KEYWORD_LIST("up|down|dn", UP_DOWN);
constexpr MopArgDescriptor K_IN_OUT = MOP_KEYWORD_LIST("in|out", IN_OUT);
constexpr MopArgDescriptor K_LOCK_UNLOCK = MOP_KEYWORD_LIST("lock|unlock", LOCK_UNLOCK);
constexpr MopArgDescriptor K_ENABLE_DISABLE = MOP_KEYWORD_LIST("enable|disable", ENABLE_DISABLE);
constexpr MopArgDescriptor K_UP_DOWN_NEUTRAL = MOP_KEYWORD_LIST("up|down|dn|neutral|n", UP_DOWN_NEUTRAL);
constexpr MopArgDescriptor K_MCU_POSITIONS = MOP_KEYWORD_LIST("pick|lock|eject|load|unload", MCU_POSITIONS);
constexpr MopArgDescriptor K_FAST_SLOW = MOP_KEYWORD_LIST("fast|slow", FAST_SLOW);
constexpr MopArgDescriptor K_TILT_UNTILT = MOP_KEYWORD_LIST("tilt|untilt", TILT_UNTILT);
constexpr MopArgDescriptor K_ROTATE_UNROTATE = MOP_KEYWORD_LIST("rotate|unrotate", ROTATE_UNROTATE);
constexpr MopArgDescriptor K_TILT = MOP_KEYWORD_LIST("tilt", TILT);
constexpr MopArgDescriptor K_HIGH_LOW_ZERO = MOP_KEYWORD_LIST("high|low|zero", HIGH_LOW_ZERO);
constexpr MopArgDescriptor K_FETCHER_JOGS = MOP_KEYWORD_LIST("ssgrab1|ssgrab2|sspinch|ssdropoff", FETCHER_JOGS);
constexpr MopArgDescriptor K_FETCHER_MOVES = MOP_KEYWORD_LIST("home|pick|handoff|homehandoff|awayhandoff|homepark|awaypark|ssgrab|ssdropoff|measure", FETCHER_MOVES);
constexpr MopArgDescriptor K_LT_MOVES = MOP_KEYWORD_LIST("home|grab|reg|park", LT_MOVES);
constexpr MopArgDescriptor K_UT_MOVES = MOP_KEYWORD_LIST("home|grab|rotate|eject", UT_MOVES);
constexpr MopArgDescriptor K_EJ_MOVES = MOP_KEYWORD_LIST("home|push|homepush|awaypush|eject|park", EJ_MOVES);

// The codes keywords choose. "dn" is down and "n" neutral.
constexpr Choice C_ZSTAGE_LOCK[] = {{V_LOCK, ANY, 7617, 0}, {V_UNLOCK, ANY, 7618, 0}};
constexpr Choice C_DRUM_VAC[] = {{V_ON, ANY, 7613, 0}, {V_OFF, ANY, 7614, 0}};
constexpr Choice C_PLATEDOOR[] = {{V_OPEN, ANY, 7624, 0}, {V_CLOSE, ANY, 7625, 0}};
constexpr Choice C_ROLLER[] = {{V_ON, ANY, 7628, 0}, {V_OFF, ANY, 7627, 0}};
constexpr Choice C_TEC[] = {{V_ON, ANY, 7636, 0}, {V_OFF, ANY, 7635, 0}};
constexpr Choice C_TEC_LOCK[] = {{V_LOCK, ANY, 7637, 0}, {V_UNLOCK, ANY, 7638, 0}};
// The scan runs in order: off matches first, then on with no "force" (ABSENT) gives 7654, then on
// with "force" falls past the ABSENT row to the ANY row and gives 7655. The ABSENT row must stay
// ahead of the ANY row.
constexpr Choice C_LEC[] = {{V_OFF, ANY, 7652, 0}, {V_ON, ABSENT, 7654, 0}, {V_ON, ANY, 7655, 0}};
constexpr Choice C_CASS_DOOR[] = {{V_OPEN, ANY, 7408, 0}, {V_CLOSE, ANY, 7409, 0}};
// Down and dn both send 7413, because the keyword delivers 1 and 2 for them.
constexpr Choice C_CARTPIN[] = {{V_UP, ANY, 7412, 0}, {V_DOWN, ANY, 7413, 0}, {V_DN, ANY, 7413, 0}};
// The second keyword is the optional "fast|slow". For "cassette up fast" SecondValue returns
// V_FAST (0), which hits 7414; for "slow" (1), or when speed is omitted (ABSENT), the fast rows
// fail and the ANY row gives 7416.
constexpr Choice C_MCU[] = {
    {V_UP, V_FAST, 7414, 0}, {V_DOWN, V_FAST, 7415, 0}, {V_DN, V_FAST, 7415, 0},
    {V_UP, ANY, 7416, 0}, {V_DOWN, ANY, 7417, 0}, {V_DN, ANY, 7417, 0},
};
// The key is the raw number under "cassette move", not a keyword: 0..4 send 7419, 7420, 7421, 7423
// and 7424. Any other number has no row and ends with a parameter error; there is no bay check
// here.
constexpr Choice C_MCU_LEVEL[] = {{0, ANY, 7419, 0}, {1, ANY, 7420, 0}, {2, ANY, 7421, 0}, {3, ANY, 7423, 0}, {4, ANY, 7424, 0}};
// The second keyword is required and V_UP is 0. "pick up" sends 7425 and "pick down" or "pick dn"
// sends 7426, both with the arguments record. Lock and eject share 7427/7428, and load and unload
// share 7429/7430, all without one.
constexpr Choice C_MCU_MOVE[] = {
    {V_PICK, V_UP, 7425, ARGS | DRUM}, {V_PICK, ANY, 7426, ARGS | DRUM},
    {V_LOCK, V_UP, 7427, 0}, {V_LOCK, ANY, 7428, 0}, {V_EJECT, V_UP, 7427, 0}, {V_EJECT, ANY, 7428, 0},
    {V_LOAD, V_UP, 7429, 0}, {V_LOAD, ANY, 7430, 0}, {V_UNLOAD, V_UP, 7429, 0}, {V_UNLOAD, ANY, 7430, 0},
};
constexpr Choice C_PICKER_ARM[] = {{V_UP, ANY, 7409, 0}, {V_DOWN, ANY, 7410, 0}, {V_DN, ANY, 7410, 0}};
constexpr Choice C_PICKER_CUPS[] = {{V_ON, ANY, 7411, 0}, {V_OFF, ANY, 7412, 0}};
constexpr Choice C_PICKER_SLIDER[] = {{V_IN, ANY, 7413, 0}, {V_OUT, ANY, 7414, 0}};
// The fetcher's codes start at 12816; 12816 through 12820 also appear in C_EJ_MOVES, but there
// they go to the ejector.
constexpr Choice C_FET_CUPS[] = {{V_UP, ANY, 12816, 0}, {V_DOWN, ANY, 12817, 0}, {V_DN, ANY, 12817, 0}};
constexpr Choice C_FET_VAC[] = {{V_ON, ANY, 12818, 0}, {V_OFF, ANY, 12819, 0}};
constexpr Choice C_FET_AIRJET[] = {{V_ON, ANY, 12820, 0}, {V_OFF, ANY, 12821, 0}};
constexpr Choice C_FET_WEDGE[] = {{V_UP, ANY, 12822, 0}, {V_DOWN, ANY, 12823, 0}, {V_DN, ANY, 12823, 0}};
constexpr Choice C_FET_ICUP[] = {{V_UP, ANY, 12824, 0}, {V_DOWN, ANY, 12825, 0}, {V_DN, ANY, 12825, 0}};
constexpr Choice C_FET_OCUP[] = {{V_UP, ANY, 12826, 0}, {V_DOWN, ANY, 12827, 0}, {V_DN, ANY, 12827, 0}};
// Both rows add ARGS | DRUM, so switching the slipsheet vacuum either way sends the drum media
// with the code.
constexpr Choice C_FET_SSVAC[] = {{V_ON, ANY, 12828, ARGS | DRUM}, {V_OFF, ANY, 12829, ARGS | DRUM}};
constexpr Choice C_FET_SSEJECT[] = {{V_ON, ANY, 12830, 0}, {V_OFF, ANY, 12831, 0}};
// Only ssdropoff sends an arguments record; the other three jogs are plain sends.
constexpr Choice C_FET_JOGS[] = {{V_SSGRAB1, ANY, 12853, 0}, {V_SSGRAB2, ANY, 12854, 0}, {V_SSPINCH, ANY, 12855, 0},
                                 {V_SSDROPOFF, ANY, 12856, ARGS | DRUM}};
// Home, pick, homepark, awaypark and ssgrab are plain sends; the handoff, drop-off and measure
// moves carry the drum media.
constexpr Choice C_FET_MOVES[] = {
    {V_HOME, ANY, 12858, 0}, {V_PICK, ANY, 12859, 0}, {V_HANDOFF, ANY, 12860, ARGS | DRUM},
    {V_HOMEHANDOFF, ANY, 12861, ARGS | DRUM}, {V_AWAYHANDOFF, ANY, 12862, ARGS | DRUM},
    {V_HOMEPARK, ANY, 12863, 0}, {V_AWAYPARK, ANY, 12864, 0}, {V_SSGRAB, ANY, 12865, 0},
    {V_SSDROPOFF, ANY, 12866, ARGS | DRUM}, {V_MEASURE, ANY, 12867, ARGS | DRUM},
};
constexpr Choice C_PL_SEPARATOR[] = {{V_ON, ANY, 12832, 0}, {V_OFF, ANY, 12833, 0}};
constexpr Choice C_PL_FLOAT[] = {{V_ON, ANY, 12834, 0}, {V_OFF, ANY, 12835, 0}};
// V_HIGH is 0, V_LOW 1 and V_ZERO 2, which send 12836, 12837 and 12838.
constexpr Choice C_PL_LEVEL[] = {{V_HIGH, ANY, 12836, 0}, {V_LOW, ANY, 12837, 0}, {V_ZERO, ANY, 12838, 0}};
// Out (4) sends 12839 and in (3) sends 12840; this table's order is the reverse of the keyword
// list, which does not matter to the scan.
constexpr Choice C_PL_MIRROR[] = {{V_OUT, ANY, 12839, 0}, {V_IN, ANY, 12840, 0}};
constexpr Choice C_PL_SSSENSOR[] = {{V_ON, ANY, 12841, 0}, {V_OFF, ANY, 12842, 0}};
constexpr Choice C_SSR_ROLLER[] = {{V_ON, ANY, 12843, 0}, {V_OFF, ANY, 12844, 0}};
constexpr Choice C_SSR_ROLLER_OPEN[] = {{V_OPEN, ANY, 12845, 0}, {V_CLOSE, ANY, 12846, 0}};
constexpr Choice C_SSR_COMPACTOR[] = {{V_ON, ANY, 12847, 0}, {V_OFF, ANY, 12848, 0}};
constexpr Choice C_LT_PULLOUT[] = {{V_LOCK, ANY, 7513, 0}, {V_UNLOCK, ANY, 7514, 0}};
constexpr Choice C_LT_CENTERING[] = {{V_LOCK, ANY, 7515, 0}, {V_UNLOCK, ANY, 7516, 0}};
constexpr Choice C_LT_WIFFLE[] = {{V_LOCK, ANY, 7517, 0}, {V_UNLOCK, ANY, 7518, 0}};
constexpr Choice C_LT_PLATESTOP[] = {{V_UP, ANY, 7519, 0}, {V_DOWN, ANY, 7520, 0}, {V_DN, ANY, 7520, 0}};
// Three consecutive codes: for C_LT_CENTERCUPS with 7521, up is 7521, down and dn are 7522, and
// neutral and n are 7523. The vacuum pair follows at up + 3, which is why each cup group is five
// codes apart.
#define MDHCTPMOP_LT_CUPS(name, up) \
    constexpr Choice name[] = {{V_UP, ANY, up, 0}, {V_DOWN, ANY, up + 1, 0}, {V_DN, ANY, up + 1, 0}, \
                               {V_NEUTRAL, ANY, up + 2, 0}, {V_N, ANY, up + 2, 0}}
MDHCTPMOP_LT_CUPS(C_LT_CENTERCUPS, 7521);
MDHCTPMOP_LT_CUPS(C_LT_LEFTCUPS, 7526);
MDHCTPMOP_LT_CUPS(C_LT_RIGHTCUPS, 7531);
MDHCTPMOP_LT_CUPS(C_LT_LRCUPS, 7536);
#undef MDHCTPMOP_LT_CUPS
// On sends the given code and off sends the next, for example C_LT_CENTERVAC gives 7524/7525.
#define MDHCTPMOP_ON_OFF(name, on) \
    constexpr Choice name[] = {{V_ON, ANY, on, 0}, {V_OFF, ANY, on + 1, 0}}
// Up sends the given code, and down and dn the next, for example C_UT_CENTERCUPS gives 7813/7814.
#define MDHCTPMOP_UP_DOWN(name, up) \
    constexpr Choice name[] = {{V_UP, ANY, up, 0}, {V_DOWN, ANY, up + 1, 0}, {V_DN, ANY, up + 1, 0}}
MDHCTPMOP_ON_OFF(C_LT_CENTERVAC, 7524);
MDHCTPMOP_ON_OFF(C_LT_LEFTVAC, 7529);
MDHCTPMOP_ON_OFF(C_LT_RIGHTVAC, 7534);
MDHCTPMOP_ON_OFF(C_LT_LRVAC, 7539);
// On the unload table, each cup group is four codes: cups up/down, then vacuum on/off, so
// 7813..7816 for the center cups and 7817.. for the left cups.
MDHCTPMOP_UP_DOWN(C_UT_CENTERCUPS, 7813);
MDHCTPMOP_ON_OFF(C_UT_CENTERVAC, 7815);
MDHCTPMOP_UP_DOWN(C_UT_LEFTCUPS, 7817);
MDHCTPMOP_ON_OFF(C_UT_LEFTVAC, 7819);
MDHCTPMOP_UP_DOWN(C_UT_RIGHTCUPS, 7821);
MDHCTPMOP_ON_OFF(C_UT_RIGHTVAC, 7823);
MDHCTPMOP_UP_DOWN(C_UT_LRCUPS, 7825);
MDHCTPMOP_ON_OFF(C_UT_LRVAC, 7827);
MDHCTPMOP_UP_DOWN(C_EJ_PUSHER1, 12906);
MDHCTPMOP_UP_DOWN(C_EJ_PUSHER2, 12908);
#undef MDHCTPMOP_ON_OFF
#undef MDHCTPMOP_UP_DOWN
// Only grab carries the drum media; home, reg and park are plain sends.
constexpr Choice C_LT_MOVES[] = {{V_HOME, ANY, 7546, 0}, {V_GRAB, ANY, 7547, ARGS | DRUM}, {V_REG, ANY, 7548, 0}, {V_PARK, ANY, 7549, 0}};
constexpr Choice C_UT_TILT[] = {{V_TILT, ANY, 7808, 0}, {V_UNTILT, ANY, 7809, 0}};
constexpr Choice C_UT_ROTATE[] = {{V_ROTATE, ANY, 7811, 0}, {V_UNROTATE, ANY, 7812, 0}};
// A single-row table: the jog to tilt, sent with the drum media.
constexpr Choice C_UT_JOG_TILT[] = {{V_UT_TILT, ANY, 7833, ARGS | DRUM}};
// Every unload table move sends the drum media.
constexpr Choice C_UT_MOVES[] = {{V_HOME, ANY, 7835, ARGS | DRUM}, {V_UT_ROTATE, ANY, 7836, ARGS | DRUM},
                                 {V_GRAB, ANY, 7837, ARGS | DRUM}, {V_EJECT, ANY, 7838, ARGS | DRUM}};
// Home and park are plain sends; the four pushing moves carry the drum media.
constexpr Choice C_EJ_MOVES[] = {{V_HOME, ANY, 12815, 0}, {V_PUSH, ANY, 12816, ARGS | DRUM},
                                 {V_HOMEPUSH, ANY, 12817, ARGS | DRUM}, {V_AWAYPUSH, ANY, 12818, ARGS | DRUM},
                                 {V_EJECT, ANY, 12819, ARGS | DRUM}, {V_PARK, ANY, 12820, 0}};
// clang-format on

// ---- Preparations of particular sends -----------------------------------------------------------

void CassetteBay(MDS_Arguments* a) {
    // The number was already checked against the bay count by LeafSend, because every leaf using
    // this function carries BAY, so it fits in a u8.
    a->bay = static_cast<u8>(Value("cassettenum"));
    // Set after the drum media has been read into the record, so it overrides whatever load method
    // that media had.
    a->load_method = MDS_LOAD_AUTOMATIC;
}

// A console position command keeps the trigger words the console set.
void CassettePosition(MDS_Arguments* a) {
    // The bay and load method are written first, so the mark below receives a record that already
    // names the bay.
    CassetteBay(a);
    // Called before the position mark and before the send, all on the console task.
    MDHCTPCASSETTE_TriggerSet(1);
    MDHCTPCASSETTE_ConsolePositionMark(a);
    // Cleared each time a console position command is prepared, before the cassette processor gets
    // the code.
    MDHCTP_McuAtPickPosition = 0;
}

void PickerPickStart(MDS_Arguments*) {
    // Called just before the pickstart code is sent to the picker.
    MDHCTPPICKER_TriggerSet(MDHCTP_TRIGGER_PICK);
}

void FetcherPrepare(MDS_Arguments*) {
    // Called just before the prepare code is sent to the fetcher.
    MDHCTPFETCHER_TriggerSet(MDHCTP_TRIGGER_FETCH);
}

void LoadTableRemove(MDS_Arguments*) {
    // Set before the remove code is sent to the load table.
    MDHCTPENGINE_PlateRecoverySet(2);
}

// ---- Sending ------------------------------------------------------------------------------------

u16 Sent(MopCmdContext, u8 flags) {
    // Returns 0 without completing the command: the processor's answer completes it later through
    // MDHMOP_CallbackFn.
    if ((flags & QUIET) == 0)
        VBS_Printf(MDH_DEBUG, "%s\n", "Command sent properly");
    return 0;
}

// A send with no arguments record. On a refused send the command completes at once with the send's
// status; otherwise it stays open for the callback.
u16 PlainSend(MopCmdContext context, u16 p, u16 code, u8 flags) {
    // Both the data and the callback context are null, so the callback has no record to release
    // for these sends.
    const u16 status = MDHCORE_CommandSend(p, code, nullptr, MDHMOP_CallbackFn, nullptr);
    if (status != 0)
        return MOP_CommandComplete(context, status);
    return Sent(context, flags);
}

// The media options of the engine's and the balancer's commands; false
// (with the command completed) for a media index outside 1..16.
bool MediaOptionsApply(MopCmdContext context, MDS_Arguments* a) {
    // The value is taken as microns, and the millimetre field is its truncated thousandth: 1030500
    // gives 1030.
    if (MOP_ArgPresent("mlength")) {
        a->mainscan_um = Value("mlength");
        a->mainscan_mm = static_cast<u16>(a->mainscan_um / 1000);
    }
    if (MOP_ArgPresent("slength")) {
        a->subscan_um = Value("slength");
        a->subscan_mm = static_cast<u16>(a->subscan_um / 1000);
    }
    // Thickness is copied as typed, without any conversion.
    if (MOP_ArgPresent("thickness"))
        a->thickness = Value("thickness");
    if (MOP_ArgPresent("media_type"))
        a->media_type = Value("media_type");
    // Writes the same field as media_type: the engine's options call it image_type and the
    // balancer's call it media_type. If both were present, this later write would win.
    if (MOP_ArgPresent("image_type"))
        a->media_type = Value("image_type");
    if (MOP_ArgPresent("media_index")) {
        const u32 index = Value("media_index");
        // Checked before the field is written, so a rejected index leaves the record's media_index
        // as it was. For example, 17 prints "Invalid media index 17: use 1 ... 16".
        if (index == 0 || index > MEDIA_INDEX_MAX) {
            MOP_CommandComplete(context, MOP_UNDEFINED_ERROR,
                                "Invalid media index %u: use 1 ... %u\n", index, MEDIA_INDEX_MAX);
            // The command is already complete here; the caller must release the record and must
            // not complete the command again.
            return false;
        }
        a->media_index = index;
    }
    if (MOP_ArgPresent("media_stacks"))
        a->media_stacks = static_cast<u8>(Value("media_stacks"));
    return true;
}

// Prepares an arguments record in a fixed order: drum media, console context, typed media options,
// jog/move pair, then the leaf's preparation. Each later step can overwrite an earlier one, and
// typed options win over the drum's values. On a successful send the record goes to the processor
// with itself as the callback context and is not released here.
u16 ArgumentsSend(MopCmdContext context, const Leaf& leaf, u16 code, u8 flags) {
    MDS_Arguments* a = nullptr;
    u16 status = MDS_ArgumentsTake(&a);
    // The take failed, so there is no record to release; the command completes with the take's
    // status.
    if (status != 0)
        return MOP_CommandComplete(context, status);
    if ((flags & DRUM) != 0)
        MDS_DrumMediaArgumentsGet(a);
    // Stores the console command in the record so the answer can find and complete it.
    a->console_context = context;
    if ((flags & MEDIA) != 0 && !MediaOptionsApply(context, a)) {
        MDS_ArgumentsRelease(&a);
        // MediaOptionsApply already completed the command, so this returns 0 without sending.
        return 0;
    }
    if ((flags & PAIR) != 0) {
        // The pair must be 1..10; only Move leaves set PAIR and a pair number.
        MdhctpServiceMove& pair = g_pairs[leaf.pair - 1];
        // Jog leaves have a distance argument and move leaves a position argument; if neither was
        // typed the amount is 0. The u32 is reinterpreted as signed here.
        pair.amount = static_cast<s32>(MOP_ArgPresent("distance") ? Value("distance")
                                                                  : ValueOr("position", 0));
        // Velocity is an optional record; without it the pair's velocity is 0.
        pair.velocity = ValueOr("velocity", 0);
        // Points into g_pairs rather than the record, so the values stay in place after this
        // function returns, until the same leaf is used again.
        a->motion_parameters = &pair;
    }
    // Runs last, so for example CassetteBay's bay and load method win over the drum media values.
    if (leaf.prepare != nullptr)
        leaf.prepare(a);
    // The record is both the data and the callback context for the send.
    status = MDHCORE_CommandSend(leaf.processor, code, a, MDHMOP_CallbackFn, a);
    if (status != 0) {
        // The send refused the record, so it is released here before completing with the send's
        // status.
        MDS_ArgumentsRelease(&a);
        return MOP_CommandComplete(context, status);
    }
    return Sent(context, flags);
}

// The value of a second keyword: ABSENT when it was not typed, 0 for a
// plain keyword record ("force"), else the keyword's value.
u32 SecondValue(const char* name) {
    // Scans every matched token, not just those in the path, because the second keyword may follow
    // an optional record that PathGet did not include.
    for (u16 t = 1; t <= MOP_TokenCount(); ++t) {
        const u16 node = MOP_TokenNode(t);
        // Token nodes of 0 are skipped. The first node whose keyword equals the name decides the
        // result.
        if (node != 0 && std::strcmp(MOP_NodeKeyword(node), name) == 0)
            return MOP_NodeArgument(node) != nullptr ? Value(name) : 0;
    }
    return ABSENT;
}

// Completes the command with a parameter error for a value that has no code.
u16 Unmapped(MopCmdContext context, const char* key) {
    // Quotes the typed text of the key argument so the operator sees which value had no row, for
    // example a "cassette move" number other than 0..4.
    char text[PATH_BYTES];
    MOP_ArgStringGet(key, text, sizeof text);
    // Forces termination in case the copied text filled the whole buffer.
    text[sizeof text - 1] = '\0';
    return MOP_CommandComplete(context, MOP_UNDEFINED_ERROR, "No command for '%s'\n", text);
}

// If the product query fails the result is 0, and then BayValid rejects every cassette number.
u8 BaysMax() {
    u8 bays = 0;
    return PRD_CassetteBaysMaxCountGet(&bays) == 0 ? bays : 0;
}

// A cassette number names a bay of this machine, or the command ends with
// a parameter error: the number indexes the bays' records.
bool BayValid(MopCmdContext context) {
    const u32 n = Value("cassettenum");
    // On a machine with 4 bays, 1..4 pass, while 0 and 5 end the command with "use 1 ... 4".
    if (n >= 1 && n <= BaysMax())
        return true;
    // BaysMax is queried again for the message, so the message shows the same count the check
    // used.
    MOP_CommandComplete(context, MOP_UNDEFINED_ERROR, "Invalid cassette number %u: use 1 ... %u\n",
                        n, static_cast<u32>(BaysMax()));
    // The command is already complete; callers return 0 and must not complete it again.
    return false;
}

// Runs every SEND leaf: the bay check first, then the code and flags from the leaf or from the
// first matching row of its choice table, then a plain send or an arguments send depending on
// ARGS.
u16 LeafSend(MopCmdContext context, const Leaf& leaf) {
    // A failed bay check has already completed the command, so 0 is returned.
    if ((leaf.flags & BAY) != 0 && !BayValid(context))
        return 0;
    u16 code = leaf.code;
    u8 flags = leaf.flags;
    if (leaf.key != nullptr) {
        const u32 value = Value(leaf.key);
        // A leaf without a second keyword passes ABSENT, so its ANY rows match and only rows
        // naming an explicit second value are excluded.
        const u32 second = leaf.second != nullptr ? SecondValue(leaf.second) : ABSENT;
        const Choice* chosen = nullptr;
        // Stops at the first match, so row order in the tables decides the outcome, as in C_LEC
        // and C_MCU.
        for (u8 i = 0; i < leaf.count && chosen == nullptr; ++i) {
            const Choice& c = leaf.choices[i];
            if (c.value == value && (c.second == ANY || c.second == second))
                chosen = &c;
        }
        // For example "cassette move 5": no C_MCU_LEVEL row has 5, so nothing is sent.
        if (chosen == nullptr)
            return Unmapped(context, leaf.key);
        code = chosen->code;
        // The row's flags are added to the leaf's, never removed; a QUIET leaf stays quiet
        // whatever row is chosen.
        flags = static_cast<u8>(flags | chosen->flags);
    }
    // Only ARGS decides the route; DRUM, PAIR and MEDIA on a leaf or row without ARGS would be
    // ignored by PlainSend.
    if ((flags & ARGS) != 0)
        return ArgumentsSend(context, leaf, code, flags);
    return PlainSend(context, leaf.processor, code, flags);
}

// ---- Media handler routines ---------------------------------------------------------------------

// The eject a suspend offers: the Eject button, not Resume.
u16 Eject(MopCmdContext context, u16 p) {
    // The answer is sent first, and its status is handed to MDHMOP_SuspendAnswered along with the
    // button.
    return MDHMOP_SuspendAnswered(context, p, MDH_BUTTON_EJECT,
                                  MDHCORE_SuspendAnswer(p, MDH_BUTTON_EJECT));
}

// Media Removed: the operator has taken the media away, as a suspend that
// asks for it says ("Use '<device> removed' to continue!").
u16 Removed(MopCmdContext context, u16 p) {
    // Same pattern as Eject, with the Media Removed button.
    return MDHMOP_SuspendAnswered(context, p, MDH_BUTTON_MEDIA_REMOVED,
                                  MDHCORE_SuspendAnswer(p, MDH_BUTTON_MEDIA_REMOVED));
}

// Release answers a suspend; a processor that is not suspended runs its
// release command instead.
u16 Release(MopCmdContext context, u16 p) {
    // Tries the suspend release first; only the specific not-suspended status falls back to
    // sending MDH_CMD_RELEASE as an ordinary command.
    const u16 status = MDH_SuspendReleaseSend(p);
    if (status == MDH_ERR_NOT_SUSPENDED)
        return PlainSend(context, p, MDH_CMD_RELEASE, 0);
    // Any other status, success included, is reported as the answer to the suspend.
    return MDHMOP_SuspendAnswered(context, p, MDH_BUTTON_RELEASE, status);
}

// One of the seven per-device commands that every device shares; path is compared exactly with
// what follows "<device> " in the matched path.
struct Routine {
    const char* path; // after the device's name
    u16 (*run)(MopCmdContext context, u16 processor);
};

// Paths use the argument names from MDHCTPMOP_ROUTINES, for example "step enable|disable" and
// "fail string", as PathGet writes them.
constexpr Routine ROUTINES[] = {
    {"step", MDHMOP_Step},          {"step enable|disable", MDHMOP_SingleStepSet},
    {"fail", MDHMOP_ForceFailShow}, {"fail string", MDHMOP_ForceFailSet},
    {"cancel", MDHMOP_TaskCancel},  {"eject", Eject},
    {"resume", MDHMOP_Resume},      {"release", Release},
    {"removed", Removed},
};

// Ties a level-one keyword to the processor that the routines act on.
struct Device {
    const char* name;
    u16 processor;
};

// The names must equal the level-one keywords of the block; its help text says "load table" but
// the keyword is "loadtable".
constexpr Device DEVICES[] = {
    {"cassette", MDHCTP_CASSETTE}, {"picker", MDHCTP_PICKER},
    {"fetcher", MDHCTP_FETCHER},   {"loadtable", MDHCTP_LOAD_TABLE},
    {"engine", MDHCTP_ENGINE},     {"unloadtable", MDHCTP_UNLOAD_TABLE},
    {"ejector", MDHCTP_EJECTOR},
};

// ---- Own commands -------------------------------------------------------------------------------

u16 MhMedia(MopCmdContext context, const Leaf&) {
    // Uses MOP_Printf with the console context, unlike the MON_Printf lines elsewhere.
    MOP_Printf(context, CLASS, " \n");
    MOP_Printf(context, CLASS, "------------------\n");
    MOP_Printf(context, CLASS, "Available MH Media\n");
    MOP_Printf(context, CLASS, "------------------\n");
    MOP_Printf(context, CLASS, " \n");
    // Records are numbered from 1 in the listing, so entry i prints as i + 1.
    for (u16 i = 0; i < MDHCTP_MEDIA_RECORDS; ++i) {
        const char* name = MDHCTPDATA_MediaData[i].name;
        // One byte larger than the name field and zeroed, so a name that fills every byte still
        // prints terminated.
        char text[MDHCTP_NAME_BYTES + 1] = {};
        std::memcpy(text, name, MDHCTP_NAME_BYTES);
        // A record whose first byte is 0 is shown as "<Empty>".
        MOP_Printf(context, CLASS, "  %2d: %s \n", i + 1, text[0] != '\0' ? text : "<Empty>");
    }
    return MOP_CommandComplete(context, 0);
}

void CycleTestPrint() {
    // Reads MDH_CycleTest directly; any nonzero value counts as enabled.
    MON_Printf("Cycle testing mode is:  %s\n\n", MDH_CycleTest != 0 ? "Enabled" : "Disabled");
}

u16 Mh(MopCmdContext context, const Leaf&) {
    // Prints one status line per processor the options say is fitted, with the header before the
    // first line only, then the cycle test mode.
    const MdhctpOptions& o = MDHCTP_Options;
    bool header = true;
    // Clears header after the first line, whichever processor that turns out to be.
    const auto line = [&](u16 p) {
        MDHMOP_StatusLinePrint(context, p, header);
        header = false;
    };
    // Without the autoloader only the engine line is printed; the mcu option additionally gates
    // the cassette, picker and fetcher lines.
    if (o.autoloader != 0) {
        if (o.mcu != 0) {
            line(MDHCTP_CASSETTE);
            line(MDHCTP_PICKER);
            line(MDHCTP_FETCHER);
        }
        line(MDHCTP_LOAD_TABLE);
        line(MDHCTP_ENGINE);
        line(MDHCTP_UNLOAD_TABLE);
        line(MDHCTP_EJECTOR);
    } else {
        line(MDHCTP_ENGINE);
    }
    MON_Printf("\n");
    CycleTestPrint();
    return MOP_CommandComplete(context, 0);
}

u16 MhCycleTest(MopCmdContext context, const Leaf&) {
    CycleTestPrint();
    return MOP_CommandComplete(context, 0);
}

u16 MhCycleTestSet(MopCmdContext context, const Leaf&) {
    // V_ENABLE is 1 and V_DISABLE 0, so nonzero means enable.
    const bool enable = Value("enable|disable") != 0;
    const u16 status = enable ? MDHCORE_CycleTestEnable() : MDHCORE_CycleTestDisable();
    // On failure the mode message is not printed, and the command completes with the core's
    // status.
    if (status != 0)
        return MOP_CommandComplete(context, status);
    MON_Printf(enable ? "Media handler cycle testing is now enabled\n"
                      : "Media handler cycle testing is now disabled\n");
    return MOP_CommandComplete(context, 0);
}

u16 EngineArgs(MopCmdContext context, const Leaf&) {
    MDS_Arguments* a = nullptr;
    // The record is taken only to print it: no drum media or options are applied and nothing is
    // sent. It is released before completing.
    const u16 status = MDS_ArgumentsTake(&a);
    if (status != 0)
        return MOP_CommandComplete(context, status);
    MON_Printf("------------------------\n");
    MON_Printf("Current Engine Arguments\n");
    MON_Printf("------------------------\n\n");
    MDSMOP_ArgumentsPrint(context, a);
    MDS_ArgumentsRelease(&a);
    return MOP_CommandComplete(context, 0);
}

u16 EngineInfo(MopCmdContext context, const Leaf&) {
    // Shared by "engine calibrate info" and "engine moveto unload info".
    MDSMOP_OptionsHelpPrint(context);
    return MOP_CommandComplete(context, 0);
}

u16 EngineAccuracy(MopCmdContext context, const Leaf&) {
    // Prints the microns-per-tick value, converted to unsigned long for %lu.
    MON_Printf("The accuracy is %lu microns/tick\n",
               static_cast<unsigned long>(MDHUTIL_CalculateMicronsPerTick()));
    return MOP_CommandComplete(context, 0);
}

u16 CassetteValidate(MopCmdContext context, const Leaf&) {
    // Stores 1 only for "on"; any other value stores 0. Nothing is sent to the cassette processor.
    MDHCTP_Cassette.validation_enable = Value("on|off") == V_ON ? 1 : 0;
    return MOP_CommandComplete(context, 0);
}

u16 CassetteInOut(MopCmdContext context, const Leaf&) {
    // The bay is checked first, since the number becomes an index into the bays' records.
    if (!BayValid(context))
        return 0;
    // The record index is zero based, so cassette 1 is index 0; "in" marks it present and "out"
    // absent.
    MDHCTPUTIL_CassettePresentSet(static_cast<u8>(Value("cassettenum") - 1),
                                  Value("in|out") == V_IN);
    return MOP_CommandComplete(context, 0);
}

u16 CassetteStop(MopCmdContext context, const Leaf& leaf) {
    // The output is switched off before the stop code is sent, and it stays off even if the send
    // is refused.
    MDHCTP_OutputWrite(MDHIO_MCU_MotorRunDrive, false);
    return PlainSend(context, leaf.processor, 7418, 0);
}

// The arguments a balance would use: the load's, with the options.
u16 BalanceArguments(MopCmdContext context, MDS_Arguments** a) {
    // Fills *a with the load's arguments plus the typed options. It returns 0xFFFF when the caller
    // should go on and owns *a; any other return means the command is finished and *a has been
    // released.
    u16 status = MDS_ArgumentsTake(a);
    if (status != 0)
        return MOP_CommandComplete(context, status);
    // A failed preparation releases the record before the command completes with that status.
    status = MDS_LoadArgumentsPrepare(*a);
    if (status != 0) {
        MDS_ArgumentsRelease(a);
        return MOP_CommandComplete(context, status);
    }
    // The "args" branch prints before the typed options are applied, so the printout shows the
    // load's arguments alone; it then completes without balancing.
    if (MOP_ArgPresent("args")) {
        MOP_Printf(context, CLASS, "-------------------------\n");
        MOP_Printf(context, CLASS, "Current Balance Arguments\n");
        MOP_Printf(context, CLASS, "-------------------------\n\n");
        MDSMOP_ArgumentsPrint(context, *a);
        MDS_ArgumentsRelease(a);
        return MOP_CommandComplete(context, 0);
    }
    if (!MediaOptionsApply(context, *a)) {
        MDS_ArgumentsRelease(a);
        // MediaOptionsApply already completed the command; 0 is not the go-on value, so the caller
        // stops.
        return 0;
    }
    // A value the other returns here do not use, marking that the caller continues with *a.
    return 0xFFFF; // go on
}

u16 BalancerBalance(MopCmdContext context, const Leaf&) {
    MDS_Arguments* a = nullptr;
    // Any result but the go-on value means BalanceArguments has completed the command and released
    // the record.
    if (BalanceArguments(context, &a) != 0xFFFF)
        return 0;
    a->console_context = context;
    // Sent to the engine with the record as data and callback context; the command stays open
    // until the engine answers.
    const u16 status = MDHCORE_CommandSend(MDHCTP_ENGINE, 7661, a, MDHMOP_CallbackFn, a);
    if (status != 0) {
        MDS_ArgumentsRelease(&a);
        return MOP_CommandComplete(context, status);
    }
    return Sent(context, 0);
}

// The calculation runs here, in the console task: its error comes back to
// this command and is not recorded on the engine, whose own command may be
// running.
u16 BalancerCalculate(MopCmdContext context, const Leaf&) {
    MDS_Arguments* a = nullptr;
    if (BalanceArguments(context, &a) != 0xFFFF)
        return 0;
    u16 density = 0;
    // The density comes from the media record at the record's media index; if that lookup fails
    // the calculation is skipped and its status completes the command.
    u16 status = MPC_MediaRecordValueGet(static_cast<u8>(a->media_index), &density);
    u32 first = 0, second = 0;
    if (status == 0)
        status = MDHCTPENGINE_BalancerCalculateStatus(static_cast<u8>(a->media_stacks), a->mainscan_um,
                                                      a->subscan_um, a->thickness, density, &first,
                                                      &second);
    // Prints only on success; both positions are shown as signed values.
    if (status == 0)
        MOP_Printf(context, CLASS, "\nBalancer calculated positions %y degrees and %y degrees\n",
                   static_cast<s32>(first), static_cast<s32>(second));
    // The record is released in every case, because nothing was sent with it.
    MDS_ArgumentsRelease(&a);
    return MOP_CommandComplete(context, status);
}

u16 HwConfig(MopCmdContext context, const Leaf&) {
    MDHCTPMOP_HwConfigShow(context);
    return MOP_CommandComplete(context, 0);
}

u16 EngineStatus(MopCmdContext context, const Leaf&) {
    // The engine's own status leaf prints the header line, then the engine's display.
    MDHMOP_StatusLinePrint(context, MDHCTP_ENGINE, true);
    MON_Printf("\n");
    MDHCTPMOP_EngineShow(context);
    return MOP_CommandComplete(context, 0);
}

// ---- The leaf table -----------------------------------------------------------------------------

constexpr u16 CAS = MDHCTP_CASSETTE, PIC = MDHCTP_PICKER, FET = MDHCTP_FETCHER,
              LDT = MDHCTP_LOAD_TABLE, ENG = MDHCTP_ENGINE, ULT = MDHCTP_UNLOAD_TABLE,
              EJE = MDHCTP_EJECTOR;

// clang-format off
constexpr Leaf LEAVES[] = {
    Own("mhmedia", MhMedia),
    Own("mh", Mh),
    Own("mh cycletest", MhCycleTest),
    Own("mh cycletest enable|disable", MhCycleTestSet),
    Own("hwconfig", HwConfig),

    Own("engine", EngineStatus),
    Send("engine init", ENG, 7669, ARGS),
    Send("engine ainit", ENG, 7673, ARGS),
    Send("engine aloadstart", ENG, 7674, ARGS),
    Send("engine aloadmiddle", ENG, 7675, ARGS),
    Send("engine aloadend", ENG, 7676, ARGS),
    Send("engine aunloadprepare", ENG, 7677, ARGS),
    Send("engine aunloadstart", ENG, 7678, ARGS),
    Send("engine aunloadend", ENG, 7679, ARGS),
    Send("engine calibrate", ENG, 7666, ARGS | MEDIA),
    Send("engine calibrate positions", ENG, 7609),
    Own("engine calibrate args", EngineArgs),
    Own("engine calibrate info", EngineInfo),
    Send("engine set lecpos", ENG, 7682),
    Send("engine set bmforwardoff", ENG, 7683),
    Send("engine set bmcenterforwardoff", ENG, 7684),
    Send("engine set bmbackoff", ENG, 7685),
    Send("engine set unload", ENG, 7680),
    Send("engine moveto lec", ENG, 7602),
    Send("engine moveto tec", ENG, 7603),
    Send("engine moveto roller", ENG, 7604),
    Send("engine moveto park", ENG, 7605),
    Send("engine moveto truepark", ENG, 7606),
    Send("engine moveto load", ENG, 7607),
    Send("engine moveto unload", ENG, 7608, ARGS | MEDIA),
    Own("engine moveto unload args", EngineArgs),
    Own("engine moveto unload info", EngineInfo),
    Own("engine accuracy", EngineAccuracy),
    Send("engine time", ENG, 7664),
    Send("engine test", ENG, 7686),

    Status("zstage", ENG, MDHCTPMOP_ZStageShow),
    Send("zstage init", ENG, 7615),
    Send("zstage position", ENG, 7616, ARGS | DRUM),
    Keyed("zstage lock|unlock", ENG, "lock|unlock", C_ZSTAGE_LOCK),
    Send("zstage idle", ENG, 7619),
    Send("zstage home", ENG, 7620),
    Move("zstage jog distance", ENG, 7621, 1),
    Move("zstage move position", ENG, 7622, 2),

    Status("drum vac", ENG, MDHCTPMOP_DrumVacShow),
    Send("drum vac init", ENG, 7612),
    Keyed("drum vac on|off", ENG, "on|off", C_DRUM_VAC),
    Status("platedoor", ENG, MDHCTPMOP_PlateDoorShow),
    Send("platedoor init", ENG, 7623),
    Keyed("platedoor open|close", ENG, "open|close", C_PLATEDOOR),
    Status("roller", ENG, MDHCTPMOP_RollerShow),
    Send("roller init", ENG, 7626),
    Keyed("roller on|off", ENG, "on|off", C_ROLLER),
    Status("backbone", ENG, MDHCTPMOP_BackboneShow),
    Send("backbone init", ENG, 7629),
    Send("backbone horizontalunload", ENG, 7630),
    Send("backbone tiltedunload", ENG, 7631),
    Send("backbone horizontalload", ENG, 7632),
    Send("backbone tiltedload", ENG, 7633),
    Status("tec", ENG, MDHCTPMOP_TecShow),
    Send("tec init", ENG, 7634),
    Keyed("tec on|off", ENG, "on|off", C_TEC),
    Keyed("tec lock|unlock", ENG, "lock|unlock", C_TEC_LOCK),
    Send("tec getclamp", ENG, 7643),
    Send("tec getclamp saved", ENG, 7644),
    Send("tec getclamp park", ENG, 7645),
    Send("tec getclamp servicepark", ENG, 7646),
    Send("tec getclamp force", ENG, 7647),
    Send("tec putclamp", ENG, 7648),
    Send("tec putclamp servicepark", ENG, 7649),
    Send("tec putclamp force", ENG, 7650),
    Status("lec", ENG, MDHCTPMOP_LecShow),
    Send("lec init", ENG, 7651),
    Send("lec offcont", ENG, 7653),
    Keyed("lec on|off", ENG, "on|off", C_LEC, 0, "force"),
    Status("balancer", ENG, MDHCTPMOP_BalancerShow),
    Send("balancer init", ENG, 7656),
    Send("balancer retractAway", ENG, 7657),
    Send("balancer extendAway", ENG, 7658),
    Send("balancer retractHome", ENG, 7659),
    Send("balancer extendHome", ENG, 7660),
    Send("balancer find", ENG, 7662),
    Own("balancer balance", BalancerBalance),
    Own("balancer calculate", BalancerCalculate),

    Status("cassette", CAS, MDHCTPMOP_CassetteShow),
    Send("cassette init", CAS, 7301),
    Send("cassette position cassettenum", CAS, 7403, ARGS | DRUM | BAY, CassettePosition),
    Send("cassette ssdisposal cassettenum", CAS, 7404, ARGS | DRUM | BAY, CassetteBay),
    Send("cassette load cassettenum", CAS, 7405, ARGS | DRUM | BAY, CassetteBay),
    Send("cassette unload cassettenum", CAS, 7406, ARGS | DRUM | BAY, CassetteBay),
    Send("cassette validate", CAS, 7407, QUIET),
    Own("cassette validate on|off", CassetteValidate, CAS),
    Own("cassette in|out cassettenum", CassetteInOut, CAS),
    Keyed("cassette door open|close", CAS, "open|close", C_CASS_DOOR, QUIET),
    Send("cassette casseject", CAS, 7410, QUIET),
    Send("cassette casslock", CAS, 7411, QUIET),
    Keyed("cassette cartpin up|down|dn", CAS, "up|down|dn", C_CARTPIN, QUIET),
    Keyed("cassette up|down|dn", CAS, "up|down|dn", C_MCU, 0, "fast|slow"),
    Own("cassette stop", CassetteStop, CAS),
    Keyed("cassette move cassettenum", CAS, "cassettenum", C_MCU_LEVEL),
    Keyed("cassette move pick|lock|eject|load|unload up|down|dn", CAS, "pick|lock|eject|load|unload", C_MCU_MOVE, 0, "up|down|dn"),

    Status("picker", PIC, MDHCTPMOP_PickerShow),
    Send("picker init", PIC, 7402),
    Send("picker pickstart", PIC, 7403, ARGS | DRUM, PickerPickStart),
    Send("picker pickend", PIC, 7408, ARGS | DRUM),
    Keyed("picker up|down|dn", PIC, "up|down|dn", C_PICKER_ARM),
    Keyed("picker pcups on|off", PIC, "on|off", C_PICKER_CUPS),
    Keyed("picker slider in|out", PIC, "in|out", C_PICKER_SLIDER),

    Status("fetcher", FET, MDHCTPMOP_FetcherShow),
    Send("fetcher initstart", FET, 12801),
    Send("fetcher initend", FET, 12802),
    Send("fetcher prepare", FET, 12803, ARGS | DRUM, FetcherPrepare),
    Send("fetcher grab", FET, 12805, ARGS | DRUM),
    Send("fetcher ssgrab", FET, 12806, ARGS | DRUM),
    Send("fetcher ssdisposal", FET, 12807, ARGS | DRUM),
    Send("fetcher fetchstart", FET, 12808, ARGS | DRUM),
    Send("fetcher fetchstarthome", FET, 12809, ARGS | DRUM),
    Send("fetcher fetchstartaway", FET, 12810, ARGS | DRUM),
    Send("fetcher fetchend", FET, 12812, ARGS | DRUM),
    Keyed("fetcher cups up|down|dn", FET, "up|down|dn", C_FET_CUPS),
    Keyed("fetcher vac on|off", FET, "on|off", C_FET_VAC),
    Keyed("fetcher airjet on|off", FET, "on|off", C_FET_AIRJET),
    Keyed("fetcher ss wedgemaster up|down|dn", FET, "up|down|dn", C_FET_WEDGE),
    Keyed("fetcher ss icup up|down|dn", FET, "up|down|dn", C_FET_ICUP),
    Keyed("fetcher ss ocup up|down|dn", FET, "up|down|dn", C_FET_OCUP),
    Keyed("fetcher ss vac on|off", FET, "on|off", C_FET_SSVAC),
    Keyed("fetcher ss ejector on|off", FET, "on|off", C_FET_SSEJECT),
    Send("fetcher idle", FET, 12850),
    Send("fetcher home", FET, 12851),
    Move("fetcher jog distance", FET, 12852, 3),
    Keyed("fetcher jog ssgrab1|ssgrab2|sspinch|ssdropoff", FET, "ssgrab1|ssgrab2|sspinch|ssdropoff", C_FET_JOGS),
    Move("fetcher move position", FET, 12857, 4),
    Keyed("fetcher move home|pick|handoff|homehandoff|awayhandoff|homepark|awaypark|ssgrab|ssdropoff|measure", FET,
          "home|pick|handoff|homehandoff|awayhandoff|homepark|awaypark|ssgrab|ssdropoff|measure", C_FET_MOVES),
    Send("fetcher measure", FET, 12868),

    Status("plenum", FET, MDHCTPMOP_PlenumShow),
    Keyed("plenum separator on|off", FET, "on|off", C_PL_SEPARATOR),
    Keyed("plenum float on|off", FET, "on|off", C_PL_FLOAT),
    Keyed("plenum float high|low|zero", FET, "high|low|zero", C_PL_LEVEL),
    Keyed("plenum ssmirror in|out", FET, "in|out", C_PL_MIRROR),
    Keyed("plenum sssensor on|off", FET, "on|off", C_PL_SSSENSOR),
    Status("ssr", FET, MDHCTPMOP_SlipsheetRemoverShow),
    Keyed("ssr roller on|off", FET, "on|off", C_SSR_ROLLER),
    Keyed("ssr roller open|close", FET, "open|close", C_SSR_ROLLER_OPEN),
    Keyed("ssr compactor on|off", FET, "on|off", C_SSR_COMPACTOR),

    Status("loadtable", LDT, MDHCTPMOP_LoadTableShow),
    Send("loadtable init", LDT, 7502),
    Send("loadtable handoffstart", LDT, 7503, ARGS | DRUM),
    Send("loadtable handoffEnd", LDT, 7505, ARGS | DRUM),
    Send("loadtable grab", LDT, 7506, ARGS | DRUM),
    Send("loadtable loadstart", LDT, 7508, ARGS | DRUM),
    Send("loadtable loadend", LDT, 7510, ARGS | DRUM),
    Send("loadtable remove", LDT, 7511, ARGS | DRUM, LoadTableRemove),
    Keyed("loadtable pullout lock|unlock", LDT, "lock|unlock", C_LT_PULLOUT),
    Keyed("loadtable centering lock|unlock", LDT, "lock|unlock", C_LT_CENTERING),
    Keyed("loadtable wiffle lock|unlock", LDT, "lock|unlock", C_LT_WIFFLE),
    Keyed("loadtable platestop up|down|dn", LDT, "up|down|dn", C_LT_PLATESTOP),
    Keyed("loadtable centercups up|down|dn|neutral|n", LDT, "up|down|dn|neutral|n", C_LT_CENTERCUPS),
    Keyed("loadtable centercups vac on|off", LDT, "on|off", C_LT_CENTERVAC),
    Keyed("loadtable leftcups up|down|dn|neutral|n", LDT, "up|down|dn|neutral|n", C_LT_LEFTCUPS),
    Keyed("loadtable leftcups vac on|off", LDT, "on|off", C_LT_LEFTVAC),
    Keyed("loadtable rightcups up|down|dn|neutral|n", LDT, "up|down|dn|neutral|n", C_LT_RIGHTCUPS),
    Keyed("loadtable rightcups vac on|off", LDT, "on|off", C_LT_RIGHTVAC),
    Keyed("loadtable leftrightcups up|down|dn|neutral|n", LDT, "up|down|dn|neutral|n", C_LT_LRCUPS),
    Keyed("loadtable leftrightcups vac on|off", LDT, "on|off", C_LT_LRVAC),
    Send("loadtable idle", LDT, 7542),
    Send("loadtable home", LDT, 7543),
    Move("loadtable jog distance", LDT, 7544, 5),
    Move("loadtable move position", LDT, 7545, 6),
    Keyed("loadtable move home|grab|reg|park", LDT, "home|grab|reg|park", C_LT_MOVES),
    Send("loadtable reg", LDT, 7550, ARGS),

    Status("unloadtable", ULT, MDHCTPMOP_UnloadTableShow),
    Send("unloadtable init", ULT, 7801),
    Send("unloadtable unloadstart", ULT, 7802, ARGS | DRUM),
    Send("unloadtable unloadEnd", ULT, 7804, ARGS | DRUM),
    Keyed("unloadtable tilt|untilt", ULT, "tilt|untilt", C_UT_TILT),
    Send("unloadtable rotate", ULT, 7810),
    Keyed("unloadtable centercups rotate|unrotate", ULT, "rotate|unrotate", C_UT_ROTATE),
    Keyed("unloadtable centercups up|down|dn", ULT, "up|down|dn", C_UT_CENTERCUPS),
    Keyed("unloadtable centercups vac on|off", ULT, "on|off", C_UT_CENTERVAC),
    Keyed("unloadtable leftcups up|down|dn", ULT, "up|down|dn", C_UT_LEFTCUPS),
    Keyed("unloadtable leftcups vac on|off", ULT, "on|off", C_UT_LEFTVAC),
    Keyed("unloadtable rightcups up|down|dn", ULT, "up|down|dn", C_UT_RIGHTCUPS),
    Keyed("unloadtable rightcups vac on|off", ULT, "on|off", C_UT_RIGHTVAC),
    Keyed("unloadtable leftrightcups up|down|dn", ULT, "up|down|dn", C_UT_LRCUPS),
    Keyed("unloadtable leftrightcups vac on|off", ULT, "on|off", C_UT_LRVAC),
    Send("unloadtable idle", ULT, 7830),
    Send("unloadtable home", ULT, 7831),
    Move("unloadtable jog distance", ULT, 7832, 7),
    Keyed("unloadtable jog tilt", ULT, "tilt", C_UT_JOG_TILT),
    Move("unloadtable move position", ULT, 7834, 8),
    Keyed("unloadtable move home|grab|rotate|eject", ULT, "home|grab|rotate|eject", C_UT_MOVES),

    Status("ejector", EJE, MDHCTPMOP_EjectorShow),
    Send("ejector init", EJE, 12901),
    Send("ejector ejectstart", EJE, 12902, ARGS | DRUM),
    Send("ejector ejecthome", EJE, 12904, ARGS | DRUM),
    Send("ejector ejectaway", EJE, 12905, ARGS | DRUM),
    Keyed("ejector pusher1 up|down|dn", EJE, "up|down|dn", C_EJ_PUSHER1),
    Keyed("ejector pusher2 up|down|dn", EJE, "up|down|dn", C_EJ_PUSHER2),
    Send("ejector idle", EJE, 12911),
    Send("ejector home", EJE, 12912),
    Move("ejector jog distance", EJE, 12813, 9),
    Move("ejector move position", EJE, 12814, 10),
    Keyed("ejector move home|push|homepush|awaypush|eject|park", EJE, "home|push|homepush|awaypush|eject|park", C_EJ_MOVES),
};
// clang-format on

// The path the line matched: its records' names up to the first optional
// one (options do not choose the leaf).
void PathGet(char* path, u16 size) {
    // A path with no matched tokens stays empty, which no leaf matches.
    path[0] = '\0';
    u16 length = 0;
    u16 previous = 0;
    for (u16 t = 1; t <= MOP_TokenCount(); ++t) {
        const u16 node = MOP_TokenNode(t);
        // Stops at the first optional record: "engine calibrate m 1000" gives "engine calibrate",
        // and "lec on force" gives "lec on|off". Optional records are read by Value or SecondValue
        // instead.
        if (node == 0 || (MOP_NodeFlags(node) & MOP_OPTIONAL) != 0)
            break;
        // A node that matched more than one token in a row is named only once.
        if (node == previous)
            continue;
        previous = node;
        // A space goes before every name except the first; argument records give their argument
        // name, for example "cassettenum" or "on|off".
        const int n = std::snprintf(path + length, size - length, "%s%s", length != 0 ? " " : "",
                                    MOP_NodeKeyword(node));
        // snprintf returns the length it wanted. When that does not fit, the truncated name left
        // in path matches no leaf, and the command ends as unknown.
        if (n < 0 || length + n >= size)
            break;
        length = static_cast<u16>(length + n);
    }
}

const Leaf* LeafFind(const char* path) {
    // A linear scan; the first exact match wins, so a duplicated path would make the later leaf
    // unreachable.
    for (const Leaf& leaf : LEAVES) {
        if (std::strcmp(leaf.path, path) == 0)
            return &leaf;
    }
    return nullptr;
}

// A device's routine: "<device> <routine>".
bool RoutineRun(MopCmdContext context, const char* path, u16* result) {
    // Matches "<device> " as a prefix. Checking the space stops a device name from matching a
    // longer first word or a path that is only the device name.
    for (const Device& device : DEVICES) {
        const std::size_t n = std::strlen(device.name);
        if (std::strncmp(path, device.name, n) != 0 || path[n] != ' ')
            continue;
        for (const Routine& routine : ROUTINES) {
            // Exact match on the rest, so "engine step enable|disable" runs MDHMOP_SingleStepSet
            // rather than MDHMOP_Step.
            if (std::strcmp(path + n + 1, routine.path) == 0) {
                *result = routine.run(context, device.processor);
                return true;
            }
        }
    }
    // No device prefix and routine matched, so the caller goes on to the leaf table.
    return false;
}

} // namespace

// Tells whether MDHCTPMOP_Leaf would find a handler for a path: the same device-and-routine test
// as RoutineRun, then the leaf table. Nothing is run.
bool MDHCTPMOP_LeafKnown(const char* path) {
    for (const Device& device : DEVICES) {
        const std::size_t n = std::strlen(device.name);
        if (std::strncmp(path, device.name, n) != 0 || path[n] != ' ')
            continue;
        for (const Routine& routine : ROUTINES) {
            if (std::strcmp(path + n + 1, routine.path) == 0)
                return true;
        }
    }
    return LeafFind(path) != nullptr;
}

u16 MDHCTPMOP_Leaf(MopCmdContext context) {
    // The command's name outlives the handler: a requester may keep it until
    // the command completes. Lines run one at a time in the console task.
    static char path[PATH_BYTES];
    // Rebuilt for every line, so the static buffer always holds the current command's name.
    PathGet(path, sizeof path);
    // Begun before any lookup, so every outcome below, an unknown path included, completes a
    // command that has been begun.
    MOP_CommandBegin(context, path, TIMEOUT, 0);
    u16 result = 0;
    // Routines are tried before the leaf table, so a leaf with a path like "engine step" would
    // never be reached.
    if (RoutineRun(context, path, &result))
        return result;
    const Leaf* leaf = LeafFind(path);
    // A path the block accepts but no routine or leaf matches completes with
    // MDH_ERR_UNKNOWN_COMMAND.
    if (leaf == nullptr)
        return MOP_CommandComplete(context, MDH_ERR_UNKNOWN_COMMAND);
    switch (leaf->kind) {
    case Kind::SEND:
        return LeafSend(context, *leaf);
    case Kind::STATUS:
        // The header is always printed, because a status leaf shows just this one processor's
        // line.
        MDHMOP_StatusLinePrint(context, leaf->processor, true);
        MON_Printf("\n");
        leaf->display(context);
        return MOP_CommandComplete(context, 0);
    case Kind::CUSTOM:
        return leaf->custom(context, *leaf);
    }
    // Reached only if kind held a value outside the three enumerators.
    return MOP_CommandComplete(context, MDH_ERR_UNKNOWN_COMMAND);
}

// ---- The command block
// ----------------------------------------------------------------------------

namespace {

// Access levels for the nodes below: F field, E expert, D developer, used as short names to keep
// the table narrow.
constexpr u8 F = MOP_ACCESS_FIELD;
constexpr u8 E = MOP_ACCESS_EXPERT;
constexpr u8 D = MOP_ACCESS_DEVELOPER;
// An optional record: PathGet stops at it, so such records never choose the leaf.
constexpr u8 OPT = MOP_OPTIONAL;
// Set on nodes whose help string holds a second text after an embedded \0.
constexpr u8 TWO = MOP_SECOND_HELP;
constexpr u8 CONT = MOP_CONTINUATION;
// Every node that ends a command names this handler; nodes with nullptr are intermediate words or
// the option words before their arguments.
constexpr MopHandler L = MDHCTPMOP_Leaf;
// Availability checks passed to individual nodes, so one group can be gated differently, for
// example "plenum float" offers on|off under NF and high|low|zero under OF.
constexpr MopAvailableCheck ZS = MDHCTPMOP_ZStageAvailable;
constexpr MopAvailableCheck DV = MDHCTPMOP_DrumVacAvailable;
constexpr MopAvailableCheck NA = MDHCTPMOP_NoAutoloaderAvailable;
constexpr MopAvailableCheck CU = MDHCTPMOP_CassetteUnitAvailable;
constexpr MopAvailableCheck MS = MDHCTPMOP_McuScuAvailable;
constexpr MopAvailableCheck NF = MDHCTPMOP_NewFloatAvailable;
constexpr MopAvailableCheck OF = MDHCTPMOP_OldFloatAvailable;
constexpr MopAvailableCheck AL = MDHCTPMOP_AutoloaderAvailable;

} // namespace

// The step, fail, cancel, eject, resume, release and removed commands of a device.
// clang-format off
#define MDHCTPMOP_ROUTINES(device, check) \
    MOP_KEY(2,   "step", F, L, "Step the " device " when it waits for a step", 0, check), \
    MOP_ARG(3,     "enable|disable", K_ENABLE_DISABLE, F, L, "Enable or disable single stepping\0Single step mode of the " device, TWO, check), \
    MOP_KEY(2,   "fail", D, L, "Show the step the " device " is forced to fail at", 0, check), \
    MOP_ARG(3,     "string", MOP_STRING, D, L, "Name of the step to fail at, or clear\0Force the " device " to fail at a step", TWO, check), \
    MOP_KEY(2,   "cancel", F, L, "Cancel the " device "'s command", 0, check), \
    MOP_KEY(2,   "eject", F, L, "Answer the " device "'s suspend with Eject", 0, check), \
    MOP_KEY(2,   "resume", F, L, "Answer the " device "'s suspend with Resume", 0, check), \
    MOP_KEY(2,   "release", F, L, "Answer the " device "'s suspend with Release, or release its media", 0, check), \
    MOP_KEY(2,   "removed", F, L, "Answer the " device "'s suspend with Media Removed", 0, check)

// The media options of the engine's calibrate and unload move.
#define MDHCTPMOP_ENGINE_OPTIONS(d, what) \
    MOP_KEY(d,     "m", F, nullptr, "Main-scan length in mm", OPT), \
    MOP_ARG(d + 1,   "mlength", MOP_POSITIVE_PSEUDO_FLOAT, F, L, "Main-scan length in mm"), \
    MOP_KEY(d,     "s", F, nullptr, "Sub-scan length in mm", OPT), \
    MOP_ARG(d + 1,   "slength", MOP_POSITIVE_PSEUDO_FLOAT, F, L, "Sub-scan length in mm"), \
    MOP_KEY(d,     "t", F, nullptr, "Thickness in microns", OPT), \
    MOP_ARG(d + 1,   "thickness", MOP_UNSIGNED_INTEGER, F, L, "Thickness in microns"), \
    MOP_KEY(d,     "i", F, nullptr, "Imagetype of media being " what, OPT), \
    MOP_ARG(d + 1,   "image_type", MOP_UNSIGNED_INTEGER, F, L, "Imagetype of media being " what), \
    MOP_KEY(d,     "mi", F, nullptr, "Media index (1..16)", OPT), \
    MOP_ARG(d + 1,   "media_index", MOP_UNSIGNED_8, F, L, "Media index (1..16)")

// The media options of the balancer's balance and calculation.
#define MDHCTPMOP_BALANCE_OPTIONS \
    MOP_KEY(3,     "args", F, L, "Show the arguments the balance uses", OPT), \
    MOP_KEY(3,     "m", F, nullptr, "Main-scan length in mm", OPT), \
    MOP_ARG(4,       "mlength", MOP_POSITIVE_PSEUDO_FLOAT, F, L, "Main-scan length in mm"), \
    MOP_KEY(3,     "s", F, nullptr, "Sub-scan length in mm", OPT), \
    MOP_ARG(4,       "slength", MOP_POSITIVE_PSEUDO_FLOAT, F, L, "Sub-scan length in mm"), \
    MOP_KEY(3,     "t", F, nullptr, "Thickness in microns", OPT), \
    MOP_ARG(4,       "thickness", MOP_UNSIGNED_INTEGER, F, L, "Thickness in microns"), \
    MOP_KEY(3,     "i", F, nullptr, "Media type number", OPT), \
    MOP_ARG(4,       "media_type", MOP_UNSIGNED_INTEGER, F, L, "Media type number"), \
    MOP_KEY(3,     "ms", F, nullptr, "Number of media stacks", OPT), \
    MOP_ARG(4,       "media_stacks", MOP_UNSIGNED_8, F, L, "Number of media stacks")

// The console tree: each node's first number is its depth, and children follow their parent.
// Keyword and argument names here must match the leaf paths and the names that Value() reads.
// Adding OPT to a record removes it from the path, which changes which leaf matches. "headstage"
// expands to "zstage" through MOP_AliasExpand with a continuation token. The balance options block
// appears under both balance and calculate, and the engine options at depth 3 under calibrate and
// at depth 4 under moveto unload.
const MopCmdNode MDHCTPMOP_Commands[] = {
    MOP_KEY(1, "mhmedia", F, L, "List the media handling media records\0Media handling media", TWO),
    MOP_KEY(1, "mh", E, L, "Show the media handler's processors\0Media handler status", TWO),
    MOP_KEY(2,   "cycletest", E, L, "Show the cycle testing mode"),
    MOP_ARG(3,     "enable|disable", K_ENABLE_DISABLE, E, L, "Enable or disable cycle testing\0Media handler cycle testing", TWO),

    MOP_KEY(1, "engine", F, L, "Engine commands and status\0Engine", TWO),
    MOP_KEY(2,   "init", F, L, "Initialize the engine"),
    MOP_KEY(2,   "ainit", F, L, "Autoloader engine init"),
    MOP_KEY(2,   "aloadstart", F, L, "Autoloader engine load start"),
    MOP_KEY(2,   "aloadmiddle", F, L, "Autoloader engine load middle"),
    MOP_KEY(2,   "aloadend", F, L, "Autoloader engine load end"),
    MOP_KEY(2,   "aunloadprepare", F, L, "Autoloader engine unload prepare"),
    MOP_KEY(2,   "aunloadstart", F, L, "Autoloader engine unload start"),
    MOP_KEY(2,   "aunloadend", F, L, "Autoloader engine unload end"),
    MOP_KEY(2,   "calibrate", F, L, "Calibrate the engine"),
    MDHCTPMOP_ENGINE_OPTIONS(3, "calibrated"),
    MOP_KEY(3,     "positions", F, L, "Calibrate the drum positions and offsets"),
    MOP_KEY(3,     "args", F, L, "Show the current engine arguments"),
    MOP_KEY(3,     "info", F, L, "Show how to enter the media options"),
    MOP_KEY(2,   "set", F, nullptr, "Store a drum position"),
    MOP_KEY(3,     "lecpos", F, L, "Store the leading edge clamp position"),
    MOP_KEY(3,     "bmforwardoff", F, L, "Store the backbone horizontal unload offset"),
    MOP_KEY(3,     "bmcenterforwardoff", F, L, "Store the backbone tilted unload offset"),
    MOP_KEY(3,     "bmbackoff", F, L, "Store the backbone tilted load offset"),
    MOP_KEY(3,     "unload", F, L, "Store the unload position"),
    MOP_KEY(2,   "moveto", F, nullptr, "Move the drum to a position"),
    MOP_KEY(3,     "lec", F, L, "Leading edge clamp position"),
    MOP_KEY(3,     "tec", F, L, "Trailing edge clamp position"),
    MOP_KEY(3,     "roller", F, L, "Roller position"),
    MOP_KEY(3,     "park", F, L, "Park position"),
    MOP_KEY(3,     "truepark", F, L, "True park position"),
    MOP_KEY(3,     "load", F, L, "Load position"),
    MOP_KEY(3,     "unload", F, L, "Unload position"),
    MDHCTPMOP_ENGINE_OPTIONS(4, "unloaded"),
    MOP_KEY(4,       "args", F, L, "Show the current engine arguments"),
    MOP_KEY(4,       "info", F, L, "Show how to enter the media options"),
    MOP_KEY(2,   "accuracy", F, L, "Show the drum position accuracy"),
    MOP_KEY(2,   "time", F, L, "Time the engine"),
    MOP_KEY(2,   "test", D, L, "Test the balancer arm correction"),
    MDHCTPMOP_ROUTINES("engine", nullptr),

    MOP_KEY(1, "zstage", F, L, "Head (Z) stage commands and status\0Head (Z) stage", TWO, ZS),
    MOP_KEY(2,   "init", F, L, "Initialize the Z stage", 0, ZS),
    MOP_KEY(2,   "position", F, L, "Move the Z stage to the media's position", 0, ZS),
    MOP_ARG(2,   "lock|unlock", K_LOCK_UNLOCK, F, L, "Lock or unlock\0Lock or unlock the Z stage", TWO, ZS),
    MOP_KEY(2,   "idle", F, L, "Idle the Z stage motor", 0, ZS),
    MOP_KEY(2,   "home", F, L, "Home the Z stage", 0, ZS),
    MOP_KEY(2,   "jog", F, nullptr, "Jog the Z stage", 0, ZS),
    MOP_ARG(3,     "distance", MOP_PSEUDO_FLOAT, F, L, "Distance in mm", 0, ZS),
    MOP_ARG(4,       "velocity", MOP_POSITIVE_PSEUDO_FLOAT, F, L, "Velocity in mm/s", OPT, ZS),
    MOP_KEY(2,   "move", F, nullptr, "Move the Z stage", 0, ZS),
    MOP_ARG(3,     "position", MOP_PSEUDO_FLOAT, F, L, "Position in mm", 0, ZS),
    MOP_ARG(4,       "velocity", MOP_POSITIVE_PSEUDO_FLOAT, F, L, "Velocity in mm/s", OPT, ZS),
    MOP_KEY(1, "headstage", F, MOP_AliasExpand, "zstage", 0, ZS),
    MOP_ARG(2,   "token", MOP_TOKEN, F, MOP_AliasExpand, "zstage", CONT, ZS),

    MOP_KEY(1, "drum", F, nullptr, "Drum commands\0Drum", TWO),
    MOP_KEY(2,   "vac", F, L, "Drum vacuum commands and status", 0, DV),
    MOP_KEY(3,     "init", F, L, "Initialize the drum vacuum", 0, DV),
    MOP_ARG(3,     "on|off", K_ON_OFF, F, L, "On or off\0Switch the drum vacuum", TWO, DV),

    MOP_KEY(1, "platedoor", F, L, "Plate door commands and status\0Plate door", TWO, NA),
    MOP_KEY(2,   "init", F, L, "Initialize the plate door", 0, NA),
    MOP_ARG(2,   "open|close", K_OPEN_CLOSE, F, L, "Open or close\0Open or close the plate door", TWO, NA),

    MOP_KEY(1, "roller", F, L, "Roller commands and status\0Roller", TWO),
    MOP_KEY(2,   "init", F, L, "Initialize the roller"),
    MOP_ARG(2,   "on|off", K_ON_OFF, F, L, "On or off\0Switch the roller", TWO),

    MOP_KEY(1, "backbone", F, L, "Backbone commands and status\0Backbone", TWO),
    MOP_KEY(2,   "init", F, L, "Initialize the backbone"),
    MOP_KEY(2,   "horizontalunload", F, L, "Move to the horizontal unload position"),
    MOP_KEY(2,   "tiltedunload", F, L, "Move to the tilted unload position"),
    MOP_KEY(2,   "horizontalload", F, L, "Move to the horizontal load position"),
    MOP_KEY(2,   "tiltedload", F, L, "Move to the tilted load position"),

    MOP_KEY(1, "tec", F, L, "Trailing edge clamp commands and status\0Trailing edge clamps", TWO),
    MOP_KEY(2,   "init", F, L, "Initialize the trailing edge clamps"),
    MOP_ARG(2,   "on|off", K_ON_OFF, F, L, "On or off\0Switch the trailing edge clamp actuator", TWO),
    MOP_ARG(2,   "lock|unlock", K_LOCK_UNLOCK, F, L, "Lock or unlock\0Lock or unlock the trailing edge clamps", TWO),
    MOP_KEY(2,   "getclamp", F, L, "Take the clamps off the drum"),
    MOP_KEY(3,     "saved", F, L, "At the saved clamp position"),
    MOP_KEY(3,     "park", F, L, "At the park position"),
    MOP_KEY(3,     "servicepark", F, L, "At the service park position"),
    MOP_KEY(3,     "force", E, L, "Without the checks"),
    MOP_KEY(2,   "putclamp", F, L, "Put the clamps onto the drum"),
    MOP_KEY(3,     "servicepark", F, L, "At the service park position"),
    MOP_KEY(3,     "force", E, L, "Without the checks"),

    MOP_KEY(1, "lec", F, L, "Leading edge clamp commands and status\0Leading edge clamp", TWO),
    MOP_KEY(2,   "init", F, L, "Initialize the leading edge clamp"),
    MOP_KEY(2,   "offcont", F, L, "Clamp off with the continuity test"),
    MOP_ARG(2,   "on|off", K_ON_OFF, F, L, "On or off\0Switch the leading edge clamp", TWO),
    MOP_KEY(3,     "force", F, L, "Without the checks", OPT),

    MOP_KEY(1, "balancer", F, L, "Balancer commands and status\0Balancer", TWO),
    MOP_KEY(2,   "init", F, L, "Initialize the balancer"),
    MOP_KEY(2,   "retractAway", F, L, "Retract the away side arm"),
    MOP_KEY(2,   "extendAway", F, L, "Extend the away side arm"),
    MOP_KEY(2,   "retractHome", F, L, "Retract the home side arm"),
    MOP_KEY(2,   "extendHome", F, L, "Extend the home side arm"),
    MOP_KEY(2,   "find", D, L, "Find the balancer tabs"),
    MOP_KEY(2,   "balance", F, L, "Balance the drum"),
    MDHCTPMOP_BALANCE_OPTIONS,
    MOP_KEY(2,   "calculate", D, L, "Calculate the balancer positions"),
    MDHCTPMOP_BALANCE_OPTIONS,

    MOP_KEY(1, "cassette", F, L, "Cassette unit commands and status\0Cassette unit", TWO, CU),
    MDHCTPMOP_ROUTINES("cassette unit", CU),
    MOP_KEY(2,   "init", F, L, "Initialize the cassette unit", 0, CU),
    MOP_KEY(2,   "position", F, nullptr, "Position a cassette for picking", 0, CU),
    MOP_ARG(3,     "cassettenum", MOP_UNSIGNED_INTEGER, F, L, "Cassette number", 0, CU),
    MOP_KEY(2,   "ssdisposal", F, nullptr, "Dispose of a cassette's slipsheet", 0, CU),
    MOP_ARG(3,     "cassettenum", MOP_UNSIGNED_INTEGER, F, L, "Cassette number", 0, CU),
    MOP_KEY(2,   "load", F, nullptr, "Load a cassette", 0, CU),
    MOP_ARG(3,     "cassettenum", MOP_UNSIGNED_INTEGER, F, L, "Cassette number", 0, CU),
    MOP_KEY(2,   "unload", F, nullptr, "Unload a cassette", 0, CU),
    MOP_ARG(3,     "cassettenum", MOP_UNSIGNED_INTEGER, F, L, "Cassette number", 0, CU),
    MOP_KEY(2,   "validate", F, L, "Validate the cassettes", 0, CU),
    MOP_ARG(3,     "on|off", K_ON_OFF, F, L, "Automatic cassette validation on or off", 0, CU),
    MOP_ARG(2,   "in|out", K_IN_OUT, F, nullptr, "Mark a cassette present or not", 0, CU),
    MOP_ARG(3,     "cassettenum", MOP_UNSIGNED_INTEGER, F, L, "Cassette number", 0, CU),
    MOP_KEY(2,   "door", F, nullptr, "Cassette door", 0, CU),
    MOP_ARG(3,     "open|close", K_OPEN_CLOSE, F, L, "Open or close the cassette door", 0, CU),
    MOP_KEY(2,   "casseject", F, L, "Eject the cassette", 0, CU),
    MOP_KEY(2,   "casslock", F, L, "Lock the cassette", 0, CU),
    MOP_KEY(2,   "cartpin", F, nullptr, "Cart locking pin", 0, CU),
    MOP_ARG(3,     "up|down|dn", K_UP_DOWN, F, L, "Move the cart pin up or down", 0, CU),
    MOP_ARG(2,   "up|down|dn", K_UP_DOWN, F, L, "Move the MCU up or down", 0, CU),
    MOP_ARG(3,     "fast|slow", K_FAST_SLOW, F, L, "Speed", OPT, CU),
    MOP_KEY(2,   "stop", F, L, "Stop the MCU", 0, CU),
    MOP_KEY(2,   "move", F, nullptr, "Move the MCU", 0, CU),
    MOP_ARG(3,     "cassettenum", MOP_UNSIGNED_INTEGER, F, L, "MCU position 0 ... 4", 0, CU),
    MOP_ARG(3,     "pick|lock|eject|load|unload", K_MCU_POSITIONS, F, nullptr, "Cassette position", 0, CU),
    MOP_ARG(4,       "up|down|dn", K_UP_DOWN, F, L, "Moving up or down", 0, CU),

    MOP_KEY(1, "picker", F, L, "Picker commands and status\0Picker", TWO, MS),
    MDHCTPMOP_ROUTINES("picker", MS),
    MOP_KEY(2,   "init", F, L, "Initialize the picker", 0, MS),
    MOP_KEY(2,   "pickstart", F, L, "Start a pick", 0, MS),
    MOP_KEY(2,   "pickend", F, L, "End a pick", 0, MS),
    MOP_ARG(2,   "up|down|dn", K_UP_DOWN, F, L, "Move the picker arm up or down", 0, MS),
    MOP_KEY(2,   "pcups", F, nullptr, "Picker cups", 0, MS),
    MOP_ARG(3,     "on|off", K_ON_OFF, F, L, "Picker cups on or off", 0, MS),
    MOP_KEY(2,   "slider", F, nullptr, "Picker slider", 0, MS),
    MOP_ARG(3,     "in|out", K_IN_OUT, F, L, "Slider in or out", 0, MS),

    MOP_KEY(1, "fetcher", F, L, "Fetcher commands and status\0Fetcher", TWO, MS),
    MDHCTPMOP_ROUTINES("fetcher", MS),
    MOP_KEY(2,   "initstart", F, L, "Fetcher init start", 0, MS),
    MOP_KEY(2,   "initend", F, L, "Fetcher init end", 0, MS),
    MOP_KEY(2,   "prepare", F, L, "Prepare a fetch", 0, MS),
    MOP_KEY(2,   "grab", F, L, "Grab the plate", 0, MS),
    MOP_KEY(2,   "ssgrab", F, L, "Grab the slipsheet", 0, MS),
    MOP_KEY(2,   "ssdisposal", F, L, "Dispose of the slipsheet", 0, MS),
    MOP_KEY(2,   "fetchstart", F, L, "Fetch start", 0, MS),
    MOP_KEY(2,   "fetchstarthome", F, L, "Fetch start, home plate", 0, MS),
    MOP_KEY(2,   "fetchstartaway", F, L, "Fetch start, away plate", 0, MS),
    MOP_KEY(2,   "fetchend", F, L, "Fetch end", 0, MS),
    MOP_KEY(2,   "cups", F, nullptr, "Fetcher cups", 0, MS),
    MOP_ARG(3,     "up|down|dn", K_UP_DOWN, F, L, "Cups up or down", 0, MS),
    MOP_KEY(2,   "vac", F, nullptr, "Fetcher vacuum", 0, MS),
    MOP_ARG(3,     "on|off", K_ON_OFF, F, L, "Vacuum on or off", 0, MS),
    MOP_KEY(2,   "airjet", F, nullptr, "Plenum airjet", 0, MS),
    MOP_ARG(3,     "on|off", K_ON_OFF, F, L, "Airjet on or off", 0, MS),
    MOP_KEY(2,   "ss", F, nullptr, "Slipsheet handling", 0, MS),
    MOP_KEY(3,     "wedgemaster", F, nullptr, "Wedge", 0, MS),
    MOP_ARG(4,       "up|down|dn", K_UP_DOWN, F, L, "Wedge up or down", 0, MS),
    MOP_KEY(3,     "icup", F, nullptr, "Inner cup", 0, MS),
    MOP_ARG(4,       "up|down|dn", K_UP_DOWN, F, L, "Inner cup up or down", 0, MS),
    MOP_KEY(3,     "ocup", F, nullptr, "Outer cup", 0, MS),
    MOP_ARG(4,       "up|down|dn", K_UP_DOWN, F, L, "Outer cup up or down", 0, MS),
    MOP_KEY(3,     "vac", F, nullptr, "Slipsheet vacuum", 0, MS),
    MOP_ARG(4,       "on|off", K_ON_OFF, F, L, "Slipsheet vacuum on or off", 0, MS),
    MOP_KEY(3,     "ejector", F, nullptr, "Slipsheet ejector", 0, MS),
    MOP_ARG(4,       "on|off", K_ON_OFF, F, L, "Slipsheet ejector on or off", 0, MS),
    MOP_KEY(2,   "idle", F, L, "Idle the fetcher motor", 0, MS),
    MOP_KEY(2,   "home", F, L, "Home the fetcher", 0, MS),
    MOP_KEY(2,   "jog", F, nullptr, "Jog the fetcher", 0, MS),
    MOP_ARG(3,     "distance", MOP_PSEUDO_FLOAT, F, L, "Distance in mm", 0, MS),
    MOP_ARG(4,       "velocity", MOP_POSITIVE_PSEUDO_FLOAT, F, L, "Velocity in mm/s", OPT, MS),
    MOP_ARG(3,     "ssgrab1|ssgrab2|sspinch|ssdropoff", K_FETCHER_JOGS, F, L, "Slipsheet jog", 0, MS),
    MOP_KEY(2,   "move", F, nullptr, "Move the fetcher", 0, MS),
    MOP_ARG(3,     "home|pick|handoff|homehandoff|awayhandoff|homepark|awaypark|ssgrab|ssdropoff|measure", K_FETCHER_MOVES, F, L, "Fetcher position", 0, MS),
    MOP_ARG(3,     "position", MOP_PSEUDO_FLOAT, F, L, "Position in mm", 0, MS),
    MOP_ARG(4,       "velocity", MOP_POSITIVE_PSEUDO_FLOAT, F, L, "Velocity in mm/s", OPT, MS),
    MOP_KEY(2,   "measure", F, L, "Measure the plate", 0, MS),

    MOP_KEY(1, "plenum", F, L, "Plenum commands and status\0Plenum", TWO, MS),
    MOP_KEY(2,   "separator", F, nullptr, "Plate separator", 0, MS),
    MOP_ARG(3,     "on|off", K_ON_OFF, F, L, "Separator on or off", 0, MS),
    MOP_KEY(2,   "float", F, nullptr, "Plate float", 0, MS),
    MOP_ARG(3,     "on|off", K_ON_OFF, F, L, "Float on or off", 0, NF),
    MOP_ARG(3,     "high|low|zero", K_HIGH_LOW_ZERO, F, L, "Float level", 0, OF),
    MOP_KEY(2,   "ssmirror", F, nullptr, "Slipsheet mirror", 0, MS),
    MOP_ARG(3,     "in|out", K_IN_OUT, F, L, "Mirror in or out", 0, MS),
    MOP_KEY(2,   "sssensor", F, nullptr, "Slipsheet sensor", 0, MS),
    MOP_ARG(3,     "on|off", K_ON_OFF, F, L, "Slipsheet sensor on or off", 0, MS),

    MOP_KEY(1, "ssr", F, L, "Slipsheet remover commands and status\0Slipsheet remover", TWO, MS),
    MOP_KEY(2,   "roller", F, nullptr, "Slipsheet rollers", 0, MS),
    MOP_ARG(3,     "on|off", K_ON_OFF, F, L, "Rollers on or off", 0, MS),
    MOP_ARG(3,     "open|close", K_OPEN_CLOSE, F, L, "Rollers open or closed", 0, MS),
    MOP_KEY(2,   "compactor", F, nullptr, "Compactor", 0, MS),
    MOP_ARG(3,     "on|off", K_ON_OFF, F, L, "Compactor on or off", 0, MS),

    MOP_KEY(1, "loadtable", F, L, "Load table commands and status\0Load table", TWO, AL),
    MDHCTPMOP_ROUTINES("load table", AL),
    MOP_KEY(2,   "init", F, L, "Initialize the load table", 0, AL),
    MOP_KEY(2,   "handoffstart", F, L, "Handoff start", 0, AL),
    MOP_KEY(2,   "handoffEnd", F, L, "Handoff end", 0, AL),
    MOP_KEY(2,   "grab", F, L, "Grab the plate", 0, AL),
    MOP_KEY(2,   "loadstart", F, L, "Load start", 0, AL),
    MOP_KEY(2,   "loadend", F, L, "Load end", 0, AL),
    MOP_KEY(2,   "remove", F, L, "Remove the plate", 0, AL),
    MOP_KEY(2,   "pullout", F, nullptr, "Pull-out lock", 0, AL),
    MOP_ARG(3,     "lock|unlock", K_LOCK_UNLOCK, F, L, "Lock or unlock", 0, AL),
    MOP_KEY(2,   "centering", F, nullptr, "Plate centering", 0, AL),
    MOP_ARG(3,     "lock|unlock", K_LOCK_UNLOCK, F, L, "Lock or unlock", 0, AL),
    MOP_KEY(2,   "wiffle", F, nullptr, "Wiffle lock", 0, AL),
    MOP_ARG(3,     "lock|unlock", K_LOCK_UNLOCK, F, L, "Lock or unlock", 0, AL),
    MOP_KEY(2,   "platestop", F, nullptr, "Plate stop", 0, AL),
    MOP_ARG(3,     "up|down|dn", K_UP_DOWN, F, L, "Up or down", 0, AL),
    MOP_KEY(2,   "centercups", F, nullptr, "Center cups", 0, AL),
    MOP_ARG(3,     "up|down|dn|neutral|n", K_UP_DOWN_NEUTRAL, F, L, "Up, down or neutral", 0, AL),
    MOP_KEY(3,     "vac", F, nullptr, "Center cups vacuum", 0, AL),
    MOP_ARG(4,       "on|off", K_ON_OFF, F, L, "On or off", 0, AL),
    MOP_KEY(2,   "leftcups", F, nullptr, "Left cups", 0, AL),
    MOP_ARG(3,     "up|down|dn|neutral|n", K_UP_DOWN_NEUTRAL, F, L, "Up, down or neutral", 0, AL),
    MOP_KEY(3,     "vac", F, nullptr, "Left cups vacuum", 0, AL),
    MOP_ARG(4,       "on|off", K_ON_OFF, F, L, "On or off", 0, AL),
    MOP_KEY(2,   "rightcups", F, nullptr, "Right cups", 0, AL),
    MOP_ARG(3,     "up|down|dn|neutral|n", K_UP_DOWN_NEUTRAL, F, L, "Up, down or neutral", 0, AL),
    MOP_KEY(3,     "vac", F, nullptr, "Right cups vacuum", 0, AL),
    MOP_ARG(4,       "on|off", K_ON_OFF, F, L, "On or off", 0, AL),
    MOP_KEY(2,   "leftrightcups", F, nullptr, "Left and right cups", 0, AL),
    MOP_ARG(3,     "up|down|dn|neutral|n", K_UP_DOWN_NEUTRAL, F, L, "Up, down or neutral", 0, AL),
    MOP_KEY(3,     "vac", F, nullptr, "Left and right cups vacuum", 0, AL),
    MOP_ARG(4,       "on|off", K_ON_OFF, F, L, "On or off", 0, AL),
    MOP_KEY(2,   "idle", F, L, "Idle the load table motor", 0, AL),
    MOP_KEY(2,   "home", F, L, "Home the load table", 0, AL),
    MOP_KEY(2,   "jog", F, nullptr, "Jog the load table", 0, AL),
    MOP_ARG(3,     "distance", MOP_PSEUDO_FLOAT, F, L, "Distance in mm", 0, AL),
    MOP_ARG(4,       "velocity", MOP_POSITIVE_PSEUDO_FLOAT, F, L, "Velocity in mm/s", OPT, AL),
    MOP_KEY(2,   "move", F, nullptr, "Move the load table", 0, AL),
    MOP_ARG(3,     "home|grab|reg|park", K_LT_MOVES, F, L, "Load table position", 0, AL),
    MOP_ARG(3,     "position", MOP_PSEUDO_FLOAT, F, L, "Position in mm", 0, AL),
    MOP_ARG(4,       "velocity", MOP_POSITIVE_PSEUDO_FLOAT, F, L, "Velocity in mm/s", OPT, AL),
    MOP_KEY(2,   "reg", F, L, "Register the plate", 0, AL),

    MOP_KEY(1, "unloadtable", F, L, "Unload table commands and status\0Unload table", TWO, AL),
    MDHCTPMOP_ROUTINES("unload table", AL),
    MOP_KEY(2,   "init", F, L, "Initialize the unload table", 0, AL),
    MOP_KEY(2,   "unloadstart", F, L, "Unload start", 0, AL),
    MOP_KEY(2,   "unloadEnd", F, L, "Unload end", 0, AL),
    MOP_ARG(2,   "tilt|untilt", K_TILT_UNTILT, F, L, "Tilt or untilt the table", 0, AL),
    MOP_KEY(2,   "rotate", F, L, "Rotate the plate", 0, AL),
    MOP_KEY(2,   "centercups", F, nullptr, "Center cups", 0, AL),
    MOP_ARG(3,     "rotate|unrotate", K_ROTATE_UNROTATE, F, L, "Rotate or unrotate", 0, AL),
    MOP_ARG(3,     "up|down|dn", K_UP_DOWN, F, L, "Up or down", 0, AL),
    MOP_KEY(3,     "vac", F, nullptr, "Center cups vacuum", 0, AL),
    MOP_ARG(4,       "on|off", K_ON_OFF, F, L, "On or off", 0, AL),
    MOP_KEY(2,   "leftcups", F, nullptr, "Left cups", 0, AL),
    MOP_ARG(3,     "up|down|dn", K_UP_DOWN, F, L, "Up or down", 0, AL),
    MOP_KEY(3,     "vac", F, nullptr, "Left cups vacuum", 0, AL),
    MOP_ARG(4,       "on|off", K_ON_OFF, F, L, "On or off", 0, AL),
    MOP_KEY(2,   "rightcups", F, nullptr, "Right cups", 0, AL),
    MOP_ARG(3,     "up|down|dn", K_UP_DOWN, F, L, "Up or down", 0, AL),
    MOP_KEY(3,     "vac", F, nullptr, "Right cups vacuum", 0, AL),
    MOP_ARG(4,       "on|off", K_ON_OFF, F, L, "On or off", 0, AL),
    MOP_KEY(2,   "leftrightcups", F, nullptr, "Left and right cups", 0, AL),
    MOP_ARG(3,     "up|down|dn", K_UP_DOWN, F, L, "Up or down", 0, AL),
    MOP_KEY(3,     "vac", F, nullptr, "Left and right cups vacuum", 0, AL),
    MOP_ARG(4,       "on|off", K_ON_OFF, F, L, "On or off", 0, AL),
    MOP_KEY(2,   "idle", F, L, "Idle the unload table motor", 0, AL),
    MOP_KEY(2,   "home", F, L, "Home the unload table", 0, AL),
    MOP_KEY(2,   "jog", F, nullptr, "Jog the unload table", 0, AL),
    MOP_ARG(3,     "distance", MOP_PSEUDO_FLOAT, F, L, "Distance in mm", 0, AL),
    MOP_ARG(4,       "velocity", MOP_POSITIVE_PSEUDO_FLOAT, F, L, "Velocity in mm/s", OPT, AL),
    MOP_ARG(3,     "tilt", K_TILT, F, L, "Jog to the tilt position", 0, AL),
    MOP_KEY(2,   "move", F, nullptr, "Move the unload table", 0, AL),
    MOP_ARG(3,     "home|grab|rotate|eject", K_UT_MOVES, F, L, "Unload table position", 0, AL),
    MOP_ARG(3,     "position", MOP_PSEUDO_FLOAT, F, L, "Position in mm", 0, AL),
    MOP_ARG(4,       "velocity", MOP_POSITIVE_PSEUDO_FLOAT, F, L, "Velocity in mm/s", OPT, AL),

    MOP_KEY(1, "ejector", F, L, "Ejector commands and status\0Ejector", TWO, AL),
    MDHCTPMOP_ROUTINES("ejector", AL),
    MOP_KEY(2,   "init", F, L, "Initialize the ejector", 0, AL),
    MOP_KEY(2,   "ejectstart", F, L, "Eject start", 0, AL),
    MOP_KEY(2,   "ejecthome", F, L, "Eject the home plate", 0, AL),
    MOP_KEY(2,   "ejectaway", F, L, "Eject the away plate", 0, AL),
    MOP_KEY(2,   "pusher1", F, nullptr, "Pusher 1", 0, AL),
    MOP_ARG(3,     "up|down|dn", K_UP_DOWN, F, L, "Up or down", 0, AL),
    MOP_KEY(2,   "pusher2", F, nullptr, "Pusher 2", 0, AL),
    MOP_ARG(3,     "up|down|dn", K_UP_DOWN, F, L, "Up or down", 0, AL),
    MOP_KEY(2,   "idle", F, L, "Idle the ejector motor", 0, AL),
    MOP_KEY(2,   "home", F, L, "Home the ejector", 0, AL),
    MOP_KEY(2,   "jog", F, nullptr, "Jog the ejector", 0, AL),
    MOP_ARG(3,     "distance", MOP_PSEUDO_FLOAT, F, L, "Distance in mm", 0, AL),
    MOP_ARG(4,       "velocity", MOP_POSITIVE_PSEUDO_FLOAT, F, L, "Velocity in mm/s", OPT, AL),
    MOP_KEY(2,   "move", F, nullptr, "Move the ejector", 0, AL),
    MOP_ARG(3,     "home|push|homepush|awaypush|eject|park", K_EJ_MOVES, F, L, "Ejector position", 0, AL),
    MOP_ARG(3,     "position", MOP_PSEUDO_FLOAT, F, L, "Position in mm", 0, AL),
    MOP_ARG(4,       "velocity", MOP_POSITIVE_PSEUDO_FLOAT, F, L, "Velocity in mm/s", OPT, AL),

    MOP_KEY(1, "hwconfig", F, L, "Show the media handling hardware configuration\0Hardware configuration", TWO),
};
// clang-format on
#undef MDHCTPMOP_ROUTINES
#undef MDHCTPMOP_ENGINE_OPTIONS
#undef MDHCTPMOP_BALANCE_OPTIONS

// Number of nodes in the block, as opposed to the byte size that registration passes.
const u32 MDHCTPMOP_CommandCount = sizeof MDHCTPMOP_Commands / sizeof MDHCTPMOP_Commands[0];

void MDHCTPMOP_CommandsRegister() {
    // Passes the array's size in bytes, not its node count.
    MOP_NodesRegister(MDHCTPMOP_Commands, sizeof MDHCTPMOP_Commands);
}
