// DEB's state record, option table, parameter copies and error texts.
// For now the stand-ins of the debris task.

#include "product/deb/deb_private.h"

u16 DEB_SoftwareError(const char*) {
    return 0;
}

DebGlobals DEBDATA_Globals = {};

DEB_OptionEntry DEB_OptionTable[] = {
    {0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};

bool DEBDATA_UDRCBaseHardwareAvailable = {};

bool DEBDATA_UDRCPORTEKHardwareAvailable = {};

bool DEBDATA_SecondHeadPresent = {};

bool DEBDATA_RunningNTSimulator = {};

bool DEBDATA_POCNozzleAvailable = {};

bool DEBDATA_Nozzle2Available = {};

DebParameters DEBDATA_Parameters = {};

u16 DEB_PartFilterLatchSet(bool) {
    return 0;
}
