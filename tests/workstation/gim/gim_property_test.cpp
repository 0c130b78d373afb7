// The device properties over RCON in simulated time: fixed and product values, head values,
// media properties, the request refusals and the imaged area's text.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "framework/err/err.h"
#include "framework/prd/prd.h"
#include "head/zeh/zeh.h"
#include "workstation/gim/gim_ctpcore.h"
#include "workstation/gim/gim_private.h"
#include "workstation/mpi/mpi.h"
#include "workstation/wmd/wmd_fixture.h"

namespace {

using namespace wmd_test;
using namespace rcon_client;

Message One(std::uint16_t code, const Bytes& data = {}) {
    const auto answers = Command(code, data);
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? Message{} : answers[0];
}

// The text of a Property Get, or "<code>" for an error answer.
std::string Get(std::uint32_t id, std::optional<std::int32_t> index = std::nullopt) {
    const Message m = One(kPropertyGet, PropertyData(id, index));
    if (m.code != 0)
        return "<" + std::to_string(m.code) + ">";
    const auto text = ParsePropertyText(m.data);
    return text ? *text : "<malformed>";
}

std::uint16_t Set(std::uint32_t id, std::optional<std::int32_t> index, const std::string& value) {
    return One(kPropertySet, PropertyData(id, index, value)).code;
}

std::string Code(u16 code) {
    return "<" + std::to_string(code) + ">";
}

TEST(GimProperty, FixedProductAndDrumValues) {
    Boot();
    PRD_FirmwareInfo firmware = {};
    InFirmware([&] { PRD_FirmwareInfoGet(&firmware); });
    char version[32];
    std::snprintf(version, sizeof version, "%u.%02u.%02u", firmware.major, firmware.minor,
                  firmware.revision);
    struct Case {
        std::uint32_t id;
        std::optional<std::int32_t> index;
        std::string text;
    };
    const Case cases[] = {
        {3, {}, version},
        {4, {}, "811"},
        {41, {}, "100"},
        {9900, {}, "45"},
        {43, {}, "0"},
        {35, {}, "16"},
        {9901, {}, "16"},
        {44, {}, "0"},
        {53, {}, "0"},
        {11, {}, "0"},
        {29, {}, "0"},
        {32, {}, Code(GIM_ERR_NO_MEDIA)},
        {50, {}, "0"},
        {52, {}, "0"},
        {9700, 1, ""},
        {9701, 1, Code(MPI_ERR_PROOF_TYPE)},
        {9701, 0, Code(GIM_ERR_INVALID_ARGUMENT)},
        {2001, {}, Code(GIM_ERR_PROPERTY_NOT_SUPPORTED)},
        {1001, 1, ""},
        {1001, 17, Code(MPI_ERR_INDEX_RANGE)},
        {1001, 0, Code(MPI_ERR_INDEX_RANGE)},
        {51, 5, Code(GIM_ERR_IMAGE_ID)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.index.value_or(-99));
        EXPECT_EQ(Get(c.id, c.index), c.text);
    }
}

// Requests that name no property, the wrong operation or the wrong index are refused before
// any handler runs, each with the entry it names.
TEST(GimProperty, RequestRefusals) {
    Boot();
    struct Case {
        std::uint16_t command;
        Bytes data;
        u16 code;
    };
    const Bytes value = {'1'};
    const Case cases[] = {
        {kPropertyGet, ParamListB({}), GIM_ERR_MISSING_ARGUMENT},
        {kPropertyGet, {}, GIM_ERR_MISSING_ARGUMENT},
        {kPropertyGet, PropertyData(77), GIM_ERR_PROPERTY_ID},
        {kPropertyGet, PropertyData(57, 1), GIM_ERR_PROPERTY_OPERATION},
        {kPropertyGet, PropertyData(1001), GIM_ERR_MISSING_ARGUMENT},
        {kPropertyGet, PropertyData(4, 1), GIM_ERR_INVALID_ARGUMENT},
        {kPropertySet, PropertyData(1, 1, "5"), GIM_ERR_PROPERTY_OPERATION},
        {kPropertySet, PropertyData(1001, 1), GIM_ERR_MISSING_ARGUMENT},
        {kPropertySet, PropertyData(1001, {}, "x"), GIM_ERR_MISSING_ARGUMENT},
        {kPropertySet, PropertyData(3000, 1, "1"), GIM_ERR_INVALID_ARGUMENT},
        {kPropertySet, PropertyData(2001, {}, "1"), GIM_ERR_PROPERTY_NOT_SUPPORTED},
        // Repeated and oversized entries, values with control characters or too long.
        {kPropertyGet, ParamListB({{16, {0, 4}}, {16, {0, 4}}}), GIM_ERR_INVALID_ARGUMENT},
        {kPropertyGet, ParamListB({{16, {0, 0, 0, 0, 4}}}), GIM_ERR_INVALID_ARGUMENT},
        {kPropertyGet, ParamListB({{16, {}}}), GIM_ERR_INVALID_ARGUMENT},
        {kPropertySet, PropertyData(1001, 1, std::string("ab\ncd")), GIM_ERR_INVALID_ARGUMENT},
        {kPropertySet, PropertyData(1001, 1, std::string(31, 'x')), GIM_ERR_INVALID_ARGUMENT},
        // An entry that runs past the data is not found.
        {kPropertyGet, {0, 16, 9, 0, 4}, GIM_ERR_MISSING_ARGUMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.command << " " << c.data.size());
        EXPECT_EQ(One(c.command, c.data).code, c.code);
    }
    const Message named = One(kPropertyGet, PropertyData(57, 1));
    EXPECT_NE(std::string(named.data.begin(), named.data.end()).find("TOTAL_SWATHS"),
              std::string::npos);
    EXPECT_NE(firmware_test::ConsoleTake().find(
                  "RCON Get Property command with invalid property ID 77\n"),
              std::string::npos);
}

// Media properties go through the media slots: a name written is read back, and the 30-byte
// conversion text takes at most 29 characters of a converting write.
TEST(GimProperty, MediaPropertiesWriteAndReadBack) {
    Boot();
    EXPECT_EQ(Set(1001, 1, "Thermal Plate"), 0);
    EXPECT_EQ(Get(1001, 1), "Thermal Plate");
    EXPECT_EQ(Set(1008, 1, "1"), 0);
    EXPECT_EQ(Get(1008, 1), "1");
    EXPECT_EQ(Set(45, 1, std::string(30, '7')), 0);
}

// Head values come through the head API: its information, and head properties with one index
// for every unindexed access.
TEST(GimProperty, HeadValuesComeFromTheHead) {
    Boot();
    static HeadInfoRecord info;
    static bool got;
    InFirmware([] {
        ZEHAPI_HeadInfo(0, [](u16 status, uword, const HeadInfoRecord* record) {
            if (status == 0 && record != nullptr) {
                info = *record;
                got = true;
            }
        });
    });
    firmware_test::Advance(5);
    ASSERT_TRUE(got);
    char version[32];
    std::snprintf(version, sizeof version, "%u.%02u.%02u", info.firmware_major, info.firmware_minor,
                  info.firmware_revision);
    EXPECT_EQ(Get(2), version);
    EXPECT_EQ(Get(9), std::to_string(info.head_type));
    EXPECT_EQ(Get(3001), std::to_string(info.model));
    EXPECT_EQ(Get(3002), info.model == 0 ? "Standard" : "X62");
    const std::string serial = Get(6);
    EXPECT_FALSE(serial.empty());
    EXPECT_NE(serial.front(), '<') << serial;
}

TEST(GimProperty, ImagedAreaTextTruncatesItsFraction) {
    struct Case {
        double area;
        std::string text;
    };
    const Case cases[] = {
        {0.0, "  0.00000000"},           {1.5, "  1.50000000"},      {42.95, " 42.95000000"},
        {123.123456789, "123.12345678"}, {5000.25, "5000.25000000"},
    };
    for (const Case& c : cases) {
        u8 buffer[64] = {};
        ASSERT_EQ(GIMPROP_ImagedAreaText(c.area, buffer, sizeof buffer), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + 1), buffer[0]), c.text) << c.area;
    }
}

} // namespace
