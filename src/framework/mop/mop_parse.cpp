// The command parser: the tokenizer, the matcher with its optional groups
// and continuations, the argument converters, and the line entry that runs
// the handler of the matched command.

#include <cstring>

#include "framework/mon/mon.h"
#include "framework/mop/mop_internal.h"
#include "framework/utl/utl.h"

namespace {

struct MopToken {
    u16 node;
    const char* text;
    uword value;
};

// A match below a node: the node found (or, with a conversion error, the node
// whose conversion failed) and the code: 0, 100 none, or a conversion error.
struct MopMatch {
    u16 node;
    u16 code;
};

constexpr MopMatch MOPPARSE_NONE = {0, MOP_NOT_CONVERTIBLE};

char g_line[MOP_LINE_BYTES];
bool g_line_too_long;
MopToken g_tokens[MOP_TOKENS];
u16 g_token_count;
u16 g_current_token;

// Optional arguments of the line being parsed.
u16 g_group;         // node at which a run of optional children began, 0 none
u16 g_last_optional; // last optional node met since the group closed
u16 g_used[MOP_MAX_TOKENS];
u16 g_used_count;

char g_expansion[MOP_EXPANSION_BYTES];
const char* g_requester_line = "";

bool MOPPARSE_Blank(char c) {
    return c == ' ' || c == '\t';
}
bool MOPPARSE_Digit(char c) {
    return c >= '0' && c <= '9';
}

// ---- Numbers ---------------------------------------------------------------------------------

s32 MOPPARSE_DigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

// Reads a number the way the controller's string-to-long functions did:
// leading blanks, an optional sign, for base 16 an optional "0x", digits
// (a "-" negates unsigned values). A number beyond the 32-bit limits (the
// signed ones for a signed number) sets `overflow` rather than being cut.
// Returns the position after the last digit, or `text` when there is no digit.
const char* MOPPARSE_Number(const char* text, s32 base, bool is_signed, u32* value,
                            bool* overflow) {
    const char* p = text;
    while (MOPPARSE_Blank(*p))
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        MOPPARSE_DigitValue(p[2]) < 16) {
        p += 2;
    }
    const char* digits = p;
    u64 magnitude = 0;
    for (; MOPPARSE_DigitValue(*p) < base; ++p) {
        if (magnitude <= 0xFFFFFFFFull) {
            magnitude =
                magnitude * static_cast<u64>(base) + static_cast<u64>(MOPPARSE_DigitValue(*p));
        }
    }
    *value = 0;
    *overflow = false;
    if (p == digits) {
        return text;
    }
    const u64 limit = !is_signed ? 0xFFFFFFFFull : negative ? 0x80000000ull : 0x7FFFFFFFull;
    if (magnitude > limit) {
        *overflow = true;
        return p;
    }
    *value = static_cast<u32>(negative ? 0 - magnitude : magnitude);
    return p;
}

// A whole token as a number: 100 unless digits run to its end, 101 when it
// does not fit 32 bits.
u16 MOPPARSE_WholeNumber(const char* token, s32 base, bool is_signed, u32* number) {
    bool overflow = false;
    const char* end = MOPPARSE_Number(token, base, is_signed, number, &overflow);
    if (end == token || *end != '\0')
        return MOP_NOT_CONVERTIBLE;
    return overflow ? MOP_OUT_OF_RANGE : MOP_CONVERTED;
}

// Converts with a 32-bit converter, then checks that the number fits a
// narrower field: [minimum, maximum] as the signed value (`is_signed`) or as
// the unsigned one. The value is written only when it fits.
u16 MOPPARSE_Within(MopConverter convert, const char* token, uword* value, bool is_signed,
                    s64 minimum, s64 maximum) {
    uword number = 0;
    const u16 code = convert(token, &number);
    if (code != MOP_CONVERTED)
        return code;
    const u32 bits = static_cast<u32>(number);
    const s64 n = is_signed ? static_cast<s64>(static_cast<s32>(bits)) : static_cast<s64>(bits);
    if (n < minimum || n > maximum)
        return MOP_OUT_OF_RANGE;
    *value = number;
    return MOP_CONVERTED;
}

constexpr u32 MOPPARSE_PSEUDO_FLOAT_LIMIT = 2147482;

// ---- Matching --------------------------------------------------------------------------------

bool MOPPARSE_Optional(u16 node) {
    return (MOP_NodeFlags(node) & MOP_OPTIONAL) != 0;
}

bool MOPPARSE_Continuation(u16 node) {
    return (MOP_NodeFlags(node) & MOP_CONTINUATION) != 0;
}

bool MOPPARSE_Used(u16 node) {
    for (u16 i = 0; i < g_used_count; ++i) {
        if (g_used[i] == node)
            return true;
    }
    return false;
}

// Children of a node that the line may still use: optional ones that the
// line used already are left out.
bool MOPPARSE_Allowed(u16 child) {
    return !(MOPPARSE_Optional(child) && MOPPARSE_Used(child));
}

u16 MOPPARSE_FirstAllowed(u16 node) {
    u16 child = MOP_NodeFirstChild(node);
    while (child != 0 && !MOPPARSE_Allowed(child))
        child = MOP_NodeNextSibling(child);
    return child;
}

void MOPPARSE_GroupClose() {
    g_group = 0;
    g_last_optional = 0;
}

// The node still asks for a mandatory token: its first child is mandatory,
// or one of its children leads further.
bool MOPPARSE_MandatoryPath(u16 node) {
    const u16 first = MOP_NodeFirstChild(node);
    if (first != 0 && !MOPPARSE_Optional(first))
        return true;
    for (u16 child = first; child != 0; child = MOP_NodeNextSibling(child)) {
        if (MOP_NodeFirstChild(child) != 0)
            return true;
    }
    return false;
}

u16 MOP_NodeMatch(u16 node, u16 token) {
    MopToken& entry = g_tokens[token];
    u16 code;
    if (MOP_NodeArgument(node) == nullptr) {
        code = UTL_StrCaseCompare(entry.text, MOP_NodeKeyword(node)) == 0 ? MOP_CONVERTED
                                                                          : MOP_NOT_CONVERTIBLE;
    } else {
        code = MOP_ArgValueConvert(node, entry.text, &entry.value);
        // After "help" an argument's own name stands for the argument.
        if (code == MOP_NOT_CONVERTIBLE && UTL_StrCaseCompare(MOP_TokenText(1), "help") == 0 &&
            UTL_StrCaseCompare(entry.text, MOP_NodeKeyword(node)) == 0) {
            code = MOP_CONVERTED;
        }
    }
    if (code == MOP_CONVERTED && MOPPARSE_Optional(node)) {
        if (g_used_count == MOP_MAX_TOKENS) {
            MOP_ArgFatal(MOP_NodeKeyword(node), MOP_INTERNAL_ERROR, 0, "Src\\MOPOBJNL", __LINE__);
        }
        g_used[g_used_count++] = node;
    }
    return code;
}

// Matches a token against the allowed children of `node` (depth 0), or
// against the children of its allowed optional children (depth 1).
MopMatch MOP_ChildMatch(u16 node, u16 token, u8 depth) {
    const u16 first = MOPPARSE_FirstAllowed(node);
    if (first != 0 && MOPPARSE_Optional(first) && g_group == 0) {
        g_group = node;
    }
    if (depth == 0 && node != 0 && MOPPARSE_Continuation(node)) {
        const u16 code = MOP_NodeMatch(node, token);
        if (code != MOP_NOT_CONVERTIBLE)
            return {node, code};
    }
    for (u16 child = first; child != 0; child = MOP_NodeNextSibling(child)) {
        if (!MOPPARSE_Allowed(child))
            continue;
        const bool optional = MOPPARSE_Optional(child);
        if (optional)
            g_last_optional = child;
        if (depth == 0) {
            const u16 code = MOP_NodeMatch(child, token);
            if (code != MOP_NOT_CONVERTIBLE)
                return {child, code};
        } else if (optional) {
            const MopMatch match = MOP_ChildMatch(child, token, 0);
            if (match.code != MOP_NOT_CONVERTIBLE)
                return match;
        }
    }
    return MOPPARSE_NONE;
}

MopMatch MOP_TokenMatch(u16 node, u16 token) {
    MopMatch match = MOP_ChildMatch(node, token, 0);
    if (match.code != MOP_NOT_CONVERTIBLE) {
        // A mandatory node at the level of the group's options ends the group.
        if (match.code == MOP_CONVERTED && g_group != 0 && !MOPPARSE_Optional(match.node) &&
            MOP_NodeDepth(match.node) == MOP_NodeDepth(MOP_NodeFirstChild(g_group))) {
            MOPPARSE_GroupClose();
        }
        return match;
    }
    match = MOP_ChildMatch(node, token, 1);
    if (match.code != MOP_NOT_CONVERTIBLE || MOPPARSE_MandatoryPath(node) || g_group == 0) {
        return match;
    }
    // Back to the open group: another of its options, or what follows them.
    const u16 group = g_group;
    match = MOP_ChildMatch(group, token, 0);
    if (match.code == MOP_NOT_CONVERTIBLE) {
        match = MOP_ChildMatch(group, token, 1);
    }
    if (match.code == MOP_CONVERTED && !MOPPARSE_Optional(match.node)) {
        MOPPARSE_GroupClose();
    }
    return match;
}

bool MOPPARSE_AllowedChildLeft(u16 node) {
    return MOPPARSE_FirstAllowed(node) != 0;
}

// ---- Output ------------------------------------------------------------------------------------

const char* MOPPARSE_CurrentText() {
    return MOP_TokenText(g_current_token);
}

// Appends `text` at `*length` within `size` bytes; false when it does not fit.
bool MOPPARSE_Append(char* buffer, u32 size, u32* length, const char* text) {
    const u32 n = static_cast<u32>(std::strlen(text));
    if (*length + n + 1 > size)
        return false;
    std::memcpy(buffer + *length, text, n + 1);
    *length += n;
    return true;
}

} // namespace

// ---- Tokenizer
// -------------------------------------------------------------------------------------

void MOPPARSE_TokensReset() {
    std::memset(g_tokens, 0, sizeof g_tokens);
    g_token_count = 0;
    g_current_token = 0;
    g_line_too_long = false;
}

// Blanks separate tokens; a token that starts with a double quote runs to the
// next double quote (or the end), without the quotes; ";" ends the line
// wherever it stands. Tokens after the 19th are dropped. The tokens point
// into a copy of the line, so a line longer than that copy is marked and
// refused by the line entry.
u16 MOP_Tokenize(const char* line) {
    MOPPARSE_TokensReset();
    u32 length = 0;
    while (line[length] != '\0' && line[length] != ';')
        ++length;
    if (length >= MOP_LINE_BYTES) {
        g_line_too_long = true;
        length = MOP_LINE_BYTES - 1;
    }
    std::memcpy(g_line, line, length);
    g_line[length] = '\0';

    char* p = g_line;
    while (g_token_count < MOP_MAX_TOKENS) {
        while (MOPPARSE_Blank(*p))
            ++p;
        if (*p == '\0')
            break;
        char* start = p;
        if (*p == '"') {
            start = ++p;
            while (*p != '\0' && *p != '"')
                ++p;
        } else {
            while (*p != '\0' && !MOPPARSE_Blank(*p))
                ++p;
        }
        const bool end = *p == '\0';
        *p = '\0';
        g_tokens[++g_token_count].text = start;
        if (end)
            break;
        ++p;
    }
    return g_token_count;
}

u16 MOP_TokenCount() {
    return g_token_count;
}

const char* MOP_TokenText(u16 index) {
    if (index == 0 || index > g_token_count)
        return "";
    return g_tokens[index].text;
}

u16 MOP_TokenNode(u16 index) {
    return index < MOP_TOKENS ? g_tokens[index].node : 0;
}

u16 MOP_CurrentToken() {
    return g_current_token;
}

uword MOPPARSE_TokenValue(u16 index) {
    return index < MOP_TOKENS ? g_tokens[index].value : 0;
}

// ---- Parser ------------------------------------------------------------------------------------

u16 MOP_Parse(u16 first) {
    if (first == 0)
        first = 1;
    g_used_count = 0;
    g_group = 0;
    g_last_optional = 0;
    g_current_token = 0;
    u16 node = 0;
    for (u16 i = first; i < MOP_TOKENS; ++i) {
        if (i > g_token_count) {
            return MOP_NodeHasHandler(node) ? MOP_PARSE_OK : MOP_PARSE_MISSING;
        }
        const MopMatch match = MOP_TokenMatch(node, i);
        g_current_token = i;
        g_tokens[i].node = match.node;
        if (match.code != MOP_CONVERTED && match.code != MOP_NOT_CONVERTIBLE) {
            return match.code;
        }
        if (match.code == MOP_NOT_CONVERTIBLE) {
            g_tokens[i].node = 0;
            if (i == first)
                return MOP_PARSE_UNKNOWN;
            if (!MOPPARSE_AllowedChildLeft(node) && g_last_optional == 0) {
                return MOPPARSE_Continuation(node) ? MOP_PARSE_INVALID : MOP_PARSE_TOO_MANY;
            }
            return MOP_PARSE_INVALID;
        }
        if (!MOP_NodeAccessCheck(match.node))
            return MOP_PARSE_ACCESS_DENIED;
        if (!MOP_AvailabilityCheck(match.node))
            return MOP_PARSE_NOT_SUPPORTED;
        node = match.node;
    }
    return MOP_PARSE_OK;
}

void MOP_ParseErrorReport(MopCmdContext context, u16 result, u16) {
    char text[MOP_ERROR_BYTES];
    const char* token = MOPPARSE_CurrentText();
    switch (result) {
    case MOP_PARSE_MISSING:
        MOPAPI_Format(text, sizeof text, "Command is missing parameter(s).\n");
        break;
    case MOP_PARSE_TOO_MANY:
        MOPAPI_Format(text, sizeof text, "Command has too many parameters: '%s'\n", token);
        break;
    case MOP_PARSE_INVALID:
        MOPAPI_Format(text, sizeof text, "Command has invalid parameter: '%s'\n", token);
        break;
    case MOP_PARSE_UNKNOWN:
        MOPAPI_Format(text, sizeof text, "Unknown command: '%s'\n", token);
        break;
    case MOP_PARSE_ACCESS_DENIED:
        MOPAPI_Format(text, sizeof text, "Access denied.\n");
        break;
    case MOP_PARSE_NOT_SUPPORTED:
        MOPAPI_Format(text, sizeof text, "Command not supported. %s\n",
                      MOP_AvailabilityReason(MOP_TokenNode(g_current_token)));
        break;
    case MOP_OUT_OF_RANGE:
        MOPAPI_Format(text, sizeof text, "Argument out of range: '%s'. %s\n", token,
                      MOP_ArgMessageGet(MOP_OUT_OF_RANGE));
        break;
    case MOP_INVALID_ARGUMENT:
        MOPAPI_Format(text, sizeof text, "Invalid argument: '%s'. %s\n", token,
                      MOP_ArgMessageGet(MOP_INVALID_ARGUMENT));
        break;
    case MOP_NEGATIVE:
        MOPAPI_Format(text, sizeof text, "Expected positive value in place of: '%s'\n", token);
        break;
    default:
        MOPAPI_Format(text, sizeof text, "Unknown error parsing the command line.\n");
        break;
    }
    MOP_ErrorPrint(context, text);
}

// ---- Conversions -------------------------------------------------------------------------------

u16 MOP_ArgValueConvert(u16 node, const char* token, uword* value) {
    const MopArgDescriptor* argument = MOP_NodeArgument(node);
    if (argument == nullptr)
        return MOP_NOT_CONVERTIBLE;
    if (argument->converter != nullptr)
        return argument->converter(token, value);
    for (u32 i = 0; i < argument->count; ++i) {
        if (UTL_StrCaseCompare(token, argument->keywords[i].keyword) == 0) {
            *value = argument->keywords[i].value;
            return MOP_CONVERTED;
        }
    }
    return MOP_NOT_CONVERTIBLE;
}

const char* MOP_ArgMessageGet(u16 code) {
    const MopArgDescriptor* argument = MOP_NodeArgument(MOP_TokenNode(g_current_token));
    if (argument == nullptr || code == 0)
        return "";
    const char* message = nullptr;
    if (argument->code_a == code) {
        message = argument->message_a;
    } else if (argument->code_b == code) {
        message = argument->message_b;
    }
    return message != nullptr ? message : "";
}

u16 MOP_IntegerConvert(const char* token, uword* value) {
    u32 number = 0;
    const u16 code = MOPPARSE_WholeNumber(token, 10, true, &number);
    if (code == MOP_CONVERTED)
        *value = number;
    return code;
}

u16 MOP_UnsignedConvert(const char* token, uword* value) {
    if (token[0] == '-')
        return MOP_NEGATIVE;
    u32 number = 0;
    const u16 code = MOPPARSE_WholeNumber(token, 10, false, &number);
    if (code == MOP_CONVERTED)
        *value = number;
    return code;
}

u16 MOP_HexadecimalConvert(const char* token, uword* value) {
    u32 number = 0;
    const u16 code = MOPPARSE_WholeNumber(token, 16, false, &number);
    if (code == MOP_CONVERTED)
        *value = number;
    return code;
}

u16 MOP_Integer16Convert(const char* token, uword* value) {
    return MOPPARSE_Within(MOP_IntegerConvert, token, value, true, 0, 0xFFFF);
}

u16 MOP_Unsigned16Convert(const char* token, uword* value) {
    return MOPPARSE_Within(MOP_UnsignedConvert, token, value, false, 0, 0xFFFF);
}

u16 MOP_Unsigned8Convert(const char* token, uword* value) {
    return MOPPARSE_Within(MOP_UnsignedConvert, token, value, false, 0, 0xFF);
}

u16 MOP_Hexadecimal16Convert(const char* token, uword* value) {
    return MOPPARSE_Within(MOP_HexadecimalConvert, token, value, false, 0, 0xFFFF);
}

u16 MOP_Hexadecimal8Convert(const char* token, uword* value) {
    return MOPPARSE_Within(MOP_HexadecimalConvert, token, value, false, 0, 0xFF);
}

u16 MOP_TextConvert(const char* token, uword* value) {
    *value = reinterpret_cast<uword>(token);
    return MOP_CONVERTED;
}

// A decimal number with up to three decimals, in thousandths: the fourth
// decimal rounds, later ones are not looked at. At least one digit is needed.
u16 MOP_PseudoFloatConvert(const char* token, uword* value) {
    const char* p = token;
    s32 sign = 1;
    if (*p == '-' || *p == '+') {
        sign = *p == '-' ? -1 : 1;
        ++p;
    }
    bool digits = false;
    u32 whole = 0;
    for (; MOPPARSE_Digit(*p); ++p) {
        digits = true;
        if (whole <= MOPPARSE_PSEUDO_FLOAT_LIMIT)
            whole = whole * 10 + static_cast<u32>(*p - '0');
    }
    if (whole > MOPPARSE_PSEUDO_FLOAT_LIMIT)
        return MOP_OUT_OF_RANGE;

    u32 thousandths = 0;
    if (*p == '.') {
        ++p;
        u32 place = 100;
        for (; place != 0 && *p != '\0'; place /= 10, ++p) {
            if (!MOPPARSE_Digit(*p))
                return MOP_NOT_CONVERTIBLE;
            digits = true;
            thousandths += static_cast<u32>(*p - '0') * place;
        }
        if (place == 0 && *p != '\0') {
            if (!MOPPARSE_Digit(*p))
                return MOP_NOT_CONVERTIBLE;
            if (*p >= '5')
                ++thousandths;
        }
    } else if (*p != '\0') {
        return MOP_NOT_CONVERTIBLE;
    }
    if (!digits)
        return MOP_NOT_CONVERTIBLE;
    const s32 result = static_cast<s32>(whole * 1000 + thousandths) * sign;
    *value = static_cast<u32>(result);
    return MOP_CONVERTED;
}

u16 MOP_PositivePseudoFloatConvert(const char* token, uword* value) {
    if (token[0] == '-')
        return MOP_NEGATIVE;
    return MOP_PseudoFloatConvert(token, value);
}

u16 MOP_PrintUnitConvert(const char* token, uword* value) {
    u32 number = 0;
    const u16 code = MOPPARSE_WholeNumber(token, 10, true, &number);
    if (code != MOP_CONVERTED)
        return code;
    const s32 unit = static_cast<s32>(number);
    if (unit < 1 || unit > 6)
        return MOP_OUT_OF_RANGE;
    *value = number;
    return MOP_CONVERTED;
}

namespace {

constexpr const char* MOPPARSE_DECIMALS = "A maximum of 3 decimal places can be specified";

constexpr MopArgKeyword MOPPARSE_ON_OFF[] = {
    {"off", "boolean FALSE", 0},
    {"on", "boolean TRUE", 1},
};

constexpr MopArgKeyword MOPPARSE_OPEN_CLOSE[] = {
    {"close", "boolean FALSE", 0},
    {"open", "boolean TRUE", 1},
};

constexpr MopArgKeyword MOPPARSE_ENABLE_DISABLE[] = {
    {"enable", "boolean TRUE", 1},
    {"disable", "boolean FALSE", 0},
};

} // namespace

// clang-format off
const MopArgDescriptor MOP_INTEGER = {"integer", MOP_IntegerConvert, 0, 101, "Valid range is -2147483648 to +2147483647", 0, nullptr, nullptr};
const MopArgDescriptor MOP_UNSIGNED_INTEGER = {"unsigned integer", MOP_UnsignedConvert, 0, 101, "Valid range is 0 to 4294967295", 0, nullptr, nullptr};
const MopArgDescriptor MOP_HEXADECIMAL = {"hexadecimal", MOP_HexadecimalConvert, 0, 101, "Valid range is 0 to FFFFFFFF", 0, nullptr, nullptr};
const MopArgDescriptor MOP_INTEGER_16 = {"integer", MOP_Integer16Convert, 0, 101, "Valid range is 0 to 65535", 0, nullptr, nullptr};
const MopArgDescriptor MOP_UNSIGNED_16 = {"unsigned integer", MOP_Unsigned16Convert, 0, 101, "Valid range is 0 to 65535", 0, nullptr, nullptr};
const MopArgDescriptor MOP_UNSIGNED_8 = {"unsigned integer", MOP_Unsigned8Convert, 0, 101, "Valid range is 0 to 255", 0, nullptr, nullptr};
const MopArgDescriptor MOP_HEXADECIMAL_16 = {"hexadecimal", MOP_Hexadecimal16Convert, 0, 101, "Valid range is 0 to FFFF", 0, nullptr, nullptr};
const MopArgDescriptor MOP_HEXADECIMAL_8 = {"hexadecimal", MOP_Hexadecimal8Convert, 0, 101, "Valid range is 0 to FF", 0, nullptr, nullptr};
const MopArgDescriptor MOP_STRING = {"string", MOP_TextConvert, 0, 0, nullptr, 0, nullptr, nullptr};
const MopArgDescriptor MOP_TOKEN = {"token", MOP_TextConvert, 0, 0, nullptr, 0, nullptr, nullptr};
const MopArgDescriptor MOP_PSEUDO_FLOAT = {"pseudo-float", MOP_PseudoFloatConvert, 0, 101, "Valid range is -2147482 to +2147482", 102, MOPPARSE_DECIMALS, nullptr};
const MopArgDescriptor MOP_POSITIVE_PSEUDO_FLOAT = {"positive pseudo-float", MOP_PositivePseudoFloatConvert, 0, 101, "Valid range is 0 to +2147482", 102, MOPPARSE_DECIMALS, nullptr};
const MopArgDescriptor MOP_PRINT_UNIT = {"print unit", MOP_PrintUnitConvert, 0, 101, "Valid range is 1 to 6", 0, nullptr, nullptr};
const MopArgDescriptor MOP_ON_OFF = MOP_KEYWORD_LIST("on_off", MOPPARSE_ON_OFF);
const MopArgDescriptor MOP_OPEN_CLOSE = MOP_KEYWORD_LIST("open_close", MOPPARSE_OPEN_CLOSE);
const MopArgDescriptor MOP_ENABLE_DISABLE = MOP_KEYWORD_LIST("enable_disable", MOPPARSE_ENABLE_DISABLE);
// clang-format on

// ---- Line entry
// ----------------------------------------------------------------------------------

namespace {

constexpr const char* MOPPARSE_HELP_OPTIONS[] = {"-all", "-tree", "-type", "-debug", "-brief"};

bool MOPPARSE_Command(const char* word) {
    return MOPMACRO_Find(word) != 0 || MOPDATA_TopLevelFind(word) != 0;
}

bool MOPPARSE_HelpOption(const char* word) {
    for (const char* option : MOPPARSE_HELP_OPTIONS) {
        if (UTL_StrCaseCompare(word, option) == 0)
            return true;
    }
    return false;
}

u16 MOPPARSE_LinePass(const char* line) {
    const MopOutputHooks* hooks = MOP_OutputHooksGet();
    return hooks->LinePass != nullptr ? hooks->LinePass(line) : 0;
}

} // namespace

bool MOP_CommandLineExecute(const char* line) {
    if (!MOPDATA_TreeReady() || line == nullptr)
        return false;
    g_requester_line = line;
    if (MOP_Tokenize(line) == 0 && !g_line_too_long) {
        MOPPARSE_LinePass(line);
        return true;
    }
    const char* first = MOP_TokenText(1);
    if (!MOPPARSE_Command(first))
        return false;

    // A line for help about something that is neither a command, a macro nor
    // a help option is the monitor's; "help" alone runs here and then there.
    bool handled = true;
    if (UTL_StrCaseCompare(first, "help") == 0) {
        if (MOP_TokenCount() >= 2) {
            const char* second = MOP_TokenText(2);
            if (!MOPPARSE_Command(second) && !MOPPARSE_HelpOption(second))
                return false;
        } else {
            handled = false;
        }
    }

    const u16 macro = MOPMACRO_Find(first);
    if (!g_line_too_long && macro != 0) {
        if (!MOPMACRO_Expand(macro, g_expansion, sizeof g_expansion)) {
            MOP_ErrorPrint(MOP_LOCAL_CONSOLE,
                           "Too few parameters entered for user defined macro\n");
            return true;
        }
        MOP_Tokenize(g_expansion);
    }
    if (g_line_too_long) {
        MOP_ParseErrorReport(MOP_LOCAL_CONSOLE, MOP_PARSE_LINE_TOO_LONG, 1);
        return handled;
    }
    MOP_CommandExecute();
    return handled;
}

u16 MOP_CommandExecute() {
    MopCmdContext context = MOP_LOCAL_CONSOLE;
    const u16 result = MOP_Parse(1);
    const u16 node = MOP_TokenNode(g_current_token);
    if (!(result == MOP_PARSE_OK && MOP_NodeIsAlias(node))) {
        const MopOutputHooks* hooks = MOP_OutputHooksGet();
        if (hooks->RequesterGet != nullptr)
            hooks->RequesterGet(g_requester_line, &context);
    }
    if (result != MOP_PARSE_OK) {
        MOP_ParseErrorReport(context, result, 1);
        return result;
    }
    const MopCmdNode* record = MOPDATA_Node(node);
    if (record == nullptr || record->handler == nullptr) {
        MON_Printf("No callback available!\n");
        return result;
    }
    record->handler(context);
    return result;
}

// Runs the command line held in the alias node's help text: each "#" takes
// the next token of the line, and the tokens left over are appended. The
// tokens start after a keyword alias, or at the first token of an argument
// alias.
u16 MOP_AliasExpand(MopCmdContext context) {
    const u16 node = MOP_TokenNode(g_current_token);
    u16 next = g_current_token;
    for (u16 i = 1; i <= g_current_token; ++i) {
        if (g_tokens[i].node == node) {
            next = i;
            break;
        }
    }
    if (MOP_NodeArgument(node) == nullptr)
        ++next;

    bool fits = true;
    u32 length = 0;
    g_expansion[0] = '\0';
    const char* text = MOPDATA_Node(node)->help != nullptr ? MOPDATA_Node(node)->help : "";
    for (const char* p = text; *p != '\0' && fits; ++p) {
        if (*p == '#') {
            fits = MOPPARSE_Append(g_expansion, sizeof g_expansion, &length, MOP_TokenText(next));
            if (next <= g_token_count)
                ++next;
        } else {
            const char one[2] = {*p, '\0'};
            fits = MOPPARSE_Append(g_expansion, sizeof g_expansion, &length, one);
        }
    }
    for (; next <= g_token_count && fits; ++next) {
        fits = MOPPARSE_Append(g_expansion, sizeof g_expansion, &length, " ") &&
               MOPPARSE_Append(g_expansion, sizeof g_expansion, &length, MOP_TokenText(next));
    }
    if (!fits) {
        MOP_ParseErrorReport(context, MOP_PARSE_LINE_TOO_LONG, 1);
        return 0;
    }
    MOP_CommandLineExecute(g_expansion);
    return 0;
}

u16 MOP_NotSupported(MopCmdContext context) {
    const u16 node = MOP_TokenNode(g_current_token);
    MOP_CommandBegin(context, "help", 30, 0);
    MOP_Printf(context, 2, "Command not supported.  Please refer to: %s\n", MOP_NodeHelp(node));
    return MOP_CommandComplete(context, 0);
}
