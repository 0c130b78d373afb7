// The subsystem registry, the identity records and the serial number.

#include <cstring>
#include <string>

#include "framework/prd/prd_fixture.h"
#include "workstation/wmd/wmd.h"

namespace {

using namespace prd_test;

// Registered after the start-up steps, in this order. "DUP" shares MSG's id.
const SubsystemInfo kMsg{"MSG", 5, "26-Nov-2003 Messaging Subsystem", 3, 2, 0};
const SubsystemInfo kUtl{"UTL", 11, "Utility Subsystem", 1, 0, 0};
// DUP is registered after MSG with the same id 5. The "id shared by two" case expects MSG, so an
// id lookup returns the earlier record.
const SubsystemInfo kDup{"DUP", 5, "Duplicate Id Subsystem", 9, 9, 0};

// Compares field by field, with code and banner compared by text, so a copy held in other storage
// still matches. Both strings of a must be non-null for the std::string conversions.
bool Same(const SubsystemInfo& a, const SubsystemInfo& b) {
    return std::string(a.code) == b.code && a.id == b.id && std::string(a.banner) == b.banner &&
           a.major == b.major && a.minor == b.minor && a.reserved == b.reserved;
}

// Registers from a record on the stack that is overwritten afterwards: the
// registry keeps its own copy.
void RegisterFromStack(const SubsystemInfo& info) {
    SubsystemInfo local = info;
    PRD_SubsystemInfoRegister(&local);
    // If a later lookup returned "XXX" or id 999, the registry would be reading the caller's
    // record rather than its own.
    local = SubsystemInfo{"XXX", 999, "scribbled", 0, 0, 0};
}

// Filled inside the start-up routine before the three registrations, so it counts only the records
// made during boot.
u16 g_before; // count before the test's own records

void BootWithRecords() {
    BootPrd([] {
        // Read before the registrations, so the final count is exactly g_before plus the three
        // records added here.
        PRD_SubsystemCountGet(&g_before);
        RegisterFromStack(kMsg);
        RegisterFromStack(kUtl);
        RegisterFromStack(kDup);
    });
}

TEST(PrdRegistry, StartUpRecordsComeFirstInRegistrationOrder) {
    BootWithRecords();
    u16 count = 0;
    PRD_SubsystemCountGet(&count);
    // For example, if boot registered 3 records, g_before is 3 and the count afterwards must be 6.
    EXPECT_EQ(g_before + 3, count);

    SubsystemInfo info{};
    // Index 1 is NUC because NUC_Initialize runs first in BootPrd. Indices run up to count, and
    // the table below shows that index 0 also gives the first record.
    ASSERT_EQ(0, PRD_SubsystemGetByIndex(1, &info));
    EXPECT_STREQ("NUC", info.code);
    ASSERT_EQ(0, PRD_SubsystemGetByName("PRD", &info));
    // PRD's own record comes from PRD_Initialize and is compared in every field, reserved
    // included.
    EXPECT_TRUE(
        Same(SubsystemInfo{"PRD", 27, "19-Jan-2005 Product Support Subsystem", 5, 43, 0}, info));
}

TEST(PrdRegistry, LookupsFindTheRightRecordOrFailWithoutTouchingTheOutput) {
    BootWithRecords();
    u16 count = 0;
    PRD_SubsystemCountGet(&count);
    SubsystemInfo first{};
    PRD_SubsystemGetByIndex(1, &first);

    struct Case {
        const char* what;
        // Each lookup gets the current record count, so the index cases can be written relative to
        // it.
        u16 (*lookup)(u16 count, SubsystemInfo* out);
        u16 status;
        const char* code; // the record found
    };
    // Name matching is case-sensitive on the record's code: "MSGxyz" finds MSG, while "MS" and
    // "msg" fail. A null name fails with PRD_NAME_NOT_FOUND.
    const Case cases[] = {
        {"name NUC", [](u16, SubsystemInfo* o) { return PRD_SubsystemGetByName("NUC", o); }, 0,
         "NUC"},
        {"name with more characters",
         [](u16, SubsystemInfo* o) { return PRD_SubsystemGetByName("MSGxyz", o); }, 0, "MSG"},
        {"name in lower case",
         [](u16, SubsystemInfo* o) { return PRD_SubsystemGetByName("msg", o); }, PRD_NAME_NOT_FOUND,
         nullptr},
        {"name too short", [](u16, SubsystemInfo* o) { return PRD_SubsystemGetByName("MS", o); },
         PRD_NAME_NOT_FOUND, nullptr},
        {"unknown name", [](u16, SubsystemInfo* o) { return PRD_SubsystemGetByName("ZZZ", o); },
         PRD_NAME_NOT_FOUND, nullptr},
        {"no name", [](u16, SubsystemInfo* o) { return PRD_SubsystemGetByName(nullptr, o); },
         PRD_NAME_NOT_FOUND, nullptr},
        {"id shared by two", [](u16, SubsystemInfo* o) { return PRD_SubsystemGetById(5, o); }, 0,
         "MSG"},
        {"id 11", [](u16, SubsystemInfo* o) { return PRD_SubsystemGetById(11, o); }, 0, "UTL"},
        {"unknown id", [](u16, SubsystemInfo* o) { return PRD_SubsystemGetById(999, o); },
         PRD_ID_NOT_FOUND, nullptr},
        {"index 0", [](u16, SubsystemInfo* o) { return PRD_SubsystemGetByIndex(0, o); }, 0, "NUC"},
        {"index count", [](u16 n, SubsystemInfo* o) { return PRD_SubsystemGetByIndex(n, o); }, 0,
         "DUP"},
        {"index count - 2",
         [](u16 n, SubsystemInfo* o) { return PRD_SubsystemGetByIndex(n - 2, o); }, 0, "MSG"},
        {"index count + 1",
         [](u16 n, SubsystemInfo* o) { return PRD_SubsystemGetByIndex(n + 1, o); },
         PRD_RECORD_NOT_FOUND, nullptr},
    };
    // Worked example with count 6: index 4 is MSG, 5 is UTL, 6 is DUP, and 7 fails with
    // PRD_RECORD_NOT_FOUND.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Prefilled with marker values, so a failed lookup can be shown to leave the output as it
        // was.
        SubsystemInfo out{"OUT", 1234, "untouched", 7, 7, 7};
        EXPECT_EQ(c.status, c.lookup(count, &out));
        // A failure is checked through the banner and id markers. A success is checked only
        // through the found code, because whole records are compared elsewhere.
        if (c.code == nullptr) {
            EXPECT_STREQ("untouched", out.banner);
            EXPECT_EQ(1234, out.id);
        } else {
            EXPECT_STREQ(c.code, out.code);
        }
    }

    SubsystemInfo out{};
    // DUP is still reachable by name even though an id lookup returns MSG, and every field comes
    // back exactly as registered.
    PRD_SubsystemGetByName("DUP", &out);
    EXPECT_TRUE(Same(kDup, out));
}

// ---- Identity records ---------------------------------------------------------------------------

const PRD_FirmwareInfo kFirmware{"5981", 0, "Jul 15 2005 08:44:07 5981 Firmware", 1, 8, 0, 18};
// Second records with different values. They show that a second set is refused and that the first
// record stays readable.
const PRD_FirmwareInfo kOtherFirmware{"9999", 0, "other", 2, 0, 0, 1};
const PRD_HardwareInfo kBoard{"MCE", 0, "Master Control Electronics Hardware Board", 3, 1, 0};
const PRD_HardwareInfo kOtherBoard{"XYZ", 0, "other", 9, 9, 0};

TEST(PrdIdentity, FirmwareRecordIsSetOnceAndReadOnlyAfterwards) {
    BootPrd();
    // The part number "OUT" acts as a marker: after PRD_INFO_NOT_SET it must still read "OUT",
    // showing the get wrote nothing.
    PRD_FirmwareInfo out{"OUT", 0, nullptr, 0, 0, 0, 0};
    EXPECT_EQ(PRD_INFO_NOT_SET, PRD_FirmwareInfoGet(&out));
    EXPECT_STREQ("OUT", out.part_number);

    EXPECT_EQ(0, PRD_FirmwareInfoSet(&kFirmware));
    // The refused second set must not overwrite anything; the reads below still find kFirmware's
    // values.
    EXPECT_EQ(PRD_INFO_ALREADY_SET, PRD_FirmwareInfoSet(&kOtherFirmware));

    ASSERT_EQ(0, PRD_FirmwareInfoGet(&out));
    EXPECT_STREQ("5981", out.part_number);
    EXPECT_STREQ("Jul 15 2005 08:44:07 5981 Firmware", out.build_stamp);
    EXPECT_EQ(1, out.major);
    EXPECT_EQ(8, out.minor);
    EXPECT_EQ(18, out.revision);
}

TEST(PrdIdentity, BoardRecordIsSetOnceAndReadOnlyAfterwards) {
    BootPrd();
    PRD_HardwareInfo out{"OUT", 0, nullptr, 0, 0, 0};
    EXPECT_EQ(PRD_INFO_NOT_SET, PRD_HardwareInfoGet(&out));
    EXPECT_STREQ("OUT", out.code);

    EXPECT_EQ(0, PRD_HardwareInfoSet(&kBoard));
    EXPECT_EQ(PRD_INFO_ALREADY_SET, PRD_HardwareInfoSet(&kOtherBoard));

    ASSERT_EQ(0, PRD_HardwareInfoGet(&out));
    EXPECT_TRUE(Same(kBoard, out));
}

// A record whose only non-zero field is the minor version still counts as set.
TEST(PrdIdentity, AnyNonZeroFieldMarksTheRecordSet) {
    BootPrd();
    const PRD_HardwareInfo minor_only{nullptr, 0, nullptr, 0, 1, 0};
    EXPECT_EQ(0, PRD_HardwareInfoSet(&minor_only));
    EXPECT_EQ(PRD_INFO_ALREADY_SET, PRD_HardwareInfoSet(&kBoard));
    // The read-back shows the record was stored as given, null strings included.
    PRD_HardwareInfo out{};
    EXPECT_EQ(0, PRD_HardwareInfoGet(&out));
    EXPECT_EQ(1, out.minor);
}

// ---- Serial number and error list
// ----------------------------------------------------------------

TEST(PrdSerialNumber, ChangePrintsTheWarningAndKeepsTheNewText) {
    BootPrd();
    char* serial = nullptr;
    // serial points at the registry's own buffer, which starts empty. The same pointer is re-read
    // below to show that updates happen in place.
    PRD_SerialNumberGet(&serial);
    EXPECT_STREQ("", serial);

    // Empties the capture, so the next check sees only what the call under test prints.
    Console();
    // A key other than PRD_SERIAL_NUMBER_KEY is ignored: nothing is printed and the buffer stays
    // empty.
    PRD_SerialNumberChanged(1104, "IGNORED");
    EXPECT_EQ("", Console());
    EXPECT_STREQ("", serial);

    PRD_SerialNumberChanged(PRD_SERIAL_NUMBER_KEY, "SN-0042");
    EXPECT_EQ("\nWARNING: The Machine's Serial Number has been changed!\n", Console());
    char* again = nullptr;
    PRD_SerialNumberGet(&again);
    // The pointer is unchanged, so the new text was copied into the existing buffer.
    EXPECT_EQ(serial, again);
    EXPECT_STREQ("SN-0042", again);

    // A text longer than the buffer is cut to 32 characters.
    const std::string long_text(40, '7');
    PRD_SerialNumberChanged(PRD_SERIAL_NUMBER_KEY, long_text.c_str());
    // Of the 40 characters, 32 are kept. Reading through the old pointer shows it is still the
    // same buffer, terminated right after the 32nd character.
    EXPECT_EQ(std::string(32, '7'), serial);
}

TEST(PrdErrorList, ProductCodesOfBothGroupsAreKnown) {
    BootPrd();
    struct Case {
        u16 code;
        u32 category;
        const char* text;
    };
    // Codes come from two separate ranges, 357xx and 452xx. Every one must give its text and
    // category, and report the group name "Product".
    const Case cases[] = {
        {35701, ERR_CAT_RECOVERABLE, "value returned is invalid"},
        {35709, ERR_CAT_RECOVERABLE, "version information has not been registered yet"},
        {35711, ERR_CAT_WARNING, "Could not save the run-time option setting to NVS"},
        {35754, ERR_CAT_INFORMATIONAL, "All faults cleared"},
        {35771, ERR_CAT_FATAL, "Incompatible workstation SCSI interface.  LVD-SCSI required."},
        {35799, ERR_CAT_FATAL, "The hood is open, check the hood"},
        {45201, ERR_CAT_FATAL, "The door locks are not engaged, check the door locks"},
        {45241, ERR_CAT_FATAL, "The away head cover is open, check panel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const char* text = nullptr;
        u32 category = 0;
        ASSERT_EQ(0, ERR_ErrorInfoGet(c.code, &text, &category));
        EXPECT_STREQ(c.text, text);
        EXPECT_EQ(c.category, category);
        const char* group = nullptr;
        ASSERT_EQ(0, ERR_SubsystemNameGet(c.code, &group));
        EXPECT_STREQ("Product", group);
    }
    const char* text = nullptr;
    EXPECT_NE(0, ERR_ErrorStringGet(35755, &text)); // a gap in the list
}

// The reason is given whatever the answer; only an Active system refuses.
TEST(PrdPlotIdleCheck, RefusesOnlyWhileTheSystemIsActive) {
    BootPrd();
    u32 status = 0;
    WMD_SystemStatusGet(&status);
    const char* reason = nullptr;
    // The expected answer is derived from the same status: the check returns false exactly when
    // the status is 4. The reason text is set in every case.
    EXPECT_EQ(status != 4, PRD_PlotIdleCheck(&reason));
    EXPECT_STREQ("Plotting is in progress", reason);
}

} // namespace
