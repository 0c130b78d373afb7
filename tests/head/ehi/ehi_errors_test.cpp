// The head interface's error lists and the mapping of head-reported error
// bytes to codes and parameterized errors.

#include <gtest/gtest.h>

#include "framework/err/err.h"
#include "head/ehi/ehi.h"
#include "support/console_harness.h"
#include "support/error_list.h"

namespace {

using error_list_test::Entry;

// Only the error lists are registered at boot, so these tests exercise the lists and the head
// error mapping without the rest of the head interface running.
void Boot() {
    console_test::Boot({}, [] { EHI_ErrorListsRegister(); });
}

TEST(EhiErrors, ListsHoldTheirTextsCategoriesAndGroups) {
    Boot();
    // The codes from 44800 up belong to errors the head itself reports; the next test shows a head
    // error number landing at 44800 plus that number.
    error_list_test::ExpectEntries({
        Entry{44500, "The exposure head is offline", ERR_CAT_FATAL, "EHI"},
        Entry{44535, "The monitor command requires a Adx or Calvex 2 exposure head", ERR_CAT_FATAL},
        Entry{44541, "Head Command Transaction Buffer Overflow", ERR_CAT_FATAL},
        Entry{44542, "Head Media Data Block format is unsupported", ERR_CAT_RECOVERABLE},
        Entry{44545, "The redirected command to the head failed", ERR_CAT_RECOVERABLE},
        Entry{44800, "no error", ERR_CAT_FATAL, "THC"},
        Entry{44899, "hardware timeout", ERR_CAT_FATAL, "THC"},
        Entry{44946, "WLC PCB overheated, reset head", ERR_CAT_FATAL, "THC1"},
        Entry{44999, "Laser safety loop has just opened", ERR_CAT_FATAL, "THC1"},
        Entry{45000, "Only the safety loop detected by the head has closed", ERR_CAT_FATAL, "THC2"},
        Entry{45045, "unable to find exposure power, set to 0 W", ERR_CAT_FATAL, "THC2"},
    });
}

TEST(EhiErrors, HeadErrorBytesBecomeCodesOrParameterizedErrors) {
    Boot();
    // A plain head error becomes 44800 plus its number: number 1 gives 44801 and number 199 gives
    // 44999, and in neither case does the argument show in the code.
    EXPECT_EQ(44801, EHI_HeadErrorLog(1, 99));
    EXPECT_EQ(44999, EHI_HeadErrorLog(199, 0));
    // One parameterized head error: the number and argument bytes the head sent, and the full text
    // expected once the argument is filled in.
    struct Case {
        u8 number;
        u8 argument;
        const char* text;
    };
    const Case cases[] = {
        {172, 2, "checksum error in HDM calibration block"},
        {173, 8, "checksum error in HMS configuration block"},
        {172, 9, "checksum error in ??? calibration block"},
        {166, 45, "head case over temperature, 45 C"},
        {169, 0xA5, "crash detected, error code = 0xA5"},
        {243, 77, "thermal head humidity alarm, 77 percent"},
    };
    // These numbers return an error handle below 100 instead of a code; the handle leads back to
    // EHI_HEAD_ERROR_BASE plus the number, and to the text with the argument filled in.
    for (const Case& c : cases) {
        const u16 handle = EHI_HeadErrorLog(c.number, c.argument);
        EXPECT_LT(handle, 100) << int(c.number);
        EXPECT_EQ(EHI_HEAD_ERROR_BASE + c.number, ERR_ParamErrorCodeGet(handle));
        EXPECT_EQ(c.text, error_list_test::Text(handle)) << int(c.number);
    }
}

// The carriage is not running in this test, so its position cannot be read.
TEST(EhiErrors, FocusErrorWithoutCarriagePosition) {
    Boot();
    const u16 handle = EHI_HeadErrorLog(164, 0);
    EXPECT_LT(handle, 100);
    EXPECT_EQ("focus error detected at 0.000 mm ??? while imaging, check plate for artifacts",
              error_list_test::Text(handle));
}

} // namespace
