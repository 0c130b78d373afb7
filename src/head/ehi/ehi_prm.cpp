// Head parameters: the host's group "ehi", the head's own groups (registered
// while a head's values are known), the media specifier, the search for a
// medium among the head's 16 media slots and the current medium.

#include <cstdio>
#include <cstring>

#include "framework/err/err.h"
#include "framework/prm/prm.h"
#include "framework/vbs/vbs.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_private.h"

namespace {

constexpr u16 EHIPRM_GROUP_EHI = 54;
constexpr u16 EHIPRM_GROUP_HEAD = 4;
constexpr u16 EHIPRM_GROUP_HDM = 47;
constexpr u16 EHIPRM_GROUP_HMS = 49;

constexpr u8 EHIPRM_STORE_BBRAM = PRM_STORE_BBRAM;
constexpr u8 EHIPRM_STORE_HEAD = PRM_STORE_TEMP; // the values live in the head

constexpr u16 EHIPRM_TSTK_DEFAULT = 540;
constexpr u32 EHIPRM_BAUD_DEFAULT = 115200;
constexpr u8 EHIPRM_PROTOCOL_DEFAULT = 1;
constexpr u16 EHIPRM_TYPE_MAX = 3;
constexpr u16 EHIPRM_IMODE_MAX = 1;
constexpr u16 EHIPRM_NAME_CAPACITY = 21;   // 20 characters and the zero
constexpr u16 EHIPRM_COLOUR_CAPACITY = 11; // 10 characters and the zero

// clang-format off
constexpr PRM_ParameterDescriptor EHIPRM_EHI[] = {
    {EHI_KEY_TSTK,     &EHIPRM_STORE_BBRAM, PRM_TYPE_U16,  1, 1, &EHIPRM_TSTK_DEFAULT,     nullptr, nullptr, "tstk",     "minutes", nullptr, PRM_ACCESS_NORMAL, 1, nullptr},
    {EHI_KEY_BAUD,     &EHIPRM_STORE_BBRAM, PRM_TYPE_U32,  1, 1, &EHIPRM_BAUD_DEFAULT,     nullptr, nullptr, "baud",     nullptr,   nullptr, PRM_ACCESS_NORMAL, 1, nullptr},
    {EHI_KEY_PROTOCOL, &EHIPRM_STORE_BBRAM, PRM_TYPE_BOOL, 1, 1, &EHIPRM_PROTOCOL_DEFAULT, nullptr, nullptr, "protocol", nullptr,   nullptr, PRM_ACCESS_NORMAL, 1, nullptr},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};

constexpr PRM_ParameterDescriptor EHIPRM_HEAD[] = {
    {EHI_KEY_SERIAL, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr,           nullptr, "sn",   nullptr, nullptr, PRM_ACCESS_NORMAL, 1, nullptr},
    {481,            &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, &EHIPRM_TYPE_MAX,  nullptr, "type", nullptr, nullptr, PRM_ACCESS_NORMAL, 1, nullptr},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};

constexpr PRM_ParameterDescriptor EHIPRM_HDM[] = {
    {EHI_KEY_HDM_NAME,   &EHIPRM_STORE_HEAD, PRM_TYPE_TEXT, EHIPRM_NAME_CAPACITY,   EHI_MEDIA_SLOTS, nullptr, nullptr,           nullptr, "name",   nullptr, nullptr, PRM_ACCESS_NORMAL, 1, nullptr},
    {EHI_KEY_HDM_COLOUR, &EHIPRM_STORE_HEAD, PRM_TYPE_TEXT, EHIPRM_COLOUR_CAPACITY, EHI_MEDIA_SLOTS, nullptr, nullptr,           nullptr, "colour", nullptr, nullptr, PRM_ACCESS_NORMAL, 1, nullptr},
    {EHI_KEY_HDM_IMODE,  &EHIPRM_STORE_HEAD, PRM_TYPE_U16,  1,                      EHI_MEDIA_SLOTS, nullptr, &EHIPRM_IMODE_MAX, nullptr, "imode",  nullptr, nullptr, PRM_ACCESS_NORMAL, 1, nullptr},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};

constexpr PRM_ParameterDescriptor EHIPRM_HMS[] = {
    {4901, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, EHI_MEDIA_SLOTS, nullptr, nullptr, nullptr, "plots",   nullptr, nullptr, PRM_ACCESS_NORMAL, 1, nullptr},
    {4902, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, EHI_MEDIA_SLOTS, nullptr, nullptr, nullptr, "fplots",  nullptr, nullptr, PRM_ACCESS_NORMAL, 1, nullptr},
    {4903, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, EHI_MEDIA_SLOTS, nullptr, nullptr, nullptr, "retrace", nullptr, nullptr, PRM_ACCESS_NORMAL, 1, nullptr},
    {4904, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, EHI_MEDIA_SLOTS, nullptr, nullptr, nullptr, "edges",   nullptr, nullptr, PRM_ACCESS_NORMAL, 1, nullptr},
    {4905, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, EHI_MEDIA_SLOTS, nullptr, nullptr, nullptr, "fedges",  nullptr, nullptr, PRM_ACCESS_NORMAL, 1, nullptr},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};
// clang-format on

struct EhiprmGroup {
    u16 group;
    const char* name;
    const PRM_ParameterDescriptor* table;
};

// clang-format off
constexpr EhiprmGroup EHIPRM_HEAD_GROUPS[] = {
    {EHIPRM_GROUP_HEAD, "head", EHIPRM_HEAD},
    {EHIPRM_GROUP_HDM,  "hdm",  EHIPRM_HDM},
    {EHIPRM_GROUP_HMS,  "hms",  EHIPRM_HMS},
};
// clang-format on

struct EhiprmMedia {
    u8 slot;
    char name[EHI_MEDIA_NAME_SIZE];
    char colour[EHI_MEDIA_COLOUR_SIZE];
    u8 image_mode;
};

EhiprmMedia g_media;
u8 g_loading;

void EHIPRM_Copy(char* destination, const char* source, std::size_t size) {
    std::snprintf(destination, size, "%s", source);
}

bool EHIPRM_ImodeCompared() {
    u8 stroke = 0;
    u8 image_mode = 0;
    u8 scorr = 0;
    EHI_FeatureFlagsGet(&stroke, &image_mode, &scorr);
    return image_mode != 0;
}

// The slot's name, colour and image mode; a registry error is returned.
u16 EHIPRM_SlotRead(u8 slot, char* name, char* colour, u16* image_mode) {
    u16 status = PRM_KeyRead(EHI_KEY_HDM_NAME, slot, 0, name);
    if (status == 0) {
        status = PRM_KeyRead(EHI_KEY_HDM_COLOUR, slot, 0, colour);
    }
    if (status == 0) {
        status = PRM_KeyRead(EHI_KEY_HDM_IMODE, slot, 0, image_mode);
    }
    return status;
}

bool EHIPRM_SlotMatches(const char* name, const char* colour, u16 image_mode, const char* want_name,
                        const char* want_colour, u8 want_mode) {
    return std::strcmp(name, want_name) == 0 && std::strcmp(colour, want_colour) == 0 &&
           (!EHIPRM_ImodeCompared() || image_mode == want_mode);
}

u16 EHIPRM_SlotAdd(u8 slot, const char* name, const char* colour, u8 image_mode) {
    char name_value[EHIPRM_NAME_CAPACITY] = {};
    char colour_value[EHIPRM_COLOUR_CAPACITY] = {};
    EHIPRM_Copy(name_value, name, sizeof name_value);
    EHIPRM_Copy(colour_value, colour, sizeof colour_value);
    u16 status = PRM_ElementStore(EHI_KEY_HDM_NAME, slot, 0, name_value, sizeof name_value);
    if (status == 0) {
        status = PRM_ElementStore(EHI_KEY_HDM_COLOUR, slot, 0, colour_value, sizeof colour_value);
    }
    if (status == 0 && EHIPRM_ImodeCompared()) {
        const u16 mode = image_mode;
        status = PRM_ElementStore(EHI_KEY_HDM_IMODE, slot, 0, &mode, sizeof mode);
    }
    if (status == 0) {
        VBS_Printf(EHI_DEBUG, "Adding to blank HDM slot %lu\n", static_cast<unsigned long>(slot));
    }
    return status;
}

// The load's deferred end, from the simulated head's task.
void EHIPRM_LoadDone(uword, uword context, uword callback) {
    g_loading = 0;
    reinterpret_cast<EhiLoadCompletion>(callback)(0, context);
}

} // namespace

u16 EHIPRM_GroupRegister() {
    return PRM_RegisterTable(EHIPRM_GROUP_EHI, "ehi", EHIPRM_EHI);
}

u16 EHIPRM_HeadGroupsRegister() {
    for (const EhiprmGroup& group : EHIPRM_HEAD_GROUPS) {
        const char* name = nullptr;
        if (PRM_GroupNameGet(group.table[0].key, &name) != PRM_NO_TABLE) {
            continue; // already there
        }
        const u16 status = PRM_RegisterTable(group.group, group.name, group.table);
        if (status != 0) {
            return status;
        }
    }
    return 0;
}

void EHIPRM_HeadGroupsUnregister() {
    for (const EhiprmGroup& group : EHIPRM_HEAD_GROUPS) {
        PRM_UnregisterTable(group.group);
    }
}

// The head's memory is not read yet: the groups keep their registered
// values and the load ends with success.
u16 EHIPRM_BlockLoad(EhiLoadCompletion completion, uword data, u32) {
    if (completion == nullptr) {
        ERR_FatalErrorAt(EHI_ERR_SOFTWARE, ERR_RESTART_WARM, "Null callback pointer passed",
                         "Src\\EHIPRM", __LINE__);
    }
    if (g_loading) {
        return 44529;
    }
    g_loading = 1;
    const u16 status =
        EHISIM_RequestPost(0, data, reinterpret_cast<uword>(completion), EHIPRM_LoadDone);
    if (status != 0) {
        g_loading = 0;
    }
    return status;
}

u16 EHI_MediaSpecifierParse(char* specifier, char** name, char** colour, u8* image_mode) {
    VBS_Printf(EHI_DEBUG, "Parse media specifier = %s\n", specifier);
    static char s_empty[1];
    *name = specifier;
    *colour = s_empty;
    char* mode = s_empty;
    char* slash = std::strchr(specifier, '/');
    if (slash != nullptr) {
        *slash = '\0';
        *colour = slash + 1;
        slash = std::strchr(*colour, '/');
        if (slash != nullptr) {
            *slash = '\0';
            mode = slash + 1;
            slash = std::strchr(mode, '/');
            if (slash != nullptr) {
                *slash = '\0';
            }
        }
    }
    *image_mode = 0;
    if (mode[0] == '\0') {
        return 0;
    }
    if (std::strcmp(mode, "Narrow") == 0 || std::strcmp(mode, "FM") == 0) {
        *image_mode = 1;
        return 0;
    }
    return EHI_ERR_MEDIA_NOT_FOUND;
}

u16 EHI_MediaSlotFind(const char* name, const char* colour, u8 image_mode, u8* slot) {
    VBS_Printf(EHI_DEBUG, "Query for name=%s, colour=%s, imode=%lu\n", name, colour,
               static_cast<unsigned long>(image_mode));
    if (name[0] == '\0') {
        return EHI_ERR_MEDIA_NOT_FOUND;
    }
    for (u8 i = 0; i < EHI_MEDIA_SLOTS; ++i) {
        char slot_name[EHIPRM_NAME_CAPACITY] = {};
        char slot_colour[EHIPRM_COLOUR_CAPACITY] = {};
        u16 slot_mode = 0;
        const u16 status = EHIPRM_SlotRead(i, slot_name, slot_colour, &slot_mode);
        if (status != 0) {
            return status;
        }
        if (EHIPRM_SlotMatches(slot_name, slot_colour, slot_mode, name, colour, image_mode)) {
            *slot = i;
            return 0;
        }
    }
    return EHI_ERR_MEDIA_NOT_FOUND;
}

u16 EHI_MediaSlotFindOrAdd(const char* name, const char* colour, u8 image_mode, u8* slot) {
    VBS_Printf(EHI_DEBUG, "Query for name=%s, colour=%s, imode=%lu\n", name, colour,
               static_cast<unsigned long>(image_mode));
    if (name[0] == '\0') {
        return EHI_ERR_MEDIA_NOT_FOUND;
    }
    int blank = -1;
    for (u8 i = 0; i < EHI_MEDIA_SLOTS; ++i) {
        char slot_name[EHIPRM_NAME_CAPACITY] = {};
        char slot_colour[EHIPRM_COLOUR_CAPACITY] = {};
        u16 slot_mode = 0;
        const u16 status = EHIPRM_SlotRead(i, slot_name, slot_colour, &slot_mode);
        if (status != 0) {
            return status;
        }
        if (EHIPRM_SlotMatches(slot_name, slot_colour, slot_mode, name, colour, image_mode)) {
            *slot = i;
            return 0;
        }
        if (blank < 0 && slot_name[0] == '\0' && slot_colour[0] == '\0') {
            blank = i;
        }
    }
    if (blank < 0) {
        return EHI_ERR_MEDIA_NOT_FOUND;
    }
    const u16 status = EHIPRM_SlotAdd(static_cast<u8>(blank), name, colour, image_mode);
    if (status == 0) {
        *slot = static_cast<u8>(blank);
    }
    return status;
}

u16 EHI_MediaSlotIndexQuery(const char* name, const char* colour, u8 image_mode, u8 slot) {
    VBS_Printf(EHI_DEBUG, "Query for index=%lu, name=%s, colour=%s, imode=%lu\n",
               static_cast<unsigned long>(slot), name, colour,
               static_cast<unsigned long>(image_mode));
    if (slot >= EHI_MEDIA_SLOTS) {
        return EHI_ERR_MEDIA_NOT_FOUND;
    }
    char slot_name[EHIPRM_NAME_CAPACITY] = {};
    char slot_colour[EHIPRM_COLOUR_CAPACITY] = {};
    u16 slot_mode = 0;
    const u16 status = EHIPRM_SlotRead(slot, slot_name, slot_colour, &slot_mode);
    if (status != 0) {
        return status;
    }
    if (EHIPRM_SlotMatches(slot_name, slot_colour, slot_mode, name, colour, image_mode)) {
        return 0;
    }
    if (slot_name[0] == '\0' && slot_colour[0] == '\0') {
        return EHIPRM_SlotAdd(slot, name, colour, image_mode);
    }
    return EHI_ERR_MEDIA_NOT_FOUND;
}

void EHI_MediaSlotSet(u8 slot, const char* name, const char* colour, u8 image_mode) {
    VBS_Printf(EHI_DEBUG, "Set media index=%lu, name=%s, colour=%s, imode=%lu\n",
               static_cast<unsigned long>(slot), name, colour,
               static_cast<unsigned long>(image_mode));
    g_media.slot = slot;
    EHIPRM_Copy(g_media.name, name, sizeof g_media.name);
    EHIPRM_Copy(g_media.colour, colour, sizeof g_media.colour);
    g_media.image_mode = image_mode;
}

void EHI_CurrentMediaGet(u8* slot, char* name, char* colour, u8* image_mode) {
    *slot = g_media.slot;
    if (name != nullptr) {
        EHIPRM_Copy(name, g_media.name, EHI_MEDIA_NAME_SIZE);
    }
    if (colour != nullptr) {
        EHIPRM_Copy(colour, g_media.colour, EHI_MEDIA_COLOUR_SIZE);
    }
    *image_mode = g_media.image_mode;
}
