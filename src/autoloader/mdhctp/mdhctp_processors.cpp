// The autoloader's seven processors: their descriptors, each with its own
// task entry, command handler and suspend hook, and the start-up check of
// their step tables.

#include "autoloader/mdhctp/mdhctp.h"
#include "autoloader/mdhctp/mdhctp_cassette.h"
#include "autoloader/mdhctp/mdhctp_ejector.h"
#include "autoloader/mdhctp/mdhctp_engine.h"
#include "autoloader/mdhctp/mdhctp_fetcher.h"
#include "autoloader/mdhctp/mdhctp_loadtable.h"
#include "autoloader/mdhctp/mdhctp_picker.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "autoloader/mdhctp/mdhctp_unloadtable.h"
#include "media/mdh/mdh.h"

// clang-format off
MDH_ProcessorDescriptor MDH_ProcessorTable[] = {
    {0, "Cass", "Cassette", 2000, {'C','A','S','S','C','M','D','Q'}, {'C','A','S','S','S','U','S','P'}, {'C','A','S','S','S','T','A','T'}, 20, MDHCTPCASSETTE_TaskEntry, MDHCTPCASSETTE_CommandProcess, MDHCTPCASSETTE_SuspendHook},
    {1, "Picker", "Picker", 2000, {'P','I','C','K','C','M','D','Q'}, {'P','I','C','K','S','U','S','P'}, {'P','I','C','K','S','T','A','T'}, 20, MDHCTPPICKER_TaskEntry, MDHCTPPICKER_CommandProcess, MDHCTPPICKER_SuspendHook},
    {2, "Fetcher", "Fetcher", 2000, {'F','T','C','H','C','M','D','Q'}, {'F','T','C','H','S','U','S','P'}, {'F','T','C','H','S','T','A','T'}, 20, MDHCTPFETCHER_TaskEntry, MDHCTPFETCHER_CommandProcess, MDHCTPFETCHER_SuspendHook},
    {3, "LoadTb", "LoadTable", 2000, {'L','D','T','B','C','M','D','Q'}, {'L','D','T','B','S','U','S','P'}, {'L','D','T','B','S','T','A','T'}, 20, MDHCTPLOADTABLE_TaskEntry, MDHCTPLOADTABLE_CommandProcess, MDHCTPLOADTABLE_SuspendHook},
    {4, "Engine", "Engine", 4000, {'E','N','G','I','C','M','D','Q'}, {'E','N','G','I','S','U','S','P'}, {'E','N','G','I','S','T','A','T'}, 20, MDHCTPENGINE_TaskEntry, MDHCTPENGINE_CommandProcess, MDHCTPENGINE_SuspendHook},
    {5, "UloadTb", "UnloadTable", 2000, {'U','L','T','B','C','M','D','Q'}, {'U','L','T','B','S','U','S','P'}, {'U','L','T','B','S','T','A','T'}, 20, MDHCTPUNLOADTABLE_TaskEntry, MDHCTPUNLOADTABLE_CommandProcess, MDHCTPUNLOADTABLE_SuspendHook},
    {6, "Ejector", "Ejector", 2000, {'E','J','C','T','C','M','D','Q'}, {'E','J','C','T','S','U','S','P'}, {'E','J','C','T','S','T','A','T'}, 20, MDHCTPEJECTOR_TaskEntry, MDHCTPEJECTOR_CommandProcess, MDHCTPEJECTOR_SuspendHook},
};
// clang-format on

void MDHCTP_ProcessorTablesCheck() {
    // Each of the seven descriptors in MDH_ProcessorTable gets one check call here, in the same
    // order as the descriptor indices 0 to 6, cassette first and ejector last. The checks return
    // nothing, so this function reports no result and any reaction to a failed check has to happen
    // inside each processor's own check. A processor added to the table needs its own call added
    // here as well.
    MDHCTPCASSETTE_TablesCheck();
    MDHCTPPICKER_TablesCheck();
    MDHCTPFETCHER_TablesCheck();
    MDHCTPLOADTABLE_TablesCheck();
    // The engine check sits fifth, matching the engine descriptor at index 4, which is the only
    // descriptor whose fourth field is 4000 rather than 2000.
    MDHCTPENGINE_TablesCheck();
    MDHCTPUNLOADTABLE_TablesCheck();
    MDHCTPEJECTOR_TablesCheck();
}
