// The autoloader's console commands on a booted autoloader: which code each
// command sends to which processor (the processors' handlers are replaced by
// a recorder that answers every command with success), what the sends carry,
// the media handler's routines, the refusals of bad input and the
// availability of the device subtrees by the machine's options.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "autoloader/mdhctp/mdhctp_cassette.h"
#include "autoloader/mdhctp/mdhctp_engine.h"
#include "autoloader/mdhctp/mdhctp_handoff.h"
#include "autoloader/mdhctp/mdhctp_loadtable.h"
#include "autoloader/mdhctp/mdhctp_mop.h"
#include "framework/prm/prm.h"
#include "mdhctp_fixture.h"
#include "media/mds/mds.h"
#include "plot/mpc/mpc.h"
#include "product/prdctp/prdctp.h"

namespace {

// ---- Recording processors ---------------------------------------------------------------------

struct Received {
    // Set to the template parameter P of the Recorder that ran, which is the handler's index in
    // MDH_ProcessorTable. Codes overlap between processors, so this field is what tells two sends
    // of the same code apart.
    u16 processor;
    // Read from the message with MSG_CmdCodeGet, not from the processor record.
    u16 code;
    // True when MDH_Processors[P].arguments was set at the moment the handler ran. `arguments` is
    // then a copy taken before the recorder's own table runs, so later changes to the record do
    // not show here.
    bool has_arguments;
    MDS_Arguments arguments;
    // True only when motion_parameters is neither null nor MDHCTP_CONSOLE_POSITION_MARK. In that
    // case `pair` is a copy of the MdhctpServiceMove it pointed at.
    bool has_pair;
    MdhctpServiceMove pair;
};

// Each recorder appends one entry here, in arrival order. Tests clear it before typing a line and
// then count its entries: one for a command that reached a processor, none for a refused line.
std::vector<Received> g_received;
// Processors whose next command suspends on a failed step.
bool g_suspend[MDH_PROCESSORS_MAX];
// RecordersInstall clears g_received but not this, so each test that compares it clears it itself.
std::vector<std::string> g_ran; // the alternate tables that ran
// The buttons the failed step offers.
u32 g_offered = MDH_BUTTON_RESUME | MDH_BUTTON_EJECT | MDH_BUTTON_RELEASE;

// Fails at most once per request. If g_suspend[P] is set, the step clears the flag, records error
// 40203 on processor P with the g_offered buttons and returns false. With MDH_POLICY_SUSPEND this
// leaves the processor suspended. Because the flag is cleared first, a resume that retries the
// step gets true and the command completes.
template <u16 P> bool SuspendingStep() {
    if (!g_suspend[P])
        return true;
    g_suspend[P] = false;
    MDHCORE_ErrorSet(P, 40203, g_offered);
    return false;
}

// An alternate table: its one step records the table's name.
template <const char* Name> bool NamedStep() {
    // The entry in g_ran is the only trace an alternate table leaves, so tests compare g_ran to
    // learn which answer ran.
    g_ran.push_back(Name);
    return true;
}

// One table per name. Its first step runs NamedStep<Name>. Its second has no function and a branch
// policy, as the last entry of SUSPENDING_TABLE also has.
template <const char* Name>
constexpr MDH_SequenceStep NAMED_TABLE[] = {
    {"Test Alternate: Run", NamedStep<Name>, MDH_STEP_NONE, MDH_STEP_NONE, MDH_POLICY_SUSPEND},
    {"Test Alternate: End", nullptr, MDH_STEP_NONE, MDH_STEP_NONE, MDH_POLICY_BRANCH},
};

// The names are named constexpr char arrays because a string literal cannot itself be a template
// argument. An array with linkage can be.
constexpr char EJECT[] = "eject";
constexpr char RELEASE[] = "release";
constexpr char CANCEL[] = "cancel";
constexpr char REMOVED[] = "removed";
// Pointers to the four instantiated tables. RecordersInstall puts the eject and release tables
// into every processor record, and the offer test adds the cancel and media-removed tables.
constexpr const MDH_SequenceStep* EJECT_TABLE = NAMED_TABLE<EJECT>;
constexpr const MDH_SequenceStep* RELEASE_TABLE = NAMED_TABLE<RELEASE>;
constexpr const MDH_SequenceStep* CANCEL_TABLE = NAMED_TABLE<CANCEL>;
constexpr const MDH_SequenceStep* REMOVED_TABLE = NAMED_TABLE<REMOVED>;

// The table each Recorder<P> runs for every command. It completes at once unless g_suspend[P] asks
// its one step to fail.
template <u16 P>
constexpr MDH_SequenceStep SUSPENDING_TABLE[] = {
    {"Test: Fail once", SuspendingStep<P>, MDH_STEP_NONE, MDH_STEP_NONE, MDH_POLICY_SUSPEND},
    {"Test: End", nullptr, MDH_STEP_NONE, MDH_STEP_NONE, MDH_POLICY_BRANCH},
};

// Stands in for processor P's command handler. It records the command, then returns the result of
// running SUSPENDING_TABLE<P>. So a command completes with success unless the test has armed a
// suspend for P.
template <u16 P> bool Recorder(MsgRecord* msg) {
    Received r{};
    r.processor = P;
    MSG_CmdCodeGet(msg, &r.code);
    // The arguments are taken from the processor record, where the console puts them, rather than
    // from the message.
    const MDS_Arguments* a = MDH_Processors[P].arguments;
    r.has_arguments = a != nullptr;
    if (a != nullptr) {
        r.arguments = *a;
        // motion_parameters is compared as an integer because it can hold
        // MDHCTP_CONSOLE_POSITION_MARK instead of a pointer to a move. Only other non-null values
        // are dereferenced as an MdhctpServiceMove.
        const uword mark = reinterpret_cast<uword>(a->motion_parameters);
        r.has_pair = mark != 0 && mark != MDHCTP_CONSOLE_POSITION_MARK;
        if (r.has_pair)
            r.pair = *static_cast<const MdhctpServiceMove*>(a->motion_parameters);
    }
    // The record is pushed before the table runs, so a command that then suspends still counts as
    // one send.
    g_received.push_back(r);
    return MDHCORE_CommandSequence(P, SUSPENDING_TABLE<P>);
}

// Installs a recorder on every processor and points each processor's eject and release answers at
// the named tables. The loop reads HANDLERS[p] for each processor, so it relies on
// MDH_PROCESSORS_MAX being no more than the seven handlers listed.
void RecordersInstall() {
    static constexpr MDH_CommandHandler HANDLERS[] = {
        Recorder<0>, Recorder<1>, Recorder<2>, Recorder<3>, Recorder<4>, Recorder<5>, Recorder<6>};
    for (u16 p = 0; p < MDH_PROCESSORS_MAX; ++p) {
        MDH_ProcessorTable[p].handler = HANDLERS[p];
        MDH_Processors[p].eject_table = EJECT_TABLE;
        MDH_Processors[p].release_table = RELEASE_TABLE;
    }
    // Clearing here starts each test that boots with an empty record of sends.
    g_received.clear();
}

// An autoloader with an MCU, the Z stage and the processor interface.
void Boot() {
    // The recorders are installed after BootWith, so sends made while booting are not recorded.
    mdhctp_test::BootWith(
        {PRD_OPT_AUTOLOADER, PRD_OPT_MCU, PRD_OPT_ZSTAGE, PRD_OPT_PROCESSOR_INTERFACE});
    RecordersInstall();
}

// Returns everything the console printed for the line. Tests only search it for pieces of text
// with Has.
std::string Type(const std::string& line) {
    return mdhctp_test::Type(line);
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// kDone includes its newline, but kFailed stops before the colon, so a test can append ": <code>"
// to match a particular failure.
const std::string kDone = "*** Command Complete\n";
const std::string kFailed = "*** Command Failed";

// ---- The block --------------------------------------------------------------------------------

TEST(MdhctpMop, TheBlockHasItsRecordsLevelsAndOptionBits) {
    // The count is asserted first because both walks below index MDHCTPMOP_Commands by it.
    ASSERT_EQ(MDHCTPMOP_CommandCount, 382u);
    u32 second_help = 0, optional = 0, continuation = 0;
    std::vector<std::string> expert, developer;
    // The record's path from the names above it.
    std::string stack[8];
    for (u32 i = 0; i < MDHCTPMOP_CommandCount; ++i) {
        const MopCmdNode& n = MDHCTPMOP_Commands[i];
        // The low bits of flags give the record's depth below the root. Asserting 1 to 5 keeps
        // stack[depth] inside its eight slots.
        const u8 depth = n.flags & MOP_DEPTH_MASK;
        ASSERT_GE(depth, 1);
        ASSERT_LE(depth, 5);
        // Each record overwrites the name at its own depth, and the path reads only depths 1 to
        // depth, so deeper stale names are ignored. For example, records "tec" (1), "getclamp" (2)
        // and "force" (3) give the path "tec getclamp force".
        stack[depth] = n.keyword;
        std::string path = stack[1];
        for (u8 d = 2; d <= depth; ++d)
            path += " " + stack[d];
        // Each flag is counted on its own, so one record can add to more than one count.
        second_help += (n.flags & MOP_SECOND_HELP) != 0;
        optional += (n.flags & MOP_OPTIONAL) != 0;
        continuation += (n.flags & MOP_CONTINUATION) != 0;
        // Any record that is neither expert nor developer must be field level. The path is
        // streamed so a failure names the record.
        if (n.access == MOP_ACCESS_EXPERT)
            expert.push_back(path);
        else if (n.access == MOP_ACCESS_DEVELOPER)
            developer.push_back(path);
        else
            EXPECT_EQ(n.access, MOP_ACCESS_FIELD) << path;
    }
    EXPECT_EQ(second_help, 42u);
    EXPECT_EQ(optional, 34u);
    EXPECT_EQ(continuation, 1u);
    // Compared as an ordered vector, so the expert records must also appear in this block order.
    const std::vector<std::string> expert_expected = {"mh", "mh cycletest",
                                                      "mh cycletest enable|disable",
                                                      "tec getclamp force", "tec putclamp force"};
    EXPECT_EQ(expert, expert_expected);
    // engine test, balancer find and calculate, and fail and fail string of
    // the seven devices.
    EXPECT_EQ(developer.size(), 17u);
    for (const std::string& path : developer) {
        // Matching " fail" with its leading space accepts both "... fail" and "... fail string"
        // paths, but not a keyword that only contains "fail" inside it.
        const bool fail = path.find(" fail") != std::string::npos;
        EXPECT_TRUE(fail || path == "engine test" || path == "balancer find" ||
                    path == "balancer calculate")
            << path;
    }
}

// Every record that ends a command has an action: its path, up to its first
// optional record, names a leaf.
TEST(MdhctpMop, EveryLeafOfTheBlockHasAnAction) {
    // optional[d] holds the flag of the latest record seen at depth d, which is that record's
    // ancestor at d when a leaf is reached.
    std::string stack[8];
    bool optional[8] = {};
    for (u32 i = 0; i < MDHCTPMOP_CommandCount; ++i) {
        const MopCmdNode& n = MDHCTPMOP_Commands[i];
        const u8 depth = n.flags & MOP_DEPTH_MASK;
        stack[depth] = n.keyword;
        optional[depth] = (n.flags & MOP_OPTIONAL) != 0;
        // Only records whose handler is MDHCTPMOP_Leaf are checked. Other records carry their own
        // handlers.
        if (n.handler != MDHCTPMOP_Leaf)
            continue;
        std::string path;
        // The path stops before the first optional level. For example, a leaf at depth 3 whose
        // depth-2 record is optional is looked up by its depth-1 name alone.
        for (u8 d = 1; d <= depth && !optional[d]; ++d)
            path += (d > 1 ? " " : "") + stack[d];
        EXPECT_TRUE(MDHCTPMOP_LeafKnown(path.c_str())) << path;
    }
}

// ---- Codes --------------------------------------------------------------------------------------

struct Sent {
    // The console line typed, the index of the processor expected to receive it, and the command
    // code expected.
    const char* line;
    u16 processor;
    u16 code;
};

// clang-format off
const Sent kSent[] = {
    {"engine init", 4, 7669}, {"engine ainit", 4, 7673}, {"engine aloadstart", 4, 7674},
    {"engine aloadmiddle", 4, 7675}, {"engine aloadend", 4, 7676}, {"engine aunloadprepare", 4, 7677},
    {"engine aunloadstart", 4, 7678}, {"engine aunloadend", 4, 7679}, {"engine calibrate", 4, 7666},
    {"engine calibrate positions", 4, 7609}, {"engine set lecpos", 4, 7682},
    {"engine set bmforwardoff", 4, 7683}, {"engine set bmcenterforwardoff", 4, 7684},
    {"engine set bmbackoff", 4, 7685}, {"engine set unload", 4, 7680}, {"engine moveto lec", 4, 7602},
    {"engine moveto tec", 4, 7603}, {"engine moveto roller", 4, 7604}, {"engine moveto park", 4, 7605},
    {"engine moveto truepark", 4, 7606}, {"engine moveto load", 4, 7607},
    {"engine moveto unload", 4, 7608}, {"engine time", 4, 7664},
    {"zstage init", 4, 7615}, {"zstage position", 4, 7616}, {"zstage lock", 4, 7617},
    {"zstage unlock", 4, 7618}, {"zstage idle", 4, 7619}, {"zstage home", 4, 7620},
    {"zstage jog 1", 4, 7621}, {"zstage move 2", 4, 7622}, {"headstage home", 4, 7620},
    {"drum vac init", 4, 7612}, {"drum vac on", 4, 7613}, {"drum vac off", 4, 7614},
    {"roller init", 4, 7626}, {"roller on", 4, 7628}, {"roller off", 4, 7627},
    {"backbone init", 4, 7629}, {"backbone horizontalunload", 4, 7630},
    {"backbone tiltedunload", 4, 7631}, {"backbone horizontalload", 4, 7632},
    {"backbone tiltedload", 4, 7633}, {"tec init", 4, 7634}, {"tec on", 4, 7636},
    {"tec off", 4, 7635}, {"tec lock", 4, 7637}, {"tec unlock", 4, 7638},
    {"tec getclamp", 4, 7643}, {"tec getclamp saved", 4, 7644}, {"tec getclamp park", 4, 7645},
    {"tec getclamp servicepark", 4, 7646}, {"tec putclamp", 4, 7648},
    {"tec putclamp servicepark", 4, 7649}, {"lec init", 4, 7651}, {"lec offcont", 4, 7653},
    {"lec off", 4, 7652}, {"lec on", 4, 7654}, {"lec on force", 4, 7655}, {"lec off force", 4, 7652},
    {"balancer init", 4, 7656}, {"balancer retractAway", 4, 7657}, {"balancer extendAway", 4, 7658},
    {"balancer retractHome", 4, 7659}, {"balancer extendHome", 4, 7660}, {"balancer balance", 4, 7661},
    {"balancer find", 4, 7662}, {"engine test", 4, 7686}, {"tec getclamp force", 4, 7647},
    {"tec putclamp force", 4, 7650},

    {"cassette init", 0, 7301}, {"cassette position 2", 0, 7403}, {"cassette ssdisposal 1", 0, 7404},
    {"cassette load 3", 0, 7405}, {"cassette unload 4", 0, 7406}, {"cassette validate", 0, 7407},
    {"cassette door open", 0, 7408}, {"cassette door close", 0, 7409}, {"cassette casseject", 0, 7410},
    {"cassette casslock", 0, 7411}, {"cassette cartpin up", 0, 7412}, {"cassette cartpin down", 0, 7413},
    {"cassette cartpin dn", 0, 7413}, {"cassette up fast", 0, 7414}, {"cassette down fast", 0, 7415},
    {"cassette dn fast", 0, 7415}, {"cassette up slow", 0, 7416}, {"cassette down slow", 0, 7417},
    {"cassette up", 0, 7416}, {"cassette down", 0, 7417}, {"cassette dn", 0, 7417},
    {"cassette stop", 0, 7418}, {"cassette move 0", 0, 7419}, {"cassette move 1", 0, 7420},
    {"cassette move 2", 0, 7421}, {"cassette move 3", 0, 7423}, {"cassette move 4", 0, 7424},
    {"cassette move pick up", 0, 7425}, {"cassette move pick down", 0, 7426},
    {"cassette move lock up", 0, 7427}, {"cassette move eject dn", 0, 7428},
    {"cassette move load up", 0, 7429}, {"cassette move unload down", 0, 7430},

    {"picker init", 1, 7402}, {"picker pickstart", 1, 7403}, {"picker pickend", 1, 7408},
    {"picker up", 1, 7409}, {"picker dn", 1, 7410}, {"picker pcups on", 1, 7411},
    {"picker pcups off", 1, 7412}, {"picker slider in", 1, 7413}, {"picker slider out", 1, 7414},

    {"fetcher initstart", 2, 12801}, {"fetcher initend", 2, 12802}, {"fetcher prepare", 2, 12803},
    {"fetcher grab", 2, 12805}, {"fetcher ssgrab", 2, 12806}, {"fetcher ssdisposal", 2, 12807},
    {"fetcher fetchstart", 2, 12808}, {"fetcher fetchstarthome", 2, 12809},
    {"fetcher fetchstartaway", 2, 12810}, {"fetcher fetchend", 2, 12812}, {"fetcher cups up", 2, 12816},
    {"fetcher cups dn", 2, 12817}, {"fetcher vac on", 2, 12818}, {"fetcher vac off", 2, 12819},
    {"fetcher airjet on", 2, 12820}, {"fetcher airjet off", 2, 12821},
    {"fetcher ss wedgemaster up", 2, 12822}, {"fetcher ss wedgemaster down", 2, 12823},
    {"fetcher ss icup up", 2, 12824}, {"fetcher ss icup dn", 2, 12825}, {"fetcher ss ocup up", 2, 12826},
    {"fetcher ss ocup down", 2, 12827}, {"fetcher ss vac on", 2, 12828}, {"fetcher ss vac off", 2, 12829},
    {"fetcher ss ejector on", 2, 12830}, {"fetcher ss ejector off", 2, 12831}, {"fetcher idle", 2, 12850},
    {"fetcher home", 2, 12851}, {"fetcher jog -3", 2, 12852}, {"fetcher jog ssgrab1", 2, 12853},
    {"fetcher jog ssgrab2", 2, 12854}, {"fetcher jog sspinch", 2, 12855},
    {"fetcher jog ssdropoff", 2, 12856}, {"fetcher move 100", 2, 12857}, {"fetcher move home", 2, 12858},
    {"fetcher move pick", 2, 12859}, {"fetcher move handoff", 2, 12860},
    {"fetcher move homehandoff", 2, 12861}, {"fetcher move awayhandoff", 2, 12862},
    {"fetcher move homepark", 2, 12863}, {"fetcher move awaypark", 2, 12864},
    {"fetcher move ssgrab", 2, 12865}, {"fetcher move ssdropoff", 2, 12866},
    {"fetcher move measure", 2, 12867}, {"fetcher measure", 2, 12868},
    {"plenum separator on", 2, 12832}, {"plenum separator off", 2, 12833},
    {"plenum float high", 2, 12836}, {"plenum float low", 2, 12837}, {"plenum float zero", 2, 12838},
    {"plenum ssmirror out", 2, 12839}, {"plenum ssmirror in", 2, 12840},
    {"plenum sssensor on", 2, 12841}, {"plenum sssensor off", 2, 12842},
    {"ssr roller on", 2, 12843}, {"ssr roller off", 2, 12844}, {"ssr roller open", 2, 12845},
    {"ssr roller close", 2, 12846}, {"ssr compactor on", 2, 12847}, {"ssr compactor off", 2, 12848},

    {"loadtable init", 3, 7502}, {"loadtable handoffstart", 3, 7503}, {"loadtable handoffEnd", 3, 7505},
    {"loadtable grab", 3, 7506}, {"loadtable loadstart", 3, 7508}, {"loadtable loadend", 3, 7510},
    {"loadtable remove", 3, 7511}, {"loadtable pullout lock", 3, 7513}, {"loadtable pullout unlock", 3, 7514},
    {"loadtable centering lock", 3, 7515}, {"loadtable centering unlock", 3, 7516},
    {"loadtable wiffle lock", 3, 7517}, {"loadtable wiffle unlock", 3, 7518},
    {"loadtable platestop up", 3, 7519}, {"loadtable platestop dn", 3, 7520},
    {"loadtable centercups up", 3, 7521}, {"loadtable centercups dn", 3, 7522},
    {"loadtable centercups n", 3, 7523}, {"loadtable centercups vac on", 3, 7524},
    {"loadtable centercups vac off", 3, 7525}, {"loadtable leftcups up", 3, 7526},
    {"loadtable leftcups down", 3, 7527}, {"loadtable leftcups neutral", 3, 7528},
    {"loadtable leftcups vac on", 3, 7529}, {"loadtable leftcups vac off", 3, 7530},
    {"loadtable rightcups up", 3, 7531}, {"loadtable rightcups down", 3, 7532},
    {"loadtable rightcups n", 3, 7533}, {"loadtable rightcups vac on", 3, 7534},
    {"loadtable rightcups vac off", 3, 7535}, {"loadtable leftrightcups up", 3, 7536},
    {"loadtable leftrightcups dn", 3, 7537}, {"loadtable leftrightcups neutral", 3, 7538},
    {"loadtable leftrightcups vac on", 3, 7539}, {"loadtable leftrightcups vac off", 3, 7540},
    {"loadtable idle", 3, 7542}, {"loadtable home", 3, 7543}, {"loadtable jog 5", 3, 7544},
    {"loadtable move 5", 3, 7545}, {"loadtable move home", 3, 7546}, {"loadtable move grab", 3, 7547},
    {"loadtable move reg", 3, 7548}, {"loadtable move park", 3, 7549}, {"loadtable reg", 3, 7550},

    {"unloadtable init", 5, 7801}, {"unloadtable unloadstart", 5, 7802}, {"unloadtable unloadEnd", 5, 7804},
    {"unloadtable tilt", 5, 7808}, {"unloadtable untilt", 5, 7809}, {"unloadtable rotate", 5, 7810},
    {"unloadtable centercups rotate", 5, 7811}, {"unloadtable centercups unrotate", 5, 7812},
    {"unloadtable centercups up", 5, 7813}, {"unloadtable centercups dn", 5, 7814},
    {"unloadtable centercups vac on", 5, 7815}, {"unloadtable centercups vac off", 5, 7816},
    {"unloadtable leftcups up", 5, 7817}, {"unloadtable leftcups down", 5, 7818},
    {"unloadtable leftcups vac on", 5, 7819}, {"unloadtable leftcups vac off", 5, 7820},
    {"unloadtable rightcups up", 5, 7821}, {"unloadtable rightcups dn", 5, 7822},
    {"unloadtable rightcups vac on", 5, 7823}, {"unloadtable rightcups vac off", 5, 7824},
    {"unloadtable leftrightcups up", 5, 7825}, {"unloadtable leftrightcups down", 5, 7826},
    {"unloadtable leftrightcups vac on", 5, 7827}, {"unloadtable leftrightcups vac off", 5, 7828},
    {"unloadtable idle", 5, 7830}, {"unloadtable home", 5, 7831}, {"unloadtable jog 1", 5, 7832},
    {"unloadtable jog tilt", 5, 7833}, {"unloadtable move 1", 5, 7834},
    {"unloadtable move home", 5, 7835}, {"unloadtable move rotate", 5, 7836},
    {"unloadtable move grab", 5, 7837}, {"unloadtable move eject", 5, 7838},

    {"ejector init", 6, 12901}, {"ejector ejectstart", 6, 12902}, {"ejector ejecthome", 6, 12904},
    {"ejector ejectaway", 6, 12905}, {"ejector pusher1 up", 6, 12906}, {"ejector pusher1 dn", 6, 12907},
    {"ejector pusher2 up", 6, 12908}, {"ejector pusher2 down", 6, 12909}, {"ejector idle", 6, 12911},
    {"ejector home", 6, 12912}, {"ejector jog 1", 6, 12813}, {"ejector move 1", 6, 12814},
    {"ejector move home", 6, 12815}, {"ejector move push", 6, 12816}, {"ejector move homepush", 6, 12817},
    {"ejector move awaypush", 6, 12818}, {"ejector move eject", 6, 12819}, {"ejector move park", 6, 12820},
};
// clang-format on

// Each command sends its code to its own processor only (codes overlap
// between processors) and completes with the processor's answer.
TEST(MdhctpMop, EachCommandSendsItsCodeToItsProcessor) {
    // Developer level lets the table's developer and expert lines, such as engine test, balancer
    // find and tec getclamp force, be typed along with the field ones.
    Boot();
    MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER);
    for (const Sent& s : kSent) {
        // Cleared per line so the size check below proves that each line makes exactly one send.
        g_received.clear();
        const std::string shown = Type(s.line);
        // Exactly one send also proves the code went to no other processor. For example, 7403 is
        // sent both by "cassette position 2" to processor 0 and by "picker pickstart" to processor
        // 1.
        ASSERT_EQ(g_received.size(), 1u) << s.line << "\n" << shown;
        EXPECT_EQ(g_received[0].processor, s.processor) << s.line;
        EXPECT_EQ(g_received[0].code, s.code) << s.line;
        // No suspend is armed, so the recorder's table completes and the console reports
        // completion.
        EXPECT_TRUE(Has(shown, kDone)) << s.line << "\n" << shown;
    }
}

// The plate door stands on machines without the autoloader, the new float
// on machines with its hardware.
TEST(MdhctpMop, PlateDoorAndFloatCommandsSendOnTheirMachines) {
    // MCU without the autoloader option makes the platedoor subtree available. Setting the
    // new-float hardware configuration after the boot opens "plenum float on" and "plenum float
    // off".
    mdhctp_test::BootWith({PRD_OPT_MCU});
    // Installed after this BootWith, as Boot does, so the console's sends reach the recorders.
    RecordersInstall();
    MDHCTP_MhAuto.hardware_config = MDHCTP_HW_NEW_FLOAT;
    const Sent sends[] = {{"platedoor init", 4, 7623},
                          {"platedoor open", 4, 7624},
                          {"platedoor close", 4, 7625},
                          {"plenum float on", 2, 12834},
                          {"plenum float off", 2, 12835}};
    for (const Sent& s : sends) {
        g_received.clear();
        const std::string shown = Type(s.line);
        ASSERT_EQ(g_received.size(), 1u) << s.line << "\n" << shown;
        EXPECT_EQ(g_received[0].processor, s.processor) << s.line;
        EXPECT_EQ(g_received[0].code, s.code) << s.line;
    }
}

// ---- What the sends carry -----------------------------------------------------------------------

TEST(MdhctpMop, JogAndMovePairsCarryMicrometres) {
    // The first number is scaled by 1000 into `amount`, and the optional second into `velocity`,
    // which is 0 when absent. For example, "zstage jog -0.25 0.5" gives -250 and 500. Up to three
    // decimals are kept, so "0.001" gives 1.
    Boot();
    struct Case {
        const char* line;
        s32 amount;
        u32 velocity;
    };
    const Case cases[] = {
        {"zstage jog 1.5", 1500, 0},
        {"zstage jog 1.5 2", 1500, 2000},
        {"zstage jog -0.25 0.5", -250, 500},
        {"zstage move 3", 3000, 0},
        {"fetcher jog 2147482.999", 2147482999, 0},
        {"fetcher move -2147482.999 1", -2147482999, 1000},
        {"loadtable jog 0.001 7", 1, 7000},
        {"unloadtable move 12.345", 12345, 0},
        {"ejector jog 4 5", 4000, 5000},
    };
    for (const Case& c : cases) {
        g_received.clear();
        const std::string shown = Type(c.line);
        ASSERT_EQ(g_received.size(), 1u) << c.line << "\n" << shown;
        // The move must arrive through motion_parameters as a pointer to an MdhctpServiceMove, not
        // as null or the position mark.
        ASSERT_TRUE(g_received[0].has_pair) << c.line;
        EXPECT_EQ(g_received[0].pair.amount, c.amount) << c.line;
        EXPECT_EQ(g_received[0].pair.velocity, c.velocity) << c.line;
    }
}

TEST(MdhctpMop, JogAndMoveValuesPastTheirLimitsAreRefused) {
    // Each line fails differently: a whole part of 2147483 (2147482.999 is accepted above), a
    // negative velocity, a velocity of 2147483, a number with two points, and a word where a
    // number is expected.
    Boot();
    const char* lines[] = {
        "zstage jog 2147483",    "zstage jog -2147483", "fetcher move 1 -1",
        "ejector jog 1 2147483", "loadtable jog 1.2.3", "unloadtable move fast",
    };
    for (const char* line : lines) {
        g_received.clear();
        const std::string shown = Type(line);
        // A refused value must stop the line before any processor is reached.
        EXPECT_TRUE(g_received.empty()) << line;
        EXPECT_TRUE(Has(shown, "Error")) << line << "\n" << shown;
    }
}

TEST(MdhctpMop, MediaOptionsReachTheArguments) {
    Boot();
    // The recorder copied the arguments, so they can be checked after the command finished.
    Type("engine calibrate mi 7");
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0].arguments.media_index, 7u);

    g_received.clear();
    Type("engine moveto unload mi 7 m 640.5 s 500 t 300 i 9");
    ASSERT_EQ(g_received.size(), 1u);
    const MDS_Arguments& a = g_received[0].arguments;
    EXPECT_EQ(g_received[0].code, 7608);
    EXPECT_EQ(a.media_index, 7u);
    EXPECT_EQ(a.mainscan_um, 640500u);
    EXPECT_EQ(a.mainscan_mm, 640);
    EXPECT_EQ(a.subscan_um, 500000u);
    EXPECT_EQ(a.thickness, 300u);
    EXPECT_EQ(a.media_type, 9u);

    // 0 and 17 lie just outside the media index range 1 to 16 that the command's help lists.
    for (const char* line : {"engine calibrate mi 0", "engine calibrate mi 17"}) {
        g_received.clear();
        const std::string shown = Type(line);
        EXPECT_TRUE(g_received.empty()) << line;
        EXPECT_TRUE(Has(shown, kFailed)) << shown;
    }
}

// McuAtPickPosition is set beforehand so that the command's clearing of it to 0 can be seen.
TEST(MdhctpMop, CassettePositionMarksItsArgumentsAndTriggers) {
    Boot();
    MDHCTP_McuAtPickPosition = 1;
    Type("cassette position 3");
    ASSERT_EQ(g_received.size(), 1u);
    const MDS_Arguments& a = g_received[0].arguments;
    EXPECT_EQ(a.bay, 3);
    EXPECT_EQ(a.load_method, MDS_LOAD_AUTOMATIC);
    // The arguments are marked as a console position request. The recorder saw the processor
    // record only, so this is checked on its copy.
    EXPECT_TRUE(MDHCTPCASSETTE_ConsolePositionMarked(&a));
    EXPECT_EQ(MDHCTP_CassetteTrigger.load(), 1u);
    EXPECT_EQ(MDHCTP_McuAtPickPosition, 0);

    g_received.clear();
    // These three commands also leave state outside their send: the picker and fetcher triggers,
    // and the engine's plate recovery value, which "loadtable remove" sets to 2.
    Type("picker pickstart");
    EXPECT_EQ(MDHCTP_PickerTrigger.load(), MDHCTP_TRIGGER_PICK);
    Type("fetcher prepare");
    EXPECT_EQ(MDHCTP_FetcherTrigger.load(), MDHCTP_TRIGGER_FETCH);
    Type("loadtable remove");
    u32 recovery = 0;
    MDHCTPENGINE_PlateRecoveryGet(&recovery);
    EXPECT_EQ(recovery, 2u);
}

// ---- Bays ---------------------------------------------------------------------------------------

TEST(MdhctpMop, CassetteNumbersOutsideTheBaysAreRefused) {
    // The bay count comes from the product's configuration, so `past` is one beyond it. With four
    // bays, past is "5". 4294967295 is the largest u32 and must not wrap to a valid bay. "cassette
    // move 5" lies past the move positions 0 to 4.
    Boot();
    u8 bays = 0;
    ASSERT_EQ(PRD_CassetteBaysMaxCountGet(&bays), 0);
    ASSERT_GE(bays, 1);
    const std::string past = std::to_string(bays + 1u);
    const std::string lines[] = {
        "cassette position 0",   "cassette position " + past, "cassette ssdisposal 0",
        "cassette load " + past, "cassette unload 0",         "cassette in 0",
        "cassette out " + past,  "cassette in 4294967295",    "cassette move 5",
    };
    // Snapshot of the presence flags, so that the refused lines can be shown to change none of
    // them.
    const u8 before[MDH_BAYS_MAX] = {MDHCTP_CassettePresent[0], MDHCTP_CassettePresent[1],
                                     MDHCTP_CassettePresent[2], MDHCTP_CassettePresent[3]};
    for (const std::string& line : lines) {
        g_received.clear();
        const std::string shown = Type(line);
        EXPECT_TRUE(g_received.empty()) << line;
        EXPECT_TRUE(Has(shown, kFailed)) << line << "\n" << shown;
    }
    // memcmp compares the whole snapshot, one byte per bay.
    EXPECT_TRUE(std::memcmp(before, MDHCTP_CassettePresent, sizeof before) == 0);

    // Cassette numbers start at 1, so bay number `bays` is flag index bays-1. For example,
    // "cassette out 4" clears MDHCTP_CassettePresent[3].
    Type("cassette out " + std::to_string(bays));
    EXPECT_EQ(MDHCTP_CassettePresent[bays - 1], 0);
    EXPECT_TRUE(Has(Type("cassette in " + std::to_string(bays)), kDone));
    EXPECT_EQ(MDHCTP_CassettePresent[bays - 1], 1);
    // Bay 1 is index 0, the other end of the range.
    Type("cassette out 1");
    EXPECT_EQ(MDHCTP_CassettePresent[0], 0);
}

// Each line has a valid device but a word its subtree does not define. The refusal comes from
// parsing, with no send.
TEST(MdhctpMop, UnknownKeywordsAreRefusedWithoutASend) {
    Boot();
    for (const char* line : {"cassette cartpin sideways", "loadtable centercups nn",
                             "ejector move nowhere", "zstage sideways", "fetcher ss vac maybe"}) {
        g_received.clear();
        const std::string shown = Type(line);
        EXPECT_TRUE(g_received.empty()) << line;
        EXPECT_TRUE(Has(shown, "Error")) << line << "\n" << shown;
    }
}

// The flag is set by the console itself. The empty record after "off" shows that no processor is
// involved.
TEST(MdhctpMop, CassetteValidationFlagFollowsTheCommand) {
    Boot();
    Type("cassette validate off");
    EXPECT_EQ(MDHCTP_Cassette.validation_enable, 0);
    EXPECT_TRUE(g_received.empty());
    Type("cassette validate on");
    EXPECT_EQ(MDHCTP_Cassette.validation_enable, 1);
}

// The output is driven on first, so its reading back as off proves the console switched it. The
// stop code 7418 is still sent to the cassette processor.
TEST(MdhctpMop, CassetteStopSwitchesTheMotorOffAtOnce) {
    Boot();
    MDHCTP_OutputWrite(MDHIO_MCU_MotorRunDrive, true);
    Type("cassette stop");
    EXPECT_FALSE(MDHCTP_PointRead(MDHIO_MCU_MotorRunDrive));
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0].code, 7418);
}

// ---- Suspends -----------------------------------------------------------------------------------

TEST(MdhctpMop, ReleaseAnswersASuspendOrReleasesAnIdleProcessor) {
    // On an idle engine, release is sent as the MDH_CMD_RELEASE command, and the recorder sees it.
    Boot();
    Type("engine release");
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0].code, MDH_CMD_RELEASE);

    // Arms a single failure, so the next engine command suspends and offers the default resume,
    // eject and release buttons that its message lists.
    g_suspend[4] = true;
    g_received.clear();
    EXPECT_TRUE(
        Has(Type("engine moveto lec"), "Use 'Engine resume' 'Engine eject' 'Engine release'"));
    ASSERT_TRUE(MDHCORE_ProcessorIsSuspended(4));
    const std::string shown = Type("engine release");
    EXPECT_EQ(g_received.size(), 1u); // the suspended command only, no 7671
    // On a suspend, release runs the processor's release table instead of sending a command.
    EXPECT_EQ(g_ran, std::vector<std::string>{"release"});
    EXPECT_FALSE(MDHCORE_ProcessorIsSuspended(4));
}

// Eject on a suspended engine runs the eject table installed by RecordersInstall and ends the
// suspend.
TEST(MdhctpMop, EjectAnswersASuspendWithEject) {
    Boot();
    g_suspend[4] = true;
    Type("engine init");
    ASSERT_TRUE(MDHCORE_ProcessorIsSuspended(4));
    Type("engine eject");
    EXPECT_EQ(g_ran, std::vector<std::string>{"eject"});
    EXPECT_FALSE(MDHCORE_ProcessorIsSuspended(4));

    // Resume retries the failed step.
    g_ran.clear();
    // The unloadtable processor fails once. Resume retries the failed step, which now succeeds, so
    // the command completes without running any alternate table.
    g_suspend[5] = true;
    Type("unloadtable init");
    ASSERT_TRUE(MDHCORE_ProcessorIsSuspended(5));
    EXPECT_TRUE(Has(Type("unloadtable resume"), kDone));
    EXPECT_TRUE(g_ran.empty());
    EXPECT_FALSE(MDHCORE_ProcessorIsSuspended(5));
}

// Every device console refuses, with the scheduler console's text, a button
// that the suspend does not offer: the suspend stands and nothing runs or is
// sent, and a button it offers still answers it.
struct OfferCase {
    // The button mask the failing step offers, the words that must be refused, the word that must
    // then end the suspend, and what g_ran must hold afterwards. For "resume" this is empty
    // because the retried step succeeds.
    u32 offered;
    std::vector<std::string> refused;
    std::string taken;
    std::vector<std::string> ran; // the alternate table the taken answer runs
};

TEST(MdhctpMop, EveryDeviceConsoleRefusesAButtonTheSuspendDoesNotOffer) {
    // Indexed by processor number, matching the processors each line reaches in kSent: cassette 0
    // up to ejector 6.
    const char* const starts[MDH_PROCESSORS_MAX] = {
        "cassette init", "picker init",      "fetcher initstart", "loadtable init",
        "engine init",   "unloadtable init", "ejector init"};
    const char* const devices[MDH_PROCESSORS_MAX] = {
        "cassette", "picker", "fetcher", "loadtable", "engine", "unloadtable", "ejector"};
    // Short names, so each case's mask reads as an OR of buttons.
    constexpr u32 R = MDH_BUTTON_RESUME, C = MDH_BUTTON_CANCEL, E = MDH_BUTTON_EJECT,
                  L = MDH_BUTTON_RELEASE, M = MDH_BUTTON_MEDIA_REMOVED;
    const OfferCase cases[] = {
        {R | L, {"eject", "cancel", "removed"}, "resume", {}},
        {R, {"eject", "cancel", "release"}, "resume", {}},
        {E | L, {"resume", "cancel"}, "eject", {"eject"}},
        {R | C, {"eject", "release"}, "cancel", {"cancel"}},
        // A suspend that asks for the media to be taken away is answered only so.
        {M, {"resume", "eject", "cancel", "release"}, "removed", {"removed"}},
    };
    // One boot serves all cases. Each case arms only one failure per processor and ends its
    // suspend before the next.
    Boot();
    for (u16 p = 0; p < MDH_PROCESSORS_MAX; ++p) {
        // The offer is the step's own: no device narrows it here.
        MDH_ProcessorTable[p].suspend_hook = nullptr;
        MDH_Processors[p].cancel_table = CANCEL_TABLE;
        MDH_Processors[p].media_removed_table = REMOVED_TABLE;
    }
    for (const OfferCase& c : cases) {
        // Read by SuspendingStep when the start command fails, so each case's suspend offers
        // exactly this mask.
        g_offered = c.offered;
        for (u16 p = 0; p < MDH_PROCESSORS_MAX; ++p) {
            const std::string device = devices[p];
            g_suspend[p] = true;
            g_received.clear();
            g_ran.clear();
            Type(starts[p]);
            ASSERT_TRUE(MDHCORE_ProcessorIsSuspended(p)) << starts[p];
            for (const std::string& word : c.refused) {
                const std::string shown = Type(device + " " + word);
                EXPECT_TRUE(Has(shown, "Suspend does not expect the '" + word + "' button"))
                    << device << " " << word << "\n"
                    << shown;
                EXPECT_TRUE(MDHCORE_ProcessorIsSuspended(p)) << device << " " << word;
            }
            EXPECT_TRUE(g_ran.empty()) << device;
            // The only send is the start command, so a refused word, even "release", sends
            // nothing.
            EXPECT_EQ(g_received.size(), 1u) << device; // no release command either
            // The taken word must both end the suspend and, except for resume, run its own named
            // table once.
            Type(device + " " + c.taken);
            EXPECT_FALSE(MDHCORE_ProcessorIsSuspended(p)) << device << " " << c.taken;
            EXPECT_EQ(g_ran, c.ran) << device << " " << c.taken;
        }
    }
}

// Nothing is suspended, so eject and resume fail with code 40209 in the failure line, and nothing
// is sent.
TEST(MdhctpMop, AnIdleProcessorHasNoSuspendToAnswer) {
    Boot();
    for (const char* line : {"ejector eject", "ejector resume"}) {
        const std::string shown = Type(line);
        EXPECT_TRUE(Has(shown, kFailed + ": 40209")) << line << "\n" << shown;
    }
    EXPECT_TRUE(g_received.empty());
}

// ---- Media handler overview ---------------------------------------------------------------------

TEST(MdhctpMop, CycleTestModeIsSwitchedAndShown) {
    // Expert level is needed because "mh" and its cycletest records are expert records in the
    // block.
    Boot();
    MOP_AccessLevelSet(MOP_ACCESS_EXPERT);
    EXPECT_TRUE(Has(Type("mh cycletest enable"), "Media handler cycle testing is now enabled\n"));
    EXPECT_EQ(MDH_CycleTest, 1);
    EXPECT_TRUE(Has(Type("mh cycletest"), "Cycle testing mode is:  Enabled\n\n"));
    EXPECT_TRUE(Has(Type("mh cycletest disable"), "Media handler cycle testing is now disabled\n"));
    // Each of the seven processors' rows must start a new line of the "mh" overview, after the
    // mode has been switched back to disabled.
    const std::string mh = Type("mh");
    for (const char* task :
         {"Cass ", "Picker ", "Fetcher ", "LoadTb ", "Engine ", "UloadTb ", "Ejector "})
        EXPECT_TRUE(Has(mh, std::string("\n") + task)) << task << "\n" << mh;
    EXPECT_TRUE(Has(mh, "Cycle testing mode is:  Disabled\n\n"));
}

// Record index 1 is listed as "2:", since the list numbers records from 1. An empty name prints as
// "<Empty>", and the sixteenth record is listed as "16:".
TEST(MdhctpMop, MhMediaListsTheSixteenRecords) {
    Boot();
    // Eight bytes copy "Thermal" together with its terminating NUL.
    std::memcpy(MDHCTPDATA_MediaData[1].name, "Thermal", 8);
    MDHCTPDATA_MediaData[2].name[0] = '\0';
    const std::string shown = Type("mhmedia");
    EXPECT_TRUE(Has(shown, " \n------------------\nAvailable MH Media\n------------------\n \n"));
    EXPECT_TRUE(Has(shown, "   2: Thermal \n   3: <Empty> \n"));
    EXPECT_TRUE(Has(shown, "  16: "));
}

// ---- Balancer -----------------------------------------------------------------------------------

// Boots with the default media (index 1) configured for media handling.
void BootWithMedia() {
    // Both elements get the same 8-byte name, including its NUL. A failure stops the test through
    // the ASSERT, which is allowed in a void function.
    Boot();
    ASSERT_EQ(PRM_ElementSet(1301, 0, 0, "Thermal", 8), 0);
    ASSERT_EQ(PRM_ElementSet(6201, 0, 0, "Thermal", 8), 0);
}

// The positions the engine's calculation gives for the load's arguments
// with `mainscan_um`, as the console prints them.
std::string CalculatedLine(u32 mainscan_um) {
    // Takes an arguments record, prepares it as for a load, looks up the media index's value with
    // MPC_MediaRecordValueGet, and calculates with the given mainscan in place of the prepared
    // one. The record is released before the status is checked. Each angle in thousandths of a
    // degree prints with three decimals, so 12345 shows as "12.345".
    MDS_Arguments* a = nullptr;
    EXPECT_EQ(MDS_ArgumentsTake(&a), 0);
    EXPECT_EQ(MDS_LoadArgumentsPrepare(a), 0);
    u16 density = 0;
    EXPECT_EQ(MPC_MediaRecordValueGet(static_cast<u8>(a->media_index), &density), 0);
    u32 first = 0, second = 0;
    const u16 status =
        MDHCTPENGINE_BalancerCalculateStatus(static_cast<u8>(a->media_stacks), mainscan_um,
                                             a->subscan_um, a->thickness, density, &first, &second);
    MDS_ArgumentsRelease(&a);
    EXPECT_EQ(status, 0);
    char line[96];
    std::snprintf(
        line, sizeof line,
        "\nBalancer calculated positions %lu.%03lu degrees and %lu.%03lu degrees\n",
        static_cast<unsigned long>(first / 1000), static_cast<unsigned long>(first % 1000),
        static_cast<unsigned long>(second / 1000), static_cast<unsigned long>(second % 1000));
    return line;
}

TEST(MdhctpMop, BalancerCalculateReportsToTheConsoleOnly) {
    BootWithMedia();
    MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER);
    // "m 700" is 700 mm, which the helper is given as 700000 micrometres, so both sides calculate
    // from the same input.
    std::string shown = Type("balancer calculate m 700");
    EXPECT_TRUE(Has(shown, CalculatedLine(700000))) << shown;
    EXPECT_TRUE(Has(shown, kDone));
    // The calculation is local to the console, so no processor receives anything.
    EXPECT_TRUE(g_received.empty());

    // A plate too heavy for the arms: the calculation's error comes back to
    // the command and the engine's recorded error stays as it was.
    MDHCORE_ErrorSet(4, 40201, 0);
    shown = Type("balancer calculate m 700 s 700 t 4000");
    // The failure line carries the calculation's own status, 40640, and no positions are printed.
    EXPECT_TRUE(Has(shown, kFailed + ": 40640")) << shown;
    EXPECT_FALSE(Has(shown, "Balancer calculated positions")) << shown;
    u16 code = 0;
    MDHCORE_ErrorGet(4, &code, nullptr);
    EXPECT_EQ(code, 40201);

    // "args" prints the balance arguments and sends nothing. g_received is not cleared between
    // these lines, so it stays empty for all three.
    shown = Type("balancer calculate args");
    EXPECT_TRUE(Has(shown, "-------------------------\nCurrent Balance Arguments\n")) << shown;
    EXPECT_TRUE(g_received.empty());
}

// "ms" sets media_stacks and "t" the thickness in the arguments sent with code 7661.
TEST(MdhctpMop, BalancerBalanceSendsWithTheOptions) {
    BootWithMedia();
    Type("balancer balance ms 2 t 250");
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0].code, 7661);
    EXPECT_EQ(g_received[0].arguments.media_stacks, 2);
    EXPECT_EQ(g_received[0].arguments.thickness, 250u);
}

// ---- Availability -------------------------------------------------------------------------------

struct Machine {
    // Copied field by field into MDHCTP_Options, and hardware_config into MDHCTP_MhAuto, before
    // each line is typed.
    u8 autoloader, mcu, scu, front_scu, zstage;
    u32 hardware_config;
};

struct Availability {
    const char* line;
    const char* refusal;
};

// The exact texts the console prints when a subtree is not available. Each case expects its text
// to appear in the output.
const char* const kZStage =
    "This command is not available without the Z stage hardware config enabled.";
const char* const kNoAutoloader = "This command is not available with the Autoloader option.";
const char* const kCassette =
    "This command is only available with the MCU, SCU or Front SCU options.";
const char* const kMcuScu = "This command is only available with the MCU and SCU options.";
const char* const kNewFloat = "Only available with MCU and with new float hardware config.";
const char* const kOldFloat = "Only available with MCU and without new float hardware config.";
const char* const kAutoloader = "This command is only available with the Autoloader option.";

TEST(MdhctpMop, SubtreesAreAvailableByTheMachinesOptions) {
    // The test boots once and then rewrites the options between lines. The availability check must
    // therefore read MDHCTP_Options and the hardware configuration each time a line is typed.
    Boot();
    struct Case {
        Machine machine;
        const char* line;
        const char* refusal; // nullptr: runs
    };
    // manual has no options. mcu_old has the autoloader, MCU and Z stage with the old float.
    // mcu_new has the autoloader and MCU with the new float but no Z stage. scu and front each
    // have the autoloader and one SCU kind.
    const Machine manual = {0, 0, 0, 0, 0, 0};
    const Machine mcu_old = {1, 1, 0, 0, 1, 0};
    const Machine mcu_new = {1, 1, 0, 0, 0, MDHCTP_HW_NEW_FLOAT};
    const Machine scu = {1, 0, 1, 0, 0, 0};
    const Machine front = {1, 0, 0, 1, 0, 0};
    const Case cases[] = {
        {manual, "zstage init", kZStage},
        {manual, "headstage", kZStage},
        {manual, "headstage home", kZStage},
        {mcu_old, "headstage home", nullptr},
        {manual, "platedoor init", nullptr},
        {mcu_old, "platedoor open", kNoAutoloader},
        {manual, "cassette init", kCassette},
        {front, "cassette init", nullptr},
        {scu, "cassette init", nullptr},
        {front, "picker init", kMcuScu},
        {scu, "fetcher home", nullptr},
        {front, "plenum separator on", kMcuScu},
        {front, "ssr", kMcuScu},
        {mcu_new, "plenum float on", nullptr},
        {mcu_new, "plenum float high", kOldFloat},
        {mcu_old, "plenum float off", kNewFloat},
        {mcu_old, "plenum float zero", nullptr},
        {front, "plenum float high", kMcuScu},
        {manual, "loadtable init", kAutoloader},
        {manual, "unloadtable", kAutoloader},
        {manual, "ejector home", kAutoloader},
        {front, "ejector home", nullptr},
        {manual, "drum vac init", nullptr},
        {manual, "roller", nullptr},
    };
    for (const Case& c : cases) {
        MdhctpOptions& o = MDHCTP_Options;
        o.autoloader = c.machine.autoloader;
        o.mcu = c.machine.mcu;
        o.scu = c.machine.scu;
        o.front_scu = c.machine.front_scu;
        o.zstage = c.machine.zstage;
        MDHCTP_MhAuto.hardware_config = c.machine.hardware_config;
        g_received.clear();
        const std::string shown = Type(c.line);
        // A refused line must print its refusal and reach no processor.
        if (c.refusal != nullptr) {
            EXPECT_TRUE(Has(shown, c.refusal)) << c.line << "\n" << shown;
            EXPECT_TRUE(g_received.empty()) << c.line;
        } else {
            // An allowed line may complete or fail, but it must print a command result and no
            // availability text. Bare subtree names such as "roller" are checked this way too.
            EXPECT_FALSE(Has(shown, "available")) << c.line << "\n" << shown;
            EXPECT_TRUE(Has(shown, "*** Command")) << c.line << "\n" << shown;
        }
    }
}

} // namespace

namespace {

// The engine's argument display, a help listing and the accuracy report are all answered by the
// console alone. The empty record at the end shows that none of them sends a command.
TEST(MdhctpMop, EngineArgumentsHelpAndAccuracyRunHere) {
    Boot();
    std::string shown = Type("engine calibrate args");
    EXPECT_TRUE(Has(shown, "------------------------\nCurrent Engine Arguments\n"
                           "------------------------\n\n"))
        << shown;
    EXPECT_TRUE(Has(shown, kDone));
    shown = Type("engine moveto unload info");
    // The help line gives the media index range 1 to 16 that the calibrate refusals of 0 and 17
    // follow.
    EXPECT_TRUE(Has(shown, "  mi media_index    media index [1 ... 16]\n")) << shown;
    shown = Type("engine accuracy");
    EXPECT_TRUE(Has(shown, "The accuracy is ")) << shown;
    EXPECT_TRUE(Has(shown, " microns/tick\n"));
    EXPECT_TRUE(g_received.empty());
}

} // namespace
